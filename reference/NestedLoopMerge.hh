// The reference merge: the file and scorer merges of the library made by
// plain nested loops, each scorer of one file against each of the other
// and each entry of one scorer against the other's entries in order, as
// the merge was first written. Quadratic; the library's merges must give
// the same records, the same positions for each entry taken and the same
// diagnostic lines. Built for the tests and the benchmark only.
#ifndef NestedLoopMerge_hh
#define NestedLoopMerge_hh

#include "FileData.hh"
#include "FileMerge.hh"
#include "ScorerData.hh"

class NestedLoopMerge {
 public:
  // What FileMerge::Merge(into, other, onMerged) does (and with no onMerged
  // into += other).
  static void Merge(FileData& into, const FileData& other,
                    const FileMerge::ScorerMerged& onMerged);
  // What into += other does for scorers.
  static EntryTargets MergeScorer(ScorerData& into, const ScorerData& other);

 private:
  static void MergePair(ScorerData& into, const ScorerData& other,
                        const FileMerge::ScorerMerged& onMerged);
};

#endif
