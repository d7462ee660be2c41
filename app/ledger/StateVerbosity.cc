/*
 * Turns a library verbosity of 1 or more into an InputError naming the state file, with 0 as its
 * line; at lower values the call has no effect.
 */
#include "ledger/StateVerbosity.hh"

#include "ScoreData.hh"
#include "input/InputError.hh"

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

}  // namespace StateVerbosity
