// The file merge (FileData's operator+=) in its steps, for the command,
// which spreads a run's merge over threads and keeps data of its own beside
// each scorer's entries, and for the reference merge of the tests and the
// benchmark. Private to the library and the programs built with it.
#ifndef FileMerge_hh
#define FileMerge_hh

#include <functional>
#include <vector>

#include "EntryTargets.hh"
#include "FileData.hh"
#include "ScorerData.hh"

class FileMerge {
 public:
  // Told of each scorer merge that a file merge makes, right after it: the
  // scorer of the receiving file, the other file's scorer merged into it,
  // and where that one's entries went (ScorerMerge::MatchEntries).
  using ScorerMerged = std::function<void(
      const ScorerData& into, const ScorerData& from, const EntryTargets&)>;

  // into += other without the copy it returns, telling each scorer merge to
  // onMerged (if it is set). Scorers appended whole are not merges: they
  // are the scorers past the list's old end.
  static void Merge(FileData& into, const FileData& other,
                    const ScorerMerged& onMerged);
  // Merge for a result merged elsewhere (the command's merge state read
  // back): the same pairing, each pair merged by ScorerMerge::MergeMerged.
  static void MergeMerged(FileData& into, const FileData& other,
                          const ScorerMerged& onMerged);

  // One scorer merge of a file merge: the scorer that receives and the
  // other file's scorer that is merged into it.
  struct ScorerPair {
    ScorerData* into;
    const ScorerData* from;
  };
  // The file merge's first step, for a caller that makes the scorer merges
  // itself (ScorerMerge): pairs the scorers and appends those the receiving
  // file lacks, exactly as Merge does, and gives the scorer merges that
  // Merge would make, in its order. It merges no scorer; at verbosity 2 it
  // writes the list sizes Merge writes, without the scorer merges' lines in
  // between.
  //
  // When no scorer and no entry is listed twice over the two files, and no
  // scorer of the other file is merged into two namesakes of the receiving
  // one, each scorer merge reads only its other scorer's entries and
  // changes only its receiving scorer's and the entries it adopts: merges
  // into different scorers can then be made in any order, or at once on
  // different threads. Merges into the same scorer are made in the order
  // given.
  static std::vector<ScorerPair> PairScorers(FileData& into,
                                             const FileData& other);

  // The diagnostic lines of a file merge (verbosity 2 and more): the size
  // of the receiving file's scorer list before it, and after each scorer
  // of either list is gone through.
  static void ReportSizeBefore(const FileData& into);
  static void ReportSizeAfter(const FileData& into);

 private:
  // Pairs the scorers by their names and appends the unpaired, handing
  // each pair in merge order to merge: the receiving file's scorers in
  // turn, each receiving its namesakes of the other file in their order,
  // then the other file's scorers it lacks, a second one with the same
  // names merged into the first.
  using PairVisitor =
      std::function<void(ScorerData& into, const ScorerData& from)>;
  static void Pair(FileData& into, const FileData& other,
                   const PairVisitor& merge);
};

#endif
