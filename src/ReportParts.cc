#include "ReportParts.hh"

#include <cmath>
#include <ios>
#include <sstream>

#include "ScoreData.hh"

namespace {

// A block's entry count as the stream writes a double, unless that text
// reads back as another number (six digits cannot hold 1234567): then the
// whole number in full, so that the report states the count it means.
void WriteEntryCount(std::ostream& out, G4double count) {
  if (std::isfinite(count) && count == std::floor(count)) {
    std::ostringstream written;
    written.copyfmt(out);
    written << count;
    std::istringstream back(written.str());
    back.imbue(out.getloc());
    G4double readBack = 0;
    if (!(back >> readBack) || readBack != count) {
      std::ostringstream full;
      full.imbue(out.getloc());
      full << std::fixed;
      full.precision(0);
      full << count;
      out << full.str();
      return;
    }
  }
  out << count;
}

}  // namespace

void ReportParts::PrintEvents(std::ostream& out) {
  out << "  Number of events processed : " << FileData::theNEventsSum
      << std::endl;
}

void ReportParts::PrintHeader(const ScorerData& scorer, std::ostream& out) {
  out << " MultiFunctionalDet: " << scorer.theMFDName << std::endl;
  out << " PrimitiveScorer: " << scorer.thePSName << std::endl;
  out << " Number of entries= ";
  WriteEntryCount(out, scorer.theNEntries);
  out << std::endl;
}

void ReportParts::PrintEntries(const ScorerData& scorer, std::ostream& out,
                               std::size_t begin, std::size_t end) {
  // The event total is looked up once for each owner in turn rather than
  // for every entry: nothing changes the totals while the report is made.
  const G4int fastPrecision = ScoreData::FastPrecision(out);
  const ScorerData* owner = nullptr;
  G4double totalEvents = 0;
  for (std::size_t i = begin; i < end; ++i) {
    ScoreData* entry = scorer.theScoreDataList[i];
    if (entry->theScorerData == nullptr) {
      entry->Print(out);
      continue;
    }
    if (entry->theScorerData != owner) {
      owner = entry->theScorerData;
      totalEvents = ScorerData::theNEventsSum[owner->thePSName];
    }
    entry->PrintLine(out, owner->theNFiles, owner->thePSName, totalEvents,
                     fastPrecision);
  }
}
