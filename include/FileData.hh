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

  // Writes the events line and every scorer.
  void Print(std::ostream& out);

  std::vector<ScorerData*> theScorerDataList;

  static G4long theNEventsSum;

 private:
  void MergeNested(const FileData& other, const ScorerMerged& onMerged);
  void MergeIndexed(const FileData& other, const ScorerMerged& onMerged);
  static void MergeScorer(ScorerData& into, const ScorerData& from,
                          const ScorerMerged& onMerged);
};

#endif
