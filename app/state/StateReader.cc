#include "state/StateReader.hh"

#include <algorithm>
#include <cstring>

#include "input/InputError.hh"
#include "input/InputFile.hh"
#include "state/StateAssembly.hh"
#include "state/TextFields.hh"

namespace {

MergedRuns ReadFields(TextFields& fields) {
  try {
    return StateAssembly<TextFields>(fields).Read();
  } catch (const InputError&) {
    // A line too long, or a checksum that does not hold, later in the text
    // is what stands instead.
    fields.Conclude();
    throw;
  }
}

}  // namespace

namespace StateReader {

MergedRuns Read(const std::string& file, std::string_view text,
                WorkerPool* pool) {
  std::size_t given = 0;
  TextFields fields(
      file,
      [&](char* room, std::size_t size) {
        const std::size_t n = std::min(size, text.size() - given);
        std::memcpy(room, text.data() + given, n);
        given += n;
        return n;
      },
      file, pool, true);
  return ReadFields(fields);
}

MergedRuns Read(const std::string& file, InputFile& input, WorkerPool* pool) {
  // A regular file's read never waits for a writer, so any thread may
  // read on while the owner reads the lines before.
  TextFields fields(
      file,
      [&input](char* room, std::size_t size) { return input.Read(room, size); },
      input.Name(), pool, input.SizeOnDisk() > 0);
  return ReadFields(fields);
}

}  // namespace StateReader
