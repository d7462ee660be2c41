#include "RunRecords.hh"

#include <utility>

namespace {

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
  return theEntries.New(std::move(words), sumAll);
}

ScoreData* RunRecords::NewEntry(const G4String& index, G4double value,
                                G4double word5, bool sumAll) {
  return theEntries.New(index, value, word5, sumAll);
}

void RunRecords::TakeOver(RunRecords& other,
                          const std::unordered_set<const void*>& keep) {
  if (keep.empty()) return;
  MoveKept(other.theScorers, theScorers, keep);
  theEntries.TakeOver(other.theEntries, keep);
}
