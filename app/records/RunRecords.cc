#include "records/RunRecords.hh"

#include <utility>

RunRecords::RunRecords() : theFile(std::make_unique<FileData>()) {}

ScorerData* RunRecords::NewScorer(std::vector<G4String> words) {
  theScorers.push_back(std::make_unique<ScorerData>(std::move(words)));
  return theScorers.back().get();
}

ScoreData* RunRecords::NewEntry(std::string_view index, G4double value,
                                G4double word5, bool sumAll) {
  // Made with no index and then given it, it is the record made with it
  // but for the line that verbosity 2 writes, which names the index.
  const bool given =
      !sumAll && ScoreData::verbosity < 2 && SpareTexts::OnHeap(index.size());
  if (given) {
    theIndex.clear();
  } else {
    theIndex.assign(index.data(), index.size());
  }
  ScoreData* const entry = theEntries.New(theIndex, value, word5, sumAll);
  if (given) theTexts.SetIndex(*entry, index);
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
