#include "input/ScoreFileReader.hh"

#include <new>

#include "Errors.hh"
#include "input/InputFile.hh"
#include "input/StateSignature.hh"

ParsedRun ScoreFileReader::Read(const std::string& path,
                                const ScoreFileParser::EntrySink& sink) {
  InputFile file(path);
  try {
    ParsedRun run;
    if (StateSignature::Marks(file.Peek(StateSignature::kTag.size() + 1))) {
      // A merge state is read whole by its own reader; it holds merged
      // records, whose memory is the merge's anyway.
      run.file = path;
      run.mergeState = file.ReadRest();
    } else {
      run = ScoreFileParser::Parse(file, sink);
    }
    run.bytesRead = file.StoredBytes();
    run.contentHash = file.Hash();
    return run;
  } catch (const std::bad_alloc&) {
    // The run's records do not fit: the machine's limit, not the file's
    // fault, and the file is the one to name.
    throw ResourceError(file.Name(), "out of memory while reading the file");
  }
}
