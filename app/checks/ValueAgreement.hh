// Finds a run whose values disagree with the rest of the campaign beyond
// their errors: a run of another geometry, source or binning whose
// scorers' names and bins fit nonetheless.
//
// What is compared is what is well measured: each scorer's SUM ALL and
// the entries of its sample (RunProfile) whose relative error is at most
// kWellMeasured both in the run and in the rest, against the event-weighted
// mean of the other runs that have it, by z = (run - rest) / sqrt(run's
// error^2 + rest's error^2), the run's error being what the rest's
// per-event spread gives for the run's events. It assumes the errors are those
// of the mean (close to normal at that precision) and the runs draws of one
// distribution. The campaign-wide false-alarm rate is kept at kFalseAlarms
// by a Bonferroni bound, half of it over the SUM ALL tests and half over
// the entries' (the number of runs and scorers tested counted): 0.5%, half
// the 1% aimed at, since a rest of a few small runs of skewed deposits
// gives its spread too small now and then (1.5% of such campaigns warned
// at a design of 1%). The odd
// runs are found one at a time: the most significant disagreement first,
// that run then left out of the rest, so that a big odd run does not make
// the small sound ones look odd.
#ifndef ValueAgreement_hh
#define ValueAgreement_hh

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "globals.hh"
#include "input/RunProfile.hh"

class ValueAgreement {
 public:
  static constexpr G4double kWellMeasured = 0.05;
  static constexpr G4double kFalseAlarms = 0.005;
  // Odd runs looked for at most: past that the campaign is not one.
  static constexpr std::size_t kMostOdd = 100;

  // A block of run `run` (in merge order) of the given events, of the
  // scorer `pair`.
  void Add(std::size_t run, std::uint32_t pair, G4double events,
           const RunProfile::Block& block);

  // The runs that disagree, in merge order, each with what: "'NAME' is
  // 1.21 +- 0.02 times the rest" (NAME the pair's name as pairName gives
  // it, an entry's index after it).
  template <typename PairName>
  std::vector<std::pair<std::size_t, std::string>> Odd(
      const PairName& pairName) const {
    std::vector<std::pair<std::size_t, std::string>> odd;
    for (const Finding& f : Find()) {
      odd.emplace_back(f.run, pairName(f.pair) + Said(f));
    }
    return odd;
  }

 private:
  struct Measured {
    std::uint32_t pair = 0;
    bool sumAll = false;
    std::uint64_t key = 0;
    std::uint32_t run = 0;
    G4double events = 0;
    G4double value = 0;
    G4double error = 0;
    std::string index;  // for an entry
    bool operator<(const Measured& other) const;
  };
  struct Finding {
    std::size_t run = 0;
    std::uint32_t pair = 0;
    std::string index;
    G4double ratio = 0;
    G4double error = 0;
  };

  std::vector<Finding> Find() const;
  static std::string Said(const Finding& finding);
  // The |z| beyond which a two-sided test of a normal errs with a chance
  // of alpha.
  static G4double Critical(G4double alpha);

  std::vector<Measured> theMeasured;
};

#endif
