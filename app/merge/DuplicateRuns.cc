/*
 * Maps each content hash to the file of the first run taken with it, so that a later identical run
 * can be named against that file. Check only reads; Take records. A run must go through Check
 * first: taken before, it would find itself and be refused.
 */
#include "merge/DuplicateRuns.hh"

#include "input/InputError.hh"

const std::string* DuplicateRuns::Earlier(const ParsedRun& run) const {
  const auto first = theFirst.find(run.contentHash);
  return first == theFirst.end() ? nullptr : &first->second;
}

void DuplicateRuns::Check(const ParsedRun& run) const {
  if (theAllow || run.profile.ScoredNothing()) return;
  if (const std::string* earlier = Earlier(run)) {
    throw InputError(
        run.file, 0,
        "the same content as " + *earlier +
            " (a job collected twice, or two jobs with the same random "
            "seed?): merging both would count the same events and scores "
            "twice; drop one, or merge them anyway with --allow-duplicates");
  }
}

void DuplicateRuns::Take(const ParsedRun& run) {
  if (Earlier(run) != nullptr) {
    // The map stays as it is, so the file named remains the first of its content. A run that
    // scored nothing counts as empty even when duplicates are allowed.
    ++(run.profile.ScoredNothing() ? theIdenticalEmpty : theAllowed);
    return;
  }
  theFirst.emplace(run.contentHash, run.file);
}
