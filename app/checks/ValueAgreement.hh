// Finds a run whose values disagree with the rest of the campaign beyond
// what the runs' own scatter allows: a run of another geometry, source or
// binning whose scorers' names and bins fit nonetheless.
//
// What is compared is what is well measured, each against the
// event-weighted mean of the other runs that have it:
//   - each scorer's SUM ALL, by Student's t with the per-event spread
//     estimated from how the other runs' SUM ALL scatter about their mean,
//     with the runs' events as weights. Stated SUM ALL errors are not used:
//     a writer that adds its bins' errors in quadrature understates the
//     error of the sum wherever one event scores in many bins (a track
//     through a depth-dose scorer's slabs), and some write none. Tested
//     when that spread gives the run and the rest at most kWellMeasured;
//   - the entries of its sample (RunProfile): z = (run - rest) /
//     sqrt(run's error^2 + rest's error^2), the errors those of the rest's
//     per-event spread pooled from the rest's stated errors (a bin's error
//     is made from its own per-event sums, so bins' correlations do not
//     touch it), for the run's events and for the rest's. Tested where
//     both the run's own error and the rest's are at most kWellMeasured.
//     A run whose sample should hold the entry but does not scored 0 there
//     (a bin not listed is a bin that scored nothing) and counts in the
//     rest with its events.
// It assumes the runs are draws of one simulation with independent seeds,
// each value the mean of its run's events, close to normal where it is
// measured to 5%; bins a run does not list scored nothing in it. The
// campaign-wide false-alarm rate is kept at kFalseAlarms by a Bonferroni
// bound, half of it over the SUM ALL tests and half over the entries' (the
// number of runs and scorers tested counted), which holds however the
// tests depend on one another. The odd runs are found one at a time: the
// most significant disagreement first, that run then left out of the
// rest, so that a big odd run does not make the small sound ones look odd;
// after kMostOdd runs the search stops (there are at least that many).
#ifndef ValueAgreement_hh
#define ValueAgreement_hh

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "checks/RunSummary.hh"
#include "globals.hh"

class ValueAgreement {
 public:
  static constexpr G4double kWellMeasured = 0.05;
  static constexpr G4double kFalseAlarms = 0.005;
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

  template <typename PairName>
  Odd Found(const PairName& pairName) const {
    Odd odd;
    for (const Finding& f : Find(odd.more)) {
      odd.runs.emplace_back(f.run, pairName(f.pair) + Said(f));
    }
    return odd;
  }

 private:
  // One run's measurement of one quantity: a pair's SUM ALL (key 0) or
  // entry (its bin's key).
  struct Measured {
    std::uint32_t quantity = 0;  // pair * 2, plus 1 for an entry
    std::uint32_t run = 0;
    std::uint64_t key = 0;
    G4double value = 0;
    G4double error = 0;
    bool operator<(const Measured& other) const;
  };
  // Up to which key the sample of a run's scorer holds every entry of
  // value other than 0.
  struct Cover {
    std::uint32_t pair = 0;
    std::uint32_t run = 0;
    std::uint64_t bound = 0;
  };
  struct Finding {
    std::size_t run = 0;
    std::uint32_t pair = 0;
    bool entry = false;
    std::uint64_t key = 0;
    std::string index;  // for an entry
    G4double ratio = 0;
    G4double error = 0;
  };
  class Search;

  std::vector<Finding> Find(bool& more) const;
  static std::string Said(const Finding& finding);

  mutable std::vector<Measured> theMeasured;  // sorted by Find
  std::vector<Cover> theCovers;
  std::vector<G4double> theEvents;  // by run
  // The index text of each pair's sampled keys, the first seen.
  std::map<std::pair<std::uint32_t, std::uint64_t>, std::string> theIndices;
};

#endif
