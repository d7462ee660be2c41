#include "records/RunRecords.hh"

#include <utility>

RunRecords::RunRecords() : theFile(std::make_unique<FileData>()) {}

ScorerData* RunRecords::NewScorer(std::vector<G4String> words) {
  theScorers.push_back(std::make_unique<ScorerData>(std::move(words)));
  return theScorers.back().get();
}

ScoreData* RunRecords::NewEntry(const G4String& index, G4double value,
                                G4double word5, bool sumAll) {
  return theEntries.New(index, value, word5, sumAll);
}

void RunRecords::TakeScorer(RunRecords& other, const ScorerData* scorer) {
  for (std::unique_ptr<ScorerData>& owned : other.theScorers) {
    if (owned.get() == scorer) {
      theScorers.push_back(std::move(owned));
      break;
    }
  }
}

ScoreData* RunRecords::CopyEntry(const ScoreData& entry) {
  return theEntries.New(entry);
}
