#include "FileData.hh"

#include <set>

#include "ScoreData.hh"
#include "ScorerData.hh"

G4long FileData::theNEventsSum = 0;

namespace {

void PrintSizeAfter(const FileData& file) {
  if (ScoreData::verbosity >= 2) {
    G4cout << "Score Data size after " << static_cast<const void*>(&file) << " "
           << file.theScorerDataList.size() << G4endl;
  }
}

}  // namespace

ScorerData* FileData::GetScorerData(std::size_t position) const {
  if (position >= theScorerDataList.size()) return nullptr;
  return theScorerDataList[position];
}

FileData FileData::operator+=(const FileData& other) {
  if (ScoreData::verbosity >= 2) {
    G4cout << "Score Data size before " << static_cast<const void*>(this) << " "
           << theScorerDataList.size() << G4endl;
  }
  const std::size_t nMine = theScorerDataList.size();
  const std::size_t nOther = other.theScorerDataList.size();
  std::set<const ScorerData*> merged;
  for (std::size_t i = 0; i < nMine; ++i) {
    ScorerData* mine = theScorerDataList[i];
    for (std::size_t j = 0; j < nOther; ++j) {
      ScorerData* theirs = other.GetScorerData(j);
      if (!(*mine != *theirs)) {
        *mine += *theirs;
        merged.insert(theirs);
      }
    }
    PrintSizeAfter(*this);
  }
  // Scorers this file lacks are taken over, so that their results are
  // reported. A second one with the same names merges into the first.
  for (std::size_t j = 0; j < nOther; ++j) {
    ScorerData* theirs = other.GetScorerData(j);
    if (merged.count(theirs) != 0) continue;
    G4bool taken = false;
    for (std::size_t i = nMine; i < theScorerDataList.size(); ++i) {
      ScorerData* adopted = theScorerDataList[i];
      if (!(*theirs != *adopted)) {
        *adopted += *theirs;
        taken = true;
        break;
      }
    }
    if (!taken) theScorerDataList.push_back(theirs);
    PrintSizeAfter(*this);
  }
  return *this;
}

void FileData::Print(std::ostream& out) {
  out << "  Number of events processed : " << theNEventsSum << std::endl;
  for (ScorerData* scorer : theScorerDataList) scorer->Print(out);
}
