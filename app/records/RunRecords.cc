#include "records/RunRecords.hh"

#include <utility>

RunRecords::RunRecords() : theFile(std::make_unique<FileData>()) {}

ScorerData* RunRecords::NewScorer(std::vector<G4String> words) {
  theScorers.push_back(std::make_unique<ScorerData>(std::move(words)));
  return theScorers.back().get();
}

ScoreData* RunRecords::NewEntry(const G4String& index, G4double value,
                                G4double word5, bool sumAll) {
  // Made with no index and then given it, it is the record made with it
  // but for the line that verbosity 2 writes, which names the index.
  if (sumAll || ScoreData::verbosity >= 2 ||
      !SpareTexts::OnHeap(index.size())) {
    return theEntries.New(index, value, word5, sumAll);
  }
  ScoreData* const entry = theEntries.New(G4String(), value, word5, sumAll);
  theTexts.SetIndex(*entry, index);
  return entry;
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
