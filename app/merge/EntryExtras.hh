// What the tables give per merged entry beyond the library's own sums,
// built up run by run in merge order: how many runs had the entry, and the
// sum over those runs of the square of each run's absolute error of its
// total (its events times its absolute error per event). The propagated
// error of the mean follows from the second: its square root over the
// events of all the scorer's runs.
//
// Both are kept in extended precision and added in merge order only, so
// that they come out the same whatever the number of threads; two results
// merged into one just add their extras.
#ifndef EntryExtras_hh
#define EntryExtras_hh

#include <cmath>
#include <cstdint>

struct EntryExtras {
  // The extras of one run's entry: its run's events and the entry's
  // absolute error per event (the value times the relative error, 0 for a
  // value of 0, or the SUM ALL line's error as written).
  static EntryExtras OfRun(long double nEvents, long double error) {
    const long double errorTot = nEvents * error;
    return {1, errorTot * errorTot};
  }

  void Add(const EntryExtras& other) {
    theRuns += other.theRuns;
    theErrorTotSq += other.theErrorTotSq;
  }

  // The absolute error of the mean per event propagated from the runs'
  // own errors, for the events of all the scorer's runs (runs that lack the
  // entry add their events here and nothing to the sum).
  long double PropagatedError(long double totalEvents) const {
    return std::sqrt(theErrorTotSq) / totalEvents;
  }

  std::int64_t theRuns = 0;       // runs that had the entry
  long double theErrorTotSq = 0;  // sum of (events x absolute error)^2
};

#endif
