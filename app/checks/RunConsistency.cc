#include "checks/RunConsistency.hh"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <iterator>

#include "input/InputError.hh"
#include "system/Diagnostics.hh"
#include "system/Errors.hh"
#include "system/NumberText.hh"
#include "system/ShownName.hh"

namespace {

std::string Runs(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " run" : " runs");
}

// "a, b, c and 7 more": the first `named` of `count` things, each as
// name(i) gives the i-th, and how many more there are.
template <typename Name>
std::string FirstAndMore(std::size_t count, std::size_t named,
                         const Name& name) {
  std::string text;
  for (std::size_t i = 0; i < count && i < named; ++i) {
    if (i > 0) text += ", ";
    text += name(i);
  }
  if (count > named) text += " and " + std::to_string(count - named) + " more";
  return text;
}

// "a (why), b (why), c (why) and 7 more": the first few runs in merge order.
std::string Named(std::vector<std::pair<std::size_t, std::string>> runs,
                  const std::vector<const std::string*>& files,
                  std::size_t named) {
  std::sort(runs.begin(), runs.end());
  return FirstAndMore(runs.size(), named, [&](std::size_t i) {
    return *files[runs[i].first] + " (" + runs[i].second + ")";
  });
}

// Bins compared as one stretch.
constexpr std::size_t kStretch = 32;

// Whether two stretches of bins are the same bits. The known bins are all
// low below high, so none holds a NaN, and equal bits are equal bins; bins
// equal but for the sign of a zero are compared one by one.
bool SameStretch(const std::pair<G4double, G4double>* bins,
                 const std::pair<G4double, G4double>* known) {
  return std::memcmp(bins, known, kStretch * sizeof *bins) == 0;
}

}  // namespace

std::uint32_t RunConsistency::PairId(const RunSummary::Scorer& scorer) {
  const auto [it, isNew] =
      thePairIds.try_emplace(std::make_pair(scorer.detector, scorer.scorer),
                             static_cast<std::uint32_t>(thePairs.size()));
  if (isNew) {
    thePairs.push_back(&*it);
    theBinnings.emplace_back();
  }
  return it->second;
}

RunConsistency::RunBins RunConsistency::BinsOf(const RunProfile& profile) {
  RunBins bins;
  BinsOf(profile, bins);
  return bins;
}

void RunConsistency::BinsOf(const RunProfile& profile, RunBins& bins) {
  bins.clear();
  for (const RunProfile::Block& block : profile.Blocks()) {
    bins.push_back({&block.ranges, block.rangesKey});
  }
}

void RunConsistency::Add(const RunSummary& run, const RunBins& bins,
                         std::string shown) {
  theOwnFiles.push_back(std::move(shown));
  Add(run, bins, &theOwnFiles.back());
}

void RunConsistency::Add(const RunSummary& run, const RunBins& bins,
                         const std::string* shown) {
  const std::size_t index = theFiles.size();
  theFiles.push_back(shown);
  // Kept from run to run: a run of the pairs of an earlier one allocates
  // nothing here.
  PairSet& pairs = theRunPairs;
  pairs.clear();
  for (std::size_t b = 0; b < run.scorers.size(); ++b) {
    const std::uint32_t id = PairId(run.scorers[b]);
    pairs.push_back(id);
    if (b < bins.size() && bins[b].ranges != nullptr) {
      CheckBinning(index, id, bins[b]);
    }
    theValues.Add(index, id, run.nEvents, run.scorers[b]);
  }
  std::sort(pairs.begin(), pairs.end());
  auto set = thePairSets.find(pairs);
  if (set == thePairSets.end()) {
    set = thePairSets.emplace(pairs, std::vector<std::size_t>()).first;
  }
  set->second.push_back(index);
}

void RunConsistency::CheckBinning(std::size_t run, std::uint32_t pair,
                                  const ScorerBins& block) {
  Binning& binning = theBinnings[pair];
  std::string problem;
  if (!block.ranges->empty() && binning.rangeKeys.count(block.key) == 0) {
    // Against the earlier runs' bins only: how a run's own bins lie among
    // themselves is the run's own binning. Both lists are sorted, so one
    // walk finds each bin's place.
    const std::vector<Range>& known = binning.ranges;
    const std::vector<Range>& bins = *block.ranges;
    std::size_t next = 0;
    bool fresh = false;
    for (std::size_t i = 0; i < bins.size(); ++i) {
      const Range& bin = bins[i];
      // An empty or reversed bin covers nothing, so it overlaps nothing.
      if (!(bin.first < bin.second)) continue;
      while (next < known.size() && known[next] < bin) ++next;
      if (next < known.size() && known[next] == bin) {
        // The bins after it, a stretch at a time, where they are the known
        // bins after this one: the walk would find each the next known bin.
        while (i + 1 + kStretch <= bins.size() &&
               next + 1 + kStretch <= known.size() &&
               SameStretch(&bins[i + 1], &known[next + 1])) {
          i += kStretch;
          next += kStretch;
        }
        continue;
      }
      fresh = true;
      problem = Clash(binning, next, bin);
      if (!problem.empty()) break;
    }
    if (problem.empty()) {
      if (fresh) Learn(binning, bins, run);
      binning.rangeKeys.insert(block.key);
    }
  }
  const bool flagged =
      !theOtherBinning.empty() && theOtherBinning.back().first == run;
  if (!problem.empty() && !flagged) {
    theOtherBinning.emplace_back(run, PairName(pair) + ": " + problem);
    theOtherBinningWith.push_back(theLastClash);
  }
}

