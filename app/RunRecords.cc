/*
 * Creates library records and keeps them alive, handing out plain pointers. Each record is
 * allocated on its own, so its address holds while the vectors grow and when ownership passes to
 * another RunRecords.
 */
#include "RunRecords.hh"

#include <utility>

namespace {

// Leaves an empty pointer in from for each record moved, so the source's counts stay as they were.
template <typename Record>
void MoveKept(std::vector<std::unique_ptr<Record>>& from,
              std::vector<std::unique_ptr<Record>>& to,
              const std::unordered_set<const void*>& keep) {
  for (std::unique_ptr<Record>& record : from) {
    if (keep.count(record.get()) != 0) to.push_back(std::move(record));
  }
}

}  // namespace

RunRecords::RunRecords() : theFile(std::make_unique<FileData>()) {}

ScorerData* RunRecords::NewScorer(std::vector<G4String> words) {
  theScorers.push_back(std::make_unique<ScorerData>(std::move(words)));
  return theScorers.back().get();
}

ScoreData* RunRecords::NewEntry(std::vector<G4String> words, bool sumAll) {
  theEntries.push_back(std::make_unique<ScoreData>(std::move(words), sumAll));
  return theEntries.back().get();
}

void RunRecords::TakeOver(RunRecords& other,
                          const std::unordered_set<const void*>& keep) {
  if (keep.empty()) return;
  MoveKept(other.theScorers, theScorers, keep);
  MoveKept(other.theEntries, theEntries, keep);
}
