// Arbitrary bytes as a merge state given to a merge. The first byte tells
// how the rest is taken: with an odd byte as the whole file, checksum line
// and all; with an even one as the content, sealed here with the checksum
// that matches it, so that the fuzzer reaches the records behind the
// checksum instead of stopping at it.
//
// What must hold: the reader refuses the text with an InputError, or reads
// records that the writer writes as a state that reads again, to records
// that it writes as the same bytes.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "CReference.hh"
#include "input/InputError.hh"
#include "state/StateReader.hh"
#include "state/StateWriter.hh"
#include "system/ContentHasher.hh"

namespace {

std::string Written(const MergedRuns& merged) {
  std::ostringstream out;
  StateWriter::Write(StateContent::Of(merged), out);
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    if (!text.empty() && text.back() != '\n') text += '\n';
    text +=
        "checksum " + ContentHasher::Of(text.data(), text.size()).Hex() + "\n";
  }
  std::string written;
  try {
    written = Written(StateReader::Read("state", text));
  } catch (const InputError&) {
    return 0;
  }
  std::string again;
  try {
    again = Written(StateReader::Read("state", written));
  } catch (const InputError& e) {
    CReference::Fail(std::string("a state as written is refused: ") + e.what(),
                     text);
  }
  if (again != written) {
    CReference::Fail("a state read and written again differs", text);
  }
  return 0;
}
