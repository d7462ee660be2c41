#include "ledger/StateVerbosity.hh"

#include <exception>

#include "ScoreData.hh"
#include "input/InputError.hh"
#include "input/InputFile.hh"
#include "state/StateSignature.hh"

namespace StateVerbosity {

void Check(const std::string& file) {
  if (ScoreData::verbosity < 1) return;
  throw InputError(
      file, 0,
      "a merge state cannot be merged with -v " +
          std::to_string(ScoreData::verbosity) +
          ": the library diagnostics of its runs were written when it was "
          "made and cannot be replayed; merge it without -v");
}

void CheckInputs(const std::vector<std::string>& paths) {
  if (ScoreData::verbosity < 1) return;
  for (const std::string& path : paths) {
    if (path == "-") continue;  // cannot be read twice
    bool state = false;
    try {
      InputFile file(path);
      state = StateSignature::Marks(file.Peek(StateSignature::kTag.size() + 1));
    } catch (const std::exception&) {
      continue;
    }
    if (state) Check(path);
  }
}

}  // namespace StateVerbosity
