#include "ScorerData.hh"

#include "G4Exception.hh"
#include "ScoreData.hh"

std::map<G4String, G4double> ScorerData::theNEventsSum;

ScorerData::ScorerData(std::vector<G4String> wordlist) {
  if (wordlist.size() > 1) theMFDName = wordlist[1];
}

void ScorerData::SetNEvents(G4double nEvents) {
  theNEventsSum[thePSName] += nEvents;
  theNEvents = nEvents;
}

void ScorerData::AddScoreData(ScoreData* entry, G4bool bMultiply) {
  theScoreDataList.push_back(entry);
  entry->SetScorerData(this);
  if (bMultiply) entry->MultiplyByNEvents();
  if (ScoreData::verbosity >= 2) {
    G4cout << " ScorerData::AddScoreData " << thePSName << " "
           << theScoreDataList.size() << G4endl;
  }
}

ScoreData* ScorerData::GetScoreData(std::size_t position) const {
  if (position >= theScoreDataList.size()) {
    G4Exception("ScorerData::GetScoreData",
                "Asking for an score that does not exists", FatalException,
                "You are trying to merge files with different scores");
    return nullptr;
  }
  return theScoreDataList[position];
}

G4bool ScorerData::operator!=(const ScorerData& other) const {
  if (theMFDName != other.theMFDName) return true;
  return thePSName != other.thePSName;
}

ScorerData ScorerData::operator+=(const ScorerData& other) {
  if (ScoreData::verbosity >= 1) {
    G4cout << static_cast<const void*>(this) << " SCORER TO ADD "
           << other.thePSName << " N= " << other.theNEntries << " TO "
           << thePSName << " N= " << theNEntries << G4endl;
  }
  // Both bounds are the stored counts, read again at every step: entries
  // adopted earlier in this merge are matched by later ones.
  for (std::size_t i = 0; static_cast<G4double>(i) < other.theNEntries + 1;
       ++i) {
    ScoreData* entry = other.GetScoreData(i);
    // Only reached when the exception handler returned; every further
    // position is missing too.
    if (entry == nullptr) break;
    G4bool matched = false;
    for (std::size_t j = 0; static_cast<G4double>(j) < theNEntries + 1 &&
                            j < theScoreDataList.size();
         ++j) {
      ScoreData* mine = theScoreDataList[j];
      if (*mine == *entry) {
        *mine += *entry;
        if (ScoreData::verbosity >= 2) {
          G4cout << thePSName << " ADDING DATA " << entry->GetIndex() << " to "
                 << mine->GetIndex() << G4endl;
        }
        matched = true;
        break;
      }
    }
    if (!matched) {
      AddScoreData(entry, false);
      theNEntries += 1;
      if (ScoreData::verbosity >= 2) {
        G4cout << thePSName << " CREATING NEW DATA " << entry->GetIndex()
               << G4endl;
      }
    }
  }
  theNFiles++;
  return *this;
}

void ScorerData::Print(std::ostream& out) {
  out << " MultiFunctionalDet: " << theMFDName << std::endl;
  out << " PrimitiveScorer: " << thePSName << std::endl;
  out << " Number of entries= " << theNEntries << std::endl;
  for (ScoreData* entry : theScoreDataList) entry->Print(out);
}
