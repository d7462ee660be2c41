#include "checks/DuplicateRuns.hh"

#include "input/InputError.hh"
#include "system/ShownName.hh"

const std::string* DuplicateRuns::Earlier(const ContentHash& hash) const {
  const auto first = theFirst.find(hash);
  return first == theFirst.end() ? nullptr : &first->second;
}

void DuplicateRuns::Check(const ParsedRun& run) const {
  if (theAllow || run.profile.ScoredNothing()) return;
  if (const std::string* earlier = Earlier(run.contentHash)) {
    throw InputError(
        run.file, 0,
        "the same content as " + *earlier +
            " (a job collected twice, or two jobs with the same random "
            "seed?): merging both would count the same events and scores "
            "twice; drop one, or merge them anyway with --allow-duplicates");
  }
}

void DuplicateRuns::Take(const ParsedRun& run) {
  Take(run.contentHash, run.profile.ScoredNothing(), ShownName(run.file));
}

void DuplicateRuns::Take(const ContentHash& hash, bool scoredNothing,
                         const std::string& where) {
  if (Earlier(hash) != nullptr) {
    ++(scoredNothing ? theIdenticalEmpty : theAllowed);
    return;
  }
  theFirst.emplace(hash, where);
}

void DuplicateRuns::CheckAndTake(const std::string& state,
                                 const std::vector<MergedRuns::Run>& runs) {
  if (!theAllow) {
    for (const MergedRuns::Run& run : runs) {
      if (run.scoredNothing) continue;
      if (const std::string* earlier = Earlier(run.hash)) {
        throw InputError(
            state, 0,
            "this merge state holds " + ShownName(run.file) +
                ", which has the same content as " + *earlier +
                ": it would be merged twice; leave out the run or the "
                "state that also holds it (or merge anyway with "
                "--allow-duplicates)");
      }
    }
  }
  for (const MergedRuns::Run& run : runs) {
    Take(run.hash, run.scoredNothing,
         ShownName(run.file) + " (in merge state " + ShownName(state) + ")");
  }
}
