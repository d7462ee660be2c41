/*
 * Keeps one scorer's entries with its event count, and leaves merging and printing to ScorerMerge
 * and ReportParts. Adding an entry lists it, makes this object its owner and can scale it by the
 * event count, so SetNEvents must come before a multiplying AddScoreData. Event sums are shared
 * between objects by name.
 */
#include "ScorerData.hh"

#include "EntryIndex.hh"
#include "G4Exception.hh"
#include "ReportParts.hh"
#include "ScoreData.hh"
#include "ScorerEntries.hh"
#include "ScorerMerge.hh"

std::map<G4String, G4double> ScorerData::theNEventsSum;

ScorerData::IndexHolder::IndexHolder() = default;
// The copy starts without an index, since the source's describes another list; Get creates one on
// demand.
ScorerData::IndexHolder::IndexHolder(const IndexHolder&) {}
ScorerData::IndexHolder& ScorerData::IndexHolder::operator=(
    const IndexHolder& other) {
  if (this != &other) theIndex.reset();
  return *this;
}
ScorerData::IndexHolder::~IndexHolder() = default;

EntryIndex& ScorerData::IndexHolder::Get() {
  if (!theIndex) theIndex = std::make_unique<EntryIndex>();
  return *theIndex;
}

ScorerData::ScorerData(std::vector<G4String> wordlist) {
  if (wordlist.size() > 1) theMFDName = wordlist[1];
}

void ScorerData::SetNEvents(G4double nEvents) {
  // Blocks of 100 and 200 events under one name sum to 300, while theNEvents keeps each block's
  // own count.
  theNEventsSum[thePSName] += nEvents;
  theNEvents = nEvents;
}

void ScorerData::AddScoreData(ScoreData* entry, G4bool bMultiply) {
  ScorerEntries::List(*this, entry);
  ScorerEntries::Own(*this, &entry, &entry + 1, bMultiply);
  ReportHeld(theScoreDataList.size());
}

// The count is a parameter because a merge adopts entries before reporting them: 3 held and 2
// adopted print 4, then 5.
void ScorerData::ReportHeld(std::size_t held) const {
  if (ScoreData::verbosity >= 2) {
    G4cout << " ScorerData::AddScoreData " << thePSName << " " << held
           << G4endl;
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
  ScorerMerge::Merge(*this, other);
  return *this;
}

void ScorerData::Print(std::ostream& out) {
  ReportParts::PrintHeader(*this, out);
  ReportParts::PrintEntries(*this, out, 0, theScoreDataList.size());
}
