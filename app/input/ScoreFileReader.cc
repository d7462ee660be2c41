#include "input/ScoreFileReader.hh"

#include "input/InputFile.hh"
#include "input/StateSignature.hh"

ParsedRun ScoreFileReader::Read(const std::string& path,
                                const ScoreFileParser::EntrySink& sink) {
  const InputFile file = InputFile::Read(path);
  ParsedRun run;
  if (StateSignature::Marks(file.Text())) {
    run.file = path;
    run.mergeState = file.Text();
  } else {
    run = ScoreFileParser::Parse(path, file.Text(), sink);
  }
  run.bytesRead = file.StoredBytes();
  run.contentHash = file.Hash();
  return run;
}
