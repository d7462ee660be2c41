#include "ScoreFileReader.hh"

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "ScoreData.hh"
#include "files/ScoreFileRecords.hh"
#include "input/InputError.hh"
#include "input/InputFile.hh"
#include "input/ParsedRun.hh"
#include "input/ScoreFileParser.hh"
#include "records/RunBuilder.hh"
#include "system/Errors.hh"
#include "system/ShownName.hh"

namespace {

// The run's records as the command makes them: at verbosity 0 while the
// file is parsed, so that no entry is held but in its record, with the
// events booked after; from verbosity 1 on, where making records writes
// diagnostics, from the parsed run's entries, in file order.
RunRecords ReadRecords(InputFile& file, ParsedRun& run) {
  if (ScoreData::verbosity == 0) {
    RunBuilder::Built built = RunBuilder::ParseAndBuild(file);
    run = std::move(built.run);
    RunBuilder::BookEvents(built.records, run.nEvents);
    return std::move(built.records);
  }
  run = ScoreFileParser::Parse(file);
  return RunBuilder::Build(run);
}

// A ResourceError's text is "FILE: what failed"; the message is the rest.
G4String ResourceMessage(const ResourceError& error, const G4String& file) {
  const std::string text = error.what();
  const std::string prefix = ShownName(file) + ": ";
  if (text.compare(0, prefix.size(), prefix) == 0) {
    return text.substr(prefix.size());
  }
  return text;
}

}  // namespace

ScoreFileRun ScoreFileReader::Read(const G4String& path) {
  const G4String name = path == "-" ? G4String("standard input") : path;
  try {
    InputFile file(path);
    ParsedRun run;
    RunRecords made = ReadRecords(file, run);
    auto records = std::make_unique<ScoreFileRun::Records>(std::move(made));
    std::vector<G4String> warnings(run.warnings.begin(), run.warnings.end());
    return ScoreFileRun(std::move(records), name, run.eventCount,
                        std::move(warnings));
  } catch (const InputError& error) {
    throw ScoreFileError(error.File(), error.Line(), error.Message());
  } catch (const ResourceError& error) {
    throw ScoreFileError(name, 0, ResourceMessage(error, name), false);
  } catch (const std::bad_alloc&) {
    throw ScoreFileError(name, 0, "out of memory while reading the file",
                         false);
  }
}