void RunConsistency::AddLikelyCopy(const std::string& earlier) {
  theLikelyCopies.emplace_back(theFiles.size() - 1, "of " + earlier);
}

std::string RunConsistency::Clash(const Binning& binning, std::size_t next,
                                  const Range& bin) const {
  const std::vector<Range>& known = binning.ranges;
  const auto overlap = [&](std::size_t other) {
    theLastClash = binning.rangeRuns[other];
    return "bin " + RangeText(bin.first, bin.second) + " overlaps bin " +
           RangeText(known[other].first, known[other].second) + " of " +
           *theFiles[binning.rangeRuns[other]];
  };
  // Bins that touch or agree within rounding (by far less than their
  // widths, as edges written with 17 digits as lo + w do) are neighbours,
  // or the same bin.
  const auto clashes = [&](const Range& other) {
    const G4double slack = kRounding * std::min(bin.second - bin.first,
                                                other.second - other.first);
    const bool same = std::fabs(other.first - bin.first) <= slack &&
                      std::fabs(other.second - bin.second) <= slack;
    return !same && std::min(bin.second, other.second) -
                            std::max(bin.first, other.first) >
                        slack;
  };
  // The next bins begin at or after this one's start: they overlap when
  // they begin before this one's end. Of those before, the nearest reaching
  // past this one's start overlaps; runs bin without overlaps, so the
  // nearest say it all, and a few more are looked at for runs whose bins
  // nest.
  for (std::size_t k = next;
       k < known.size() && k < next + kLookBack && known[k].first < bin.second;
       ++k) {
    if (clashes(known[k])) return overlap(k);
  }
  for (std::size_t k = 0; k < kLookBack && k < next; ++k) {
    if (clashes(known[next - 1 - k])) return overlap(next - 1 - k);
  }
  return {};
}

void RunConsistency::Learn(Binning& binning, const std::vector<Range>& bins,
                           std::size_t run) {
  const std::vector<Range>& known = binning.ranges;
  std::vector<Range> ranges;
  std::vector<std::size_t> runs;
  ranges.reserve(known.size() + bins.size());
  runs.reserve(known.size() + bins.size());
  std::size_t k = 0;
  const auto keep = [&](std::size_t end) {
    ranges.insert(ranges.end(), known.begin() + k, known.begin() + end);
    runs.insert(runs.end(), binning.rangeRuns.begin() + k,
                binning.rangeRuns.begin() + end);
    k = end;
  };
  for (const Range& bin : bins) {
    if (!(bin.first < bin.second)) continue;
    std::size_t end = k;
    while (end < known.size() && known[end] < bin) ++end;
    keep(end);
    if (k < known.size() && known[k] == bin) continue;
    if (!ranges.empty() && ranges.back() == bin) continue;
    ranges.push_back(bin);
    runs.push_back(run);
  }
  keep(known.size());
  binning.ranges = std::move(ranges);
  binning.rangeRuns = std::move(runs);
}

std::string RunConsistency::PairName(std::uint32_t id) const {
  const std::pair<std::string, std::string>& names = thePairs[id]->first;
  return InputError::Quote(names.first + "/" + names.second);
}

std::string RunConsistency::PairList(const PairSet& pairs) const {
  return FirstAndMore(pairs.size(), kNamed,
                      [&](std::size_t i) { return PairName(pairs[i]); });
}

std::string RunConsistency::RangeText(G4double low, G4double high) const {
  return NumberText::Of(low) + "-" + NumberText::Of(high);
}

