#include "input/ScoreFileReader.hh"

#include "input/InputFile.hh"

ParsedRun ScoreFileReader::Read(const std::string& path,
                                const ScoreFileParser::EntrySink& sink) {
  const InputFile file = InputFile::Read(path);
  ParsedRun run = ScoreFileParser::Parse(path, file.Text(), sink);
  run.bytesRead = file.StoredBytes();
  run.contentHash = file.Hash();
  return run;
}
