#include "ScoreFileReader.hh"

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "files/ScoreFileRecords.hh"
#include "input/InputError.hh"
#include "input/InputFile.hh"
#include "input/ParsedRun.hh"
#include "input/ScoreFileParser.hh"
#include "records/RunBuilder.hh"
#include "system/Errors.hh"
#include "system/ShownName.hh"

namespace {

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
    // The file parsed whole, then its records made in file order with the
    // run's events booked: the command's way at every verbosity, so that
    // the library's diagnostics come as they do there.
    InputFile file(path);
    const ParsedRun run = ScoreFileParser::Parse(file);
    auto records =
        std::make_unique<ScoreFileRun::Records>(RunBuilder::Build(run));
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
