/*
 * Parses a file's text while the InputFile holding it is alive, then notes its stored size.
 */
#include "ScoreFileReader.hh"

#include "InputFile.hh"
#include "ScoreFileParser.hh"

ParsedRun ScoreFileReader::Read(const std::string& path) {
  const InputFile file = InputFile::Read(path);
  ParsedRun run = ScoreFileParser::Parse(path, file.Text());
  run.bytesRead = file.StoredBytes();
  return run;
}
