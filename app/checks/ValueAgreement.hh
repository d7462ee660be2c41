// Finds a run whose values disagree with the rest of the campaign beyond
// what the runs' own scatter allows: a run of another geometry, source or
// binning whose scorers' names and bins fit nonetheless.
//
// What is compared is what is well measured, each against the
// event-weighted mean of the other runs that have it:
//   - each scorer's SUM ALL, by Student's t with the per-event spread
//     estimated from how the other runs' SUM ALL scatter about their mean,
//     with the runs' events as weights, or from their stated SUM ALL
//     errors where those give more. The stated errors alone are not
//     trusted: a writer that adds its bins' errors in quadrature
//     understates the error of the sum wherever one event scores in many
//     bins (a track through a depth-dose scorer's slabs), and some write
//     none. Tested when that spread gives the run and the rest at most
//     kWellMeasured;
//   - the entries of its sample (RunSummary): z = (run - rest) /
//     sqrt(run's error^2 + rest's error^2), the errors those of the rest's
//     per-event spread pooled from the rest's stated errors (a bin's error
//     is made from its own per-event sums, so bins' correlations do not
//     touch it), for the run's events and for the rest's. Tested where
//     both the run's own error and the rest's are at most kWellMeasured.
//     A run whose sample should hold the entry but does not scored 0 there
//     (a bin not listed is a bin that scored nothing): it counts in the
//     rest with its events, and is judged itself where the rest predicts
//     its value to kWellMeasured for its events.
// It assumes the runs are draws of one simulation with independent seeds,
// each value the mean of its run's events, close to normal where it is
// measured to 5%; bins a run does not list scored nothing in it. The
// campaign-wide false-alarm rates are kept at kSumAllFalseAlarms and
// kEntryFalseAlarms by a Bonferroni bound over each kind's tests (the
// number of runs and scorers tested counted), which holds however the
// tests depend on one another. The odd runs are found one at a time: the
// most significant disagreement first, that run then left out of the
// rest, so that a big odd run does not make the small sound ones look odd;
// after kMostOdd runs the search stops (there are at least that many).
//
// What it keeps of a run is bounded: a SUM ALL and at most
// RunSummary::kSample entries a scorer, 16 bytes each.
#ifndef ValueAgreement_hh
#define ValueAgreement_hh

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "checks/RunSummary.hh"
#include "globals.hh"
#include "system/WorkerPool.hh"

class ValueAgreement {
 public:
  static constexpr G4double kWellMeasured = 0.05;
  // The campaign-wide false-alarm rates aimed at, over the SUM ALL tests
  // and over the entries'. The SUM ALL's is the smaller: its few tests sit
  // where a skewed per-event deposit puts more into the tails than a
  // normal has (calibrate.py: 1% of sound depth-dose campaigns warned at a
  // design of 0.25%).
  static constexpr G4double kSumAllFalseAlarms = 0.0005;
  static constexpr G4double kEntryFalseAlarms = 0.0025;
  // Odd runs looked for at most: past that the campaign is not one.
  static constexpr std::size_t kMostOdd = 10;
  // The share of a value that its printing may change, which no spread
  // estimated from the runs goes below (runs that all print one value).
  static constexpr G4double kPrinted = 1e-5;

  // The odd runs, in merge order, each with what: "'NAME' is 1.21 +- 0.02
  // times the rest" (NAME the pair's name as pairName gives it, an entry's
  // index after it); and whether there may be more than those.
  struct Odd {
    std::vector<std::pair<std::size_t, std::string>> runs;
    bool more = false;
  };

  // A scorer of run `run` (in merge order) of the given events, known as
  // `pair`.
  void Add(std::size_t run, std::uint32_t pair, G4double events,
           const RunSummary::Scorer& scorer);

  // The pass over the measurements is spread over the pool's threads, if
  // one is given, a stretch of quantities each: the same odd runs come out.
  template <typename PairName>
  Odd Found(const PairName& pairName, WorkerPool* pool = nullptr) const {
    Odd odd;
    for (const Finding& f : Find(odd.more, pool)) {
      odd.runs.emplace_back(f.run,
                            pairName(theQuantities[f.quantity].pair) + Said(f));
    }
    return odd;
  }

 private:
  // One run's measurement of one quantity (theQuantities): a pair's SUM
  // ALL or entry.
  // Values and errors are kept as shares of the quantity's scale, in
  // single precision: far finer than the 6 digits a score file is written
  // with.
  struct Measured {
    std::uint32_t quantity = 0;
    std::uint32_t run = 0;
    float value = 0;
    float error = 0;
  };
  struct Quantity {
    std::uint32_t pair = 0;
    bool entry = false;
    std::uint64_t key = 0;  // of an entry's bin
    G4double scale = 0;     // the first value other than 0, or 1
    std::string index;      // an entry's index text, the first seen
  };
  struct QuantityHasher {
    std::size_t operator()(
        const std::pair<std::uint32_t, std::uint64_t>& q) const {
      return static_cast<std::size_t>(q.second * 0x9e3779b97f4a7c15ULL ^
                                      q.first);
    }
  };
  // Up to which key the sample of a run's scorer holds every entry of
  // value other than 0.
  struct Cover {
    std::uint32_t pair = 0;
    std::uint32_t run = 0;
    std::uint64_t key = 0;
  };
  struct Finding {
    std::size_t run = 0;
    std::uint32_t quantity = 0;
    G4double ratio = 0;
    G4double error = 0;
  };
  class Search;

  std::uint32_t QuantityOf(std::uint32_t pair, bool entry, std::uint64_t key,
                           const std::string& index);
  void Measure(std::uint32_t quantity, std::uint32_t run, G4double value,
               G4double error);
  std::vector<Finding> Find(bool& more, WorkerPool* pool) const;
  std::string Said(const Finding& finding) const;

  std::deque<Measured> theMeasured;  // in merge order
  std::vector<Quantity> theQuantities;
  // By pair * 2 (plus 1 for an entry) and the entry's key (0 for SUM ALL).
  std::unordered_map<std::pair<std::uint32_t, std::uint64_t>, std::uint32_t,
                     QuantityHasher>
      theQuantityIds;
  std::deque<Cover> theCovers;
  std::vector<G4double> theEvents;  // by run
};

#endif
