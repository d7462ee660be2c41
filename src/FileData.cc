/*
 * Looks up a file's scorers by position, merges another file in through FileMerge, and prints the
 * event count before the scorers.
 */
#include "FileData.hh"

#include "FileMerge.hh"
#include "ReportParts.hh"
#include "ScorerData.hh"

G4long FileData::theNEventsSum = 0;

ScorerData* FileData::GetScorerData(std::size_t position) const {
  if (position >= theScorerDataList.size()) return nullptr;
  return theScorerDataList[position];
}

FileData FileData::operator+=(const FileData& other) {
  FileMerge::Merge(*this, other, nullptr);
  // The return is by value, so each call copies the merged file object.
  return *this;
}

void FileData::Print(std::ostream& out) {
  ReportParts::PrintEvents(out);
  for (ScorerData* scorer : theScorerDataList) scorer->Print(out);
}
