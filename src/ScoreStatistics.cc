#include "ScoreStatistics.hh"

#include <cmath>

#include "ScoreData.hh"
#include "ScorerData.hh"

namespace {

G4int RunsOf(const ScoreData& entry) {
  return entry.theScorerData != nullptr ? entry.theScorerData->GetNFiles()
                                        : entry.theNFiles;
}

G4double EventsOf(const ScoreData& entry) {
  const auto total = ScorerData::theNEventsSum.find(
      entry.theScorerData != nullptr ? entry.theScorerData->GetPSName()
                                     : G4String());
  return total != ScorerData::theNEventsSum.end() ? total->second : 0.;
}

// A statistic worked out in double, as the report has always done, unless
// the double range cannot hold a step of it (it gives 0, an infinity or a
// NaN) while extended precision reaches a finite value that is not 0: then
// that value, rounded to double. Inside the double range the two agree on
// whether the result is usable, so the plain double result stands there,
// and the extended one is only worked out when it may be needed.
template <typename Extended>
G4double InDoubleOrExtended(G4double inDouble, Extended extendedOf) {
  if (std::isfinite(inDouble) && inDouble != 0) return inDouble;
  const long double extended = extendedOf();
  if (!std::isfinite(extended) || extended == 0) return inDouble;
  return static_cast<G4double>(extended);
}

}  // namespace

ScoreStatistics::ScoreStatistics(const ScoreData& entry)
    : ScoreStatistics(entry, RunsOf(entry), EventsOf(entry)) {}

ScoreStatistics::ScoreStatistics(const ScoreData& entry, G4int nFiles,
                                 G4double nEvents) {
  theNFiles = nFiles;
  theNEvents = nEvents;

  long double weightedError = 0;
  if (entry.theInvErrorExp2 != 0) {
    theWeighted = entry.theScoreDivideError / entry.theInvErrorExp2;
    // The error follows from the weights alone: a weighted average of
    // exactly 0 (values that cancel) is as well known as any other.
    weightedError = InDoubleOrExtended(
        1. / std::sqrt(static_cast<G4double>(entry.theInvErrorExp2)),
        [&] { return 1.L / std::sqrt(entry.theInvErrorExp2); });
  }
  theAverage = entry.theScore / theNFiles;
  theVariance = entry.theScoreSq / theNFiles - theAverage * theAverage;
  // Runs that agree exactly can leave a rounding residue below zero, which
  // would turn the dispersion into NaN.
  if (theVariance < 0) theVariance = 0;
  const long double spread = theVariance / (theNFiles - 1);
  theDispersion = InDoubleOrExtended(std::sqrt(static_cast<G4double>(spread)),
                                     [&] { return std::sqrt(spread); });

  theMean = static_cast<G4double>(entry.theScoreTot / theNEvents);
  if (theMean != 0) theRelError = theDispersion / theMean;
  theWeightedError = static_cast<G4double>(weightedError);
  if (theWeighted != 0) {
    theWeightedRelError = static_cast<G4double>(weightedError / theWeighted);
  }
}
