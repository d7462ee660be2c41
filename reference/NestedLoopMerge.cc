/*
 * Merges one run's file into another by comparing scorers pairwise, in two passes: first against
 * the scorers the receiving file began with, then, for those that matched none, against the ones
 * taken over so far. Matched pairs in both passes go through MergePair, which hands onMerged the
 * targets of the entries.
 */
#include "NestedLoopMerge.hh"

#include <set>

#include "ScorerMerge.hh"

EntryTargets NestedLoopMerge::MergeScorer(ScorerData& into,
                                          const ScorerData& other) {
  // Matching covers the whole block before any entry is accumulated, and the range 0 to Size()
  // then takes every target in one call.
  EntryTargets targets = ScorerMerge::MatchInOrder(into, other);
  ScorerMerge::AccumulateEntries(into, other, targets, 0, targets.Size());
  return targets;
}

void NestedLoopMerge::MergePair(ScorerData& into, const ScorerData& other,
                                const FileMerge::ScorerMerged& onMerged) {
  const EntryTargets targets = MergeScorer(into, other);
  if (onMerged) onMerged(into, other, targets);
}

void NestedLoopMerge::Merge(FileData& into, const FileData& other,
                            const FileMerge::ScorerMerged& onMerged) {
  FileMerge::ReportSizeBefore(into);
  const std::size_t nMine = into.theScorerDataList.size();
  const std::size_t nOther = other.theScorerDataList.size();
  std::set<const ScorerData*> merged;
  for (std::size_t i = 0; i < nMine; ++i) {
    ScorerData* mine = into.theScorerDataList[i];
    for (std::size_t j = 0; j < nOther; ++j) {
      ScorerData* theirs = other.GetScorerData(j);
      // No break follows a match, so a scorer merges into each one of the same names held here.
      if (!(*mine != *theirs)) {
        MergePair(*mine, *theirs, onMerged);
        merged.insert(theirs);
      }
    }
    FileMerge::ReportSizeAfter(into);
  }
  // Scorers the receiving file lacks are taken over, so that their results
  // are reported. A second one with the same names merges into the first.
  for (std::size_t j = 0; j < nOther; ++j) {
    ScorerData* theirs = other.GetScorerData(j);
    if (merged.count(theirs) != 0) continue;
    G4bool taken = false;
    // Starts at nMine because the first pass has ruled out the earlier positions. With nMine 2 and
    // two equal unmatched scorers, the first lands at position 2 and the second merges into it
    // there.
    for (std::size_t i = nMine; i < into.theScorerDataList.size(); ++i) {
      ScorerData* adopted = into.theScorerDataList[i];
      if (!(*theirs != *adopted)) {
        MergePair(*adopted, *theirs, onMerged);
        taken = true;
        break;
      }
    }
    // Stores the pointer, not a copy, so later merges into this scorer change that same object.
    if (!taken) into.theScorerDataList.push_back(theirs);
    FileMerge::ReportSizeAfter(into);
  }
}
