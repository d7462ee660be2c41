// Checks that the runs of a merge belong together, run by run in merge
// order, and sums up what does not fit in a few lines however many files
// there are:
//   - a run whose detector/scorer pairs differ from those most runs have
//     (it lacks some, or has others): a scorer it lacks is merged without
//     it and its events;
//   - a run that shares no pair with them at all: another simulation?
//   - a scorer binned otherwise in one run than in an earlier one: a range
//     bin that overlaps an earlier run's bin by more than rounding
//     (kRounding of the narrower bin's width) without being the same bin;
//     when most runs are flagged, the earlier runs they overlap are the
//     ones named;
//   - a run that is a likely copy of an earlier one (DuplicateRuns);
//   - a run whose values disagree with the rest (ValueAgreement).
// Bins present in some runs only are what sparse scorers write and fit.
//
// Cells (whole-number indices) carry no bounds: how many a run lists says
// how far its events reached, not how the scorer was binned, so cells are
// judged by their values alone (ValueAgreement).
#ifndef RunConsistency_hh
#define RunConsistency_hh

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "checks/RunSummary.hh"
#include "checks/ValueAgreement.hh"
#include "globals.hh"
#include "input/ParsedRun.hh"
#include "system/ShownName.hh"

class RunConsistency {
 public:
  // Bins that overlap or differ by less than this share of their width
  // touch or agree within rounding.
  static constexpr G4double kRounding = 1e-6;
  // Runs named in full in each summary line; the rest are counted.
  static constexpr std::size_t kNamed = 3;

  using Range = std::pair<G4double, G4double>;
  // A scorer's range bins by value, sorted, and the hash of that list
  // (RunProfile::Block::ranges and rangesKey).
  struct ScorerBins {
    const std::vector<Range>* ranges = nullptr;
    std::uint64_t key = 0;
  };
  // The range bins of each of a run's scorers, in the order of its
  // summary's.
  using RunBins = std::vector<ScorerBins>;
  static RunBins BinsOf(const RunProfile& profile);
  // The same into a list kept from run to run.
  static void BinsOf(const RunProfile& profile, RunBins& bins);

  // A run that is merged, in merge order, by its summary and the range
  // bins of its scorers.
  void Add(const RunSummary& run, const RunBins& bins) {
    Add(run, bins, ShownName(run.file));
  }
  // The same with its file as the messages name it (ShownName).
  void Add(const RunSummary& run, const RunBins& bins, std::string shown);
  // The same with that name kept elsewhere, where it stays as long as
  // this (DuplicateRuns::Taken of the ledger that keeps both): a name a
  // run, not two.
  void Add(const RunSummary& run, const RunBins& bins,
           const std::string* shown);
  // The same for a run read whole.
  void Add(const ParsedRun& run) {
    Add(RunSummary::Of(run), BinsOf(run.profile));
  }
  // The run added last is a likely copy of the earlier one said.
  void AddLikelyCopy(const std::string& earlier);
  // Runs that a merge state stands for but keeps nothing of for these
  // checks (a state of format version 1): they are checked for copies of
  // their files only, which Report says once.
  void AddUnchecked(const std::string& state, std::size_t runs);

  // One line for each kind of problem found, without the program name and
  // "warning: " in front; empty when the runs fit together.
  // The value check's pass over the runs is spread over the pool's
  // threads where one is given.
  std::vector<std::string> Findings(WorkerPool* pool = nullptr) const;

  // Writes the findings to the stream as warnings; with strict as errors,
  // and then throws InconsistentRuns. Runs not checked are said first, in
  // a warning, strict or not: that is no finding about them.
  void Report(std::ostream& err, bool strict, WorkerPool* pool = nullptr) const;

 private:
  using PairSet = std::vector<std::uint32_t>;  // pair ids, sorted

  // Bins before a bin's end looked at for an overlap.
  static constexpr std::size_t kLookBack = 8;

  // What the runs so far have shown of one scorer's binning.
  struct Binning {
    // Every low-high bin of the runs so far, sorted, each once: a run's
    // sorted bins are checked against it in one walk, and a run binned as
    // an earlier one adds nothing. Beside it the first run that had each,
    // for the messages only, so that the walk reads the bins alone.
    std::vector<Range> ranges;
    std::vector<std::size_t> rangeRuns;
    std::unordered_set<std::uint64_t> rangeKeys;  // lists known to fit
    std::uint64_t grid = 0;                       // first full grid's cells
    std::size_t gridRun = 0;
  };

  std::uint32_t PairId(const RunSummary::Scorer& scorer);
  void CheckBinning(std::size_t run, std::uint32_t pair,
                    const ScorerBins& bins);
  // The earlier runs' bin that a bin no earlier run had overlaps, said for
  // the message; empty for none. The bin belongs before ranges[next].
  std::string Clash(const Binning& binning, std::size_t next,
                    const Range& bin) const;
  // Adds the bins of a run that fit.
  static void Learn(Binning& binning, const std::vector<Range>& bins,
                    std::size_t run);
  std::string PairName(std::uint32_t id) const;
  std::string PairList(const PairSet& pairs) const;
  std::string RangeText(G4double low, G4double high) const;
  std::string OtherBinningLine() const;

  std::map<std::pair<std::string, std::string>, std::uint32_t> thePairIds;
  std::vector<const std::pair<const std::pair<std::string, std::string>,
                              std::uint32_t>*>
      thePairs;  // by id
  // Each run's file as the messages name it, by run, and the names kept
  // here.
  std::vector<const std::string*> theFiles;
  std::deque<std::string> theOwnFiles;
  // Each distinct set of pairs, with the runs that have it.
  std::map<PairSet, std::vector<std::size_t>> thePairSets;
  PairSet theRunPairs;               // the pairs of the run being added
  std::vector<Binning> theBinnings;  // by pair id
  // Runs binned otherwise, each with what differs (first problem only).
  std::vector<std::pair<std::size_t, std::string>> theOtherBinning;
  // For each of them, the earlier run whose bin it overlaps.
  std::vector<std::size_t> theOtherBinningWith;
  mutable std::size_t theLastClash = 0;
  std::vector<std::pair<std::size_t, std::string>> theLikelyCopies;
  // The states whose runs were not checked, and how many runs in all.
  std::vector<std::string> theUncheckedStates;
  std::size_t theUncheckedRuns = 0;
  ValueAgreement theValues;
};

#endif
