// The statistics of one entry as the merged report states them, for callers
// that want the numbers rather than the report's text (tables, plots).
#ifndef ScoreStatistics_hh
#define ScoreStatistics_hh

#include "globals.hh"

class ScoreData;

class ScoreStatistics {
 public:
  // Works the statistics out from the entry's sums, its owner's run count
  // and the event total booked under the owner's primitive scorer name. An
  // entry without an owner counts its own runs and takes the total booked
  // under the empty name. Reads the event totals without adding to them.
  explicit ScoreStatistics(const ScoreData& entry);
  // The same with the run count and the event total given, for a caller
  // that has looked them up already (the report, once per owner).
  ScoreStatistics(const ScoreData& entry, G4int nFiles, G4double nEvents);

  // Mean per event over all runs: the total score over the event total.
  G4double theMean = 0;
  // Relative error of the mean: the dispersion over the mean, 0 when the
  // mean is 0.
  G4double theRelError = 0;
  // Plain average of the runs' values per event.
  long double theAverage = 0;
  // Inverse-variance weighted average of the runs' values, 0 when no run
  // had an error.
  long double theWeighted = 0;
  // Relative error of the weighted average, 0 when that average is 0.
  G4double theWeightedRelError = 0;
  // Its absolute error, 1 over the root of the weights' sum whatever that
  // average (0 included); 0 when no run had an error.
  G4double theWeightedError = 0;

  // Standard error of the average over the runs.
  G4double theDispersion = 0;
  // Mean of the squares minus the square of the average, never below 0.
  long double theVariance = 0;
  // Number of runs the averages are taken over.
  G4int theNFiles = 0;
  // Events booked under the owner's primitive scorer name.
  G4double theNEvents = 0;
};

#endif
