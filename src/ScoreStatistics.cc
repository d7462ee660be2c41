#include "ScoreStatistics.hh"

#include <cmath>

#include "ScoreData.hh"
#include "ScorerData.hh"

ScoreStatistics::ScoreStatistics(const ScoreData& entry) {
  const ScorerData* owner = entry.theScorerData;
  theNFiles = owner != nullptr ? owner->GetNFiles() : entry.theNFiles;
  const auto total = ScorerData::theNEventsSum.find(
      owner != nullptr ? owner->GetPSName() : G4String());
  if (total != ScorerData::theNEventsSum.end()) theNEvents = total->second;

  long double weightedError = 0;
  if (entry.theInvErrorExp2 != 0) {
    theWeighted = entry.theScoreDivideError / entry.theInvErrorExp2;
    if (theWeighted != 0) {
      weightedError =
          1. / std::sqrt(static_cast<G4double>(entry.theInvErrorExp2));
    }
  }
  theAverage = entry.theScore / theNFiles;
  theVariance = entry.theScoreSq / theNFiles - theAverage * theAverage;
  // Runs that agree exactly can leave a rounding residue below zero, which
  // would turn the dispersion into NaN.
  if (theVariance < 0) theVariance = 0;
  theDispersion =
      std::sqrt(static_cast<G4double>(theVariance / (theNFiles - 1)));

  theMean = static_cast<G4double>(entry.theScoreTot / theNEvents);
  if (theMean != 0) theRelError = theDispersion / theMean;
  if (theWeighted != 0) {
    theWeightedRelError = static_cast<G4double>(weightedError / theWeighted);
  }
}