std::vector<std::string> RunConsistency::Findings(WorkerPool* pool) const {
  std::vector<std::string> lines;
  if (thePairSets.size() > 1) {
    // The pairs most runs have, the earliest such set on a tie.
    const auto common =
        std::max_element(thePairSets.begin(), thePairSets.end(),
                         [](const auto& a, const auto& b) {
                           return a.second.size() < b.second.size() ||
                                  (a.second.size() == b.second.size() &&
                                   a.second.front() > b.second.front());
                         });
    const PairSet& usual = common->first;
    std::vector<std::pair<std::size_t, std::string>> differ;
    std::vector<std::pair<std::size_t, std::string>> foreign;
    for (auto set = thePairSets.begin(); set != thePairSets.end(); ++set) {
      if (set == common) continue;
      PairSet lacks;
      PairSet has;
      std::set_difference(usual.begin(), usual.end(), set->first.begin(),
                          set->first.end(), std::back_inserter(lacks));
      std::set_difference(set->first.begin(), set->first.end(), usual.begin(),
                          usual.end(), std::back_inserter(has));
      const bool sharesNone = lacks.size() == usual.size();
      std::string why;
      if (sharesNone) {
        why = "has " + PairList(has);
      } else {
        if (!lacks.empty()) why = "lacks " + PairList(lacks);
        if (!has.empty())
          why += (why.empty() ? "has " : "; has ") + PairList(has);
      }
      for (const std::size_t run : set->second) {
        (sharesNone ? foreign : differ).emplace_back(run, why);
      }
    }
    const std::string others = " than the other " + Runs(common->second.size());
    if (!differ.empty()) {
      lines.push_back(Runs(differ.size()) +
                      (differ.size() == 1 ? " has" : " have") +
                      " other detector/scorer pairs" + others +
                      " (a scorer a run lacks is merged without that run and "
                      "its events): " +
                      Named(differ, theFiles, kNamed));
    }
    if (!foreign.empty()) {
      lines.push_back(
          Runs(foreign.size()) + (foreign.size() == 1 ? " shares" : " share") +
          " no detector/scorer pair with the other " +
          Runs(common->second.size()) +
          " (another simulation?): " + Named(foreign, theFiles, kNamed));
    }
  }
  if (!theOtherBinning.empty()) {
    lines.push_back(OtherBinningLine());
  }
  if (!theLikelyCopies.empty()) {
    lines.push_back(Runs(theLikelyCopies.size()) +
                    (theLikelyCopies.size() == 1 ? " is a likely copy"
                                                 : " are likely copies") +
                    " of an earlier run (its events, SUM ALL lines and a "
                    "sample of its entries agree to 6 significant digits; "
                    "written again with fewer digits?): " +
                    Named(theLikelyCopies, theFiles, kNamed));
  }
  const ValueAgreement::Odd odd =
      theValues.Found([&](std::uint32_t pair) { return PairName(pair); }, pool);
  if (!odd.runs.empty()) {
    lines.push_back(
        (odd.more ? "at least " : "") + Runs(odd.runs.size()) +
        (odd.runs.size() == 1 && !odd.more ? " disagrees" : " disagree") +
        " with the rest beyond the errors (another geometry, "
        "source or binning?): " +
        Named(odd.runs, theFiles, kNamed));
  }
  return lines;
}

std::string RunConsistency::OtherBinningLine() const {
  // When most runs are flagged they clash with a few early runs, which are
  // then the odd ones: named as binned otherwise than the rest.
  std::vector<bool> flagged(theFiles.size(), false);
  for (const auto& [run, why] : theOtherBinning) flagged[run] = true;
  const std::size_t sound = theFiles.size() - theOtherBinning.size();
  if (theOtherBinning.size() > sound) {
    std::vector<std::size_t> clashes(theFiles.size(), 0);
    for (const std::size_t with : theOtherBinningWith) ++clashes[with];
    std::vector<std::pair<std::size_t, std::string>> odd;
    for (std::size_t run = 0; run < theFiles.size(); ++run) {
      if (!flagged[run] && clashes[run] > 0) {
        odd.emplace_back(run, std::to_string(clashes[run]) +
                                  " later runs' bins overlap its bins");
      }
    }
    if (!odd.empty()) {
      return Runs(odd.size()) + (odd.size() == 1 ? " bins" : " bin") +
             " a scorer otherwise than the other " +
             Runs(theFiles.size() - odd.size()) +
             " (other binning?): " + Named(odd, theFiles, kNamed);
    }
  }
  return Runs(theOtherBinning.size()) +
         (theOtherBinning.size() == 1 ? " bins" : " bin") +
         " a scorer otherwise than an earlier run (other binning?): " +
         Named(theOtherBinning, theFiles, kNamed);
}

void RunConsistency::AddUnchecked(const std::string& state, std::size_t runs) {
  theUncheckedStates.push_back(ShownName(state));
  theUncheckedRuns += runs;
}

void RunConsistency::Report(std::ostream& err, bool strict,
                            WorkerPool* pool) const {
  if (theUncheckedRuns > 0) {
    const std::size_t states = theUncheckedStates.size();
    Diagnostics::Write(
        err,
        "warning: " + Runs(theUncheckedRuns) +
            (states == 1 ? " of merge state " : " of merge states ") +
            FirstAndMore(states, kNamed,
                         [&](std::size_t i) { return theUncheckedStates[i]; }) +
            " checked for copies of their files only: a merge state of "
            "format version 1 kept nothing else of its runs for the "
            "checks across runs");
  }
  const std::vector<std::string> lines = Findings(pool);
  for (const std::string& line : lines) {
    Diagnostics::Write(err, (strict ? "error: " : "warning: ") + line);
  }
  err.flush();
  if (strict && !lines.empty()) throw InconsistentRuns();
}
