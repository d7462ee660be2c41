// The content of one score file, its scorers in file order, and the number
// of events processed over all merged runs for the report's first line.
#ifndef FileData_hh
#define FileData_hh

#include <cstddef>
#include <functional>
#include <ostream>
#include <vector>

#include "globals.hh"

class EntryTargets;
class ScorerData;

class FileData {
 public:
  FileData() = default;

  void AddScorerData(ScorerData* scorer) {
    theScorerDataList.push_back(scorer);
  }
  // The scorer at a position, or a null pointer past the end.
  ScorerData* GetScorerData(std::size_t position) const;

  // Merges another file's scorers into this file's namesakes; scorers it
  // has that this file lacks are appended.
  FileData operator+=(const FileData& other);

  // Told of each scorer merge that a file merge makes, right after it: the
  // scorer of this file that received, the other file's scorer merged into
  // it, and where that one's entries went (ScorerData::MatchEntries).
  using ScorerMerged = std::function<void(
      const ScorerData& into, const ScorerData& from, const EntryTargets&)>;
  // operator+= without the copy it returns, telling each scorer merge to
  // onMerged (if it is set). Scorers appended whole are not merges: they are
  // the scorers past the list's old end.
  void Merge(const FileData& other, const ScorerMerged& onMerged);

  // One scorer merge of a file merge: the scorer that receives and the
  // other file's scorer that is merged into it.
  struct ScorerPair {
    ScorerData* into;
    const ScorerData* from;
  };
  // The file merge's first step, for a caller that makes the scorer merges
  // itself (ScorerData::MatchEntries, then AccumulateEntries): pairs the
  // scorers and appends those this file lacks, exactly as Merge does, and
  // gives the scorer merges that Merge would make, in its order. It merges
  // no scorer; at verbosity 2 it writes the list sizes Merge writes, without
  // the scorer merges' lines in between.
  //
  // When no scorer and no entry is listed twice over the two files, and no
  // scorer of the other file is merged into two namesakes of this one, each
  // scorer merge reads only its other scorer's entries and changes only its
  // receiving scorer's and the entries it adopts: merges into different
  // scorers can then be made in any order, or at once on different threads.
  // Merges into the same scorer are made in the order given.
  std::vector<ScorerPair> PairScorers(const FileData& other);

  // Writes the events line and every scorer.
  void Print(std::ostream& out);
  // The events line alone (Print's first line).
  void PrintEvents(std::ostream& out) const;

  std::vector<ScorerData*> theScorerDataList;

  static G4long theNEventsSum;

 private:
  // Pairs the scorers and appends the unpaired, handing each pair in merge
  // order to merge.
  using PairVisitor =
      std::function<void(ScorerData& into, const ScorerData& from)>;
  void PairNested(const FileData& other, const PairVisitor& merge);
  void PairIndexed(const FileData& other, const PairVisitor& merge);
  static void MergeScorer(ScorerData& into, const ScorerData& from,
                          const ScorerMerged& onMerged);
};

#endif
