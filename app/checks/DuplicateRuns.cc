#include "checks/DuplicateRuns.hh"

#include "input/InputError.hh"
#include "system/ShownName.hh"

namespace {

std::string EmptyKey(const std::string& file, const ContentHash& hash) {
  return hash.Hex() + ' ' + file;
}

}  // namespace

const std::string* DuplicateRuns::Earlier(const ContentHash& hash) const {
  const auto first = theFirst.find(hash);
  return first == theFirst.end() ? nullptr : &first->second;
}

const DuplicateRuns::EmptyRun* DuplicateRuns::EarlierEmpty(
    const std::string& file, const ContentHash& hash) const {
  const auto first = theEmpty.find(EmptyKey(file, hash));
  return first == theEmpty.end() ? nullptr : &first->second;
}

void DuplicateRuns::Check(const ParsedRun& run) const {
  if (theAllow) return;
  if (run.profile.ScoredNothing()) {
    const EmptyRun* earlier = EarlierEmpty(run.file, run.contentHash);
    if (earlier != nullptr && earlier->inState) {
      throw InputError(
          run.file, 0,
          "the same file with the same content as " + earlier->where +
              ": it would be merged twice; leave out the run or the state "
              "that holds it (or merge anyway with --allow-duplicates)");
    }
    return;
  }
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
  const std::string where = ShownName(run.file);
  if (run.profile.ScoredNothing()) {
    TakeEmpty(run.file, run.contentHash, where, false);
  }
  Take(run.contentHash, run.profile.ScoredNothing(), where);
}

void DuplicateRuns::Take(const ContentHash& hash, bool scoredNothing,
                         const std::string& where) {
  if (Earlier(hash) != nullptr) {
    ++(scoredNothing ? theIdenticalEmpty : theAllowed);
    return;
  }
  theFirst.emplace(hash, where);
}

void DuplicateRuns::TakeEmpty(const std::string& file, const ContentHash& hash,
                              const std::string& where, bool inState) {
  theEmpty.emplace(EmptyKey(file, hash), EmptyRun{where, inState});
}

void DuplicateRuns::CheckAndTake(const std::string& state,
                                 const std::vector<MergedRuns::Run>& runs) {
  if (!theAllow) {
    for (const MergedRuns::Run& run : runs) {
      const EmptyRun* empty =
          run.scoredNothing ? EarlierEmpty(run.file, run.hash) : nullptr;
      const std::string* earlier = run.scoredNothing
                                       ? (empty ? &empty->where : nullptr)
                                       : Earlier(run.hash);
      if (earlier != nullptr) {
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
    const std::string where =
        ShownName(run.file) + " (in merge state " + ShownName(state) + ")";
    if (run.scoredNothing) TakeEmpty(run.file, run.hash, where, true);
    Take(run.hash, run.scoredNothing, where);
  }
}
