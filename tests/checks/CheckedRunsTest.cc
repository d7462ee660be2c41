// The range bins that the checks keep of a merge's runs, as a state carries
// them: each scorer's lists as stretches of one grid, the union of its
// lists, kept so as the runs come; each list comes back from them as it
// was, however the grid grew after it was kept.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "checks/CheckedRuns.hh"
#include "checks/RunSummary.hh"
#include "input/ScoreFileParser.hh"

namespace {

using Range = CheckedRuns::Range;

// Bins of width 0.5 from lo to hi (lo < hi), every step-th left out from
// the one at `skip` on, the bin that starts at 0 given a negative zero
// where negativeZero is true.
std::vector<Range> Bins(int lo, int hi, int step, int skip,
                        bool negativeZero = false) {
  std::vector<Range> bins;
  for (int i = lo; i < hi; ++i) {
    if (step > 0 && i >= skip && (i - skip) % step == 0) continue;
    const double low = i == 0 && negativeZero ? -0.0 : 0.5 * i;
    bins.emplace_back(low, 0.5 * i + 0.5);
  }
  return bins;
}

struct ScorerList {
  std::string scorer;
  std::vector<Range> bins;
};

// One run a list, its only scorer the one named.
CheckedRuns Checks(const std::vector<ScorerList>& lists) {
  CheckedRuns checks;
  for (const ScorerList& list : lists) {
    RunSummary summary;
    summary.scorers.emplace_back().scorer = list.scorer;
    checks.Add(summary, {{&list.bins, RunProfile::RangesKey(list.bins)}});
  }
  return checks;
}

bool SameBits(const std::vector<Range>& a, const std::vector<Range>& b) {
  return a.size() == b.size() &&
         std::memcmp(a.data(), b.data(), a.size() * sizeof(Range)) == 0;
}

struct EncodeCase {
  const char* name;
  std::vector<ScorerList> lists;
};

std::vector<EncodeCase> EncodeCases() {
  return {
      {"one short list", {{"a", Bins(0, 10, 0, 0)}}},
      {"lists that each lack other bins",
       {{"a", Bins(-5000, 15000, 97, -4990)},
        {"a", Bins(-5000, 15000, 89, -4000)},
        {"a", Bins(-5000, 15000, 0, 0)},
        {"a", Bins(-6000, 9000, 13, 2)}}},
      // The cut at the longest list's quarter falls on the bin at 0: the
      // earlier list's -0 is the grid's, whichever slice holds it.
      {"bins equal but for the sign of zero",
       {{"a", Bins(-5000, 14000, 0, 0, true)},
        {"a", Bins(-5000, 15000, 0, 0)},
        {"a", Bins(-100, 100, 0, 0)}}},
      {"two scorers' grids",
       {{"a", Bins(0, 30000, 7, 3)},
        {"b", Bins(-20000, 0, 0, 0)},
        {"a", Bins(5, 29000, 11, 8)},
        {"b", Bins(-20000, -3, 5, -19000)}}},
  };
}

TEST(CheckedRuns, GridsAreTheUnionsOfTheirListsInStretchesAsFewAsCanBe) {
  for (const EncodeCase& c : EncodeCases()) {
    SCOPED_TRACE(c.name);
    const CheckedRuns checks = Checks(c.lists);
    const CheckedRuns::Encoded& encoded = checks.Encode();
    std::map<std::size_t, std::set<Range>> unions;
    for (std::size_t l = 0; l < c.lists.size(); ++l) {
      unions[encoded.gridOf[l]].insert(c.lists[l].bins.begin(),
                                       c.lists[l].bins.end());
      const std::vector<CheckedRuns::Stretch>& stretches = encoded.stretches[l];
      for (std::size_t s = 1; s < stretches.size(); ++s) {
        EXPECT_LT(stretches[s - 1].first + stretches[s - 1].second,
                  stretches[s].first)
            << "list " << l << ": stretches that could be one";
      }
    }
    ASSERT_EQ(encoded.grids.size(), unions.size());
    for (const auto& [g, bins] : unions) {
      // Bit for bit: of bins that compare equal, the earliest list's.
      EXPECT_TRUE(SameBits(encoded.grids[g],
                           std::vector<Range>(bins.begin(), bins.end())))
          << "grid " << g;
    }
  }
}

TEST(CheckedRuns, EachListComesBackFromItsStretches) {
  for (const EncodeCase& c : EncodeCases()) {
    SCOPED_TRACE(c.name);
    const CheckedRuns checks = Checks(c.lists);
    const CheckedRuns::Encoded& encoded = checks.Encode();
    for (std::size_t l = 0; l < c.lists.size(); ++l) {
      std::vector<Range> back;
      ASSERT_TRUE(CheckedRuns::Decode(encoded.grids[encoded.gridOf[l]],
                                      encoded.stretches[l], back));
      // Equal, not always the same bits: a bin that compares equal to an
      // earlier list's comes back as the grid holds it.
      EXPECT_EQ(back, c.lists[l].bins) << "list " << l;
    }
  }
}

TEST(CheckedRuns, GridKeepsTheEarliestListsBinOfThoseThatCompareEqual) {
  const CheckedRuns checks = Checks(EncodeCases()[2].lists);
  const CheckedRuns::Encoded& encoded = checks.Encode();
  ASSERT_EQ(encoded.grids.size(), 1u);
  const std::vector<Range>& grid = encoded.grids[0];
  ASSERT_EQ(grid.size(), 20000u);
  EXPECT_EQ(grid[5000].first, 0.0);
  EXPECT_TRUE(std::signbit(grid[5000].first));
}

TEST(CheckedRuns, StretchesThatDoNotFitTheirGridAreRefused) {
  using Stretches = std::vector<CheckedRuns::Stretch>;
  const struct {
    const char* name;
    Stretches stretches;
    bool fits;
  } cases[] = {
      {"none", {}, true},
      {"the whole grid", {{0, 10}}, true},
      {"apart, in order", {{0, 2}, {3, 4}, {9, 1}}, true},
      {"touching", {{0, 2}, {2, 3}}, true},
      {"empty", {{0, 2}, {4, 0}}, false},
      {"overlapping", {{0, 3}, {2, 2}}, false},
      {"out of order", {{5, 2}, {0, 2}}, false},
      {"past the end", {{8, 3}}, false},
      {"starting past the end", {{11, 1}}, false},
      {"so long it wraps", {{2, ~std::size_t(0)}}, false},
  };
  const std::vector<Range> grid = Bins(0, 10, 0, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckedRuns::Fits(grid.size(), c.stretches), c.fits);
    std::vector<Range> list;
    EXPECT_EQ(CheckedRuns::Decode(grid, c.stretches, list), c.fits);
  }
}

using Indices = std::vector<int>;  // bin k is k/4 to (k+1)/4
// A run: for each scorer name, its bins; the scorer "cells" lists cells
// k, which are no range bins.
using RunIndices = std::vector<std::pair<std::string, Indices>>;

ParsedRun Parsed(const RunIndices& scorers) {
  std::string text = "  Number of events processed : 100\n";
  for (const auto& [name, bins] : scorers) {
    text += " MultiFunctionalDet: det\n PrimitiveScorer: " + name +
            "\n Number of entries= " + std::to_string(bins.size()) + "\n";
    for (const int k : bins) {
      char line[96];
      if (name == "cells") {
        std::snprintf(line, sizeof line, " index: %d = %d +-(REL) 0.1\n", k,
                      1 + k);
      } else {
        std::snprintf(line, sizeof line, " index: %g-%g = %d +-(REL) 0.1\n",
                      0.25 * k, 0.25 * (k + 1), 1 + k);
      }
      text += line;
    }
    text += " SUM ALL = 7 +- 0.5\n";
  }
  return ScoreFileParser::Parse("run", text);
}

void Add(CheckedRuns& checks, const RunIndices& scorers) {
  const ParsedRun run = Parsed(scorers);
  checks.Add(RunSummary::Of(run), RunConsistency::BinsOf(run.profile));
}

std::vector<Range> RangesOf(const Indices& bins) {
  std::set<Range> sorted;
  for (const int k : bins) sorted.emplace(0.25 * k, 0.25 * (k + 1));
  return {sorted.begin(), sorted.end()};
}

// What must hold of the runs kept, whatever they were: each run's lists
// are its bins; each grid is sorted and the union of its lists, each
// list's stretches as few as can be; no list is kept twice.
void ExpectKept(const CheckedRuns& checks,
                const std::vector<RunIndices>& runs) {
  const CheckedRuns::Encoded& encoded = checks.Encode();
  ASSERT_EQ(checks.Runs().size(), runs.size());
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const CheckedRuns::Run& run = checks.Runs()[r];
    ASSERT_EQ(run.lists.size(), runs[r].size());
    std::vector<std::vector<Range>> lists;
    const RunConsistency::RunBins bins = checks.BinsOf(run, lists);
    for (std::size_t b = 0; b < runs[r].size(); ++b) {
      const std::vector<Range> expected = runs[r][b].first == "cells"
                                              ? std::vector<Range>()
                                              : RangesOf(runs[r][b].second);
      if (expected.empty()) {
        EXPECT_EQ(run.lists[b], -1);
        continue;
      }
      ASSERT_GE(run.lists[b], 0);
      EXPECT_EQ(checks.List(static_cast<std::size_t>(run.lists[b])), expected)
          << "run " << r << " scorer " << b;
      ASSERT_NE(bins[b].ranges, nullptr);
      EXPECT_EQ(*bins[b].ranges, expected);
      EXPECT_EQ(bins[b].key, RunProfile::RangesKey(expected));
    }
  }
  std::vector<std::set<Range>> unions(encoded.grids.size());
  std::set<std::vector<Range>> distinct;
  for (std::size_t l = 0; l < encoded.stretches.size(); ++l) {
    const std::vector<Range> list = checks.List(l);
    unions[encoded.gridOf[l]].insert(list.begin(), list.end());
    EXPECT_TRUE(distinct.insert(list).second) << "list " << l << " twice";
    const std::vector<CheckedRuns::Stretch>& stretches = encoded.stretches[l];
    for (std::size_t s = 1; s < stretches.size(); ++s) {
      EXPECT_LT(stretches[s - 1].first + stretches[s - 1].second,
                stretches[s].first)
          << "list " << l << ": stretches that could be one";
    }
  }
  for (std::size_t g = 0; g < encoded.grids.size(); ++g) {
    EXPECT_EQ(encoded.grids[g],
              std::vector<Range>(unions[g].begin(), unions[g].end()))
        << "grid " << g;
  }
}

// Runs of a spectrum of 200 bins, each lacking and adding some, as sparse
// scorers write them.
std::vector<RunIndices> Sparse() {
  std::vector<RunIndices> runs;
  unsigned state = 7;
  for (int r = 0; r < 30; ++r) {
    Indices bins;
    for (int k = 0; k < 200 + 3 * r; ++k) {
      state = state * 1103515245u + 12345u;
      if ((state >> 16) % 10 != 0) bins.push_back(k);
    }
    runs.push_back({{"e", bins}, {"cells", {0, 1, 2}}});
  }
  return runs;
}

struct Case {
  const char* name;
  std::vector<RunIndices> runs;
  std::size_t grids;
  std::size_t lists;
};

TEST(CheckedRuns, KeepsEachRunsBinsAsStretchesOfOneGridPerScorer) {
  const std::vector<Case> cases = {
      {"the same bins twice", {{{"e", {0, 1, 2}}}, {{"e", {2, 1, 0}}}}, 1, 1},
      {"a run lacking bins", {{{"e", {0, 1, 2, 3}}}, {{"e", {0, 3}}}}, 1, 2},
      {"bins between a kept list's",
       {{{"e", {0, 2, 4}}}, {{"e", {1, 3}}}, {{"e", {0, 2, 4}}}},
       1,
       2},
      {"bins before and after",
       {{{"e", {5, 6, 7}}}, {{"e", {1, 2, 6, 9, 10}}}, {{"e", {0, 11}}}},
       1,
       3},
      {"two scorers of one binning",
       {{{"e", {0, 1}}, {"f", {0, 1}}}, {{"f", {0, 1, 2}}}},
       2,
       2},
      {"two scorers binned otherwise",
       {{{"e", {0, 1}}, {"f", {8, 9}}}, {{"e", {1, 2}}, {"f", {7}}}},
       2,
       4},
      {"a scorer without range bins", {{{"e", {0}}, {"cells", {0, 1}}}}, 1, 1},
      {"sparse runs", Sparse(), 1, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckedRuns checks;
    for (const RunIndices& run : c.runs) Add(checks, run);
    ExpectKept(checks, c.runs);
    EXPECT_EQ(checks.Encode().grids.size(), c.grids);
    EXPECT_EQ(checks.Encode().stretches.size(), c.lists);
    // Appended run by run elsewhere, the runs are kept alike.
    CheckedRuns again;
    again.Append(checks);
    ExpectKept(again, c.runs);
    EXPECT_EQ(again.Encode().grids, checks.Encode().grids);
    EXPECT_EQ(again.Encode().gridOf, checks.Encode().gridOf);
    EXPECT_EQ(again.Encode().stretches, checks.Encode().stretches);
  }
}

TEST(CheckedRuns, BreaksAKeptListsStretchesWhereNewBinsComeBetween) {
  CheckedRuns checks;
  Add(checks, {{"e", {0, 1, 2, 4, 5}}});
  Add(checks, {{"e", {3, 6}}});
  Add(checks, {{"e", {1, 2, 7}}});
  const CheckedRuns::Encoded& encoded = checks.Encode();
  ASSERT_EQ(encoded.grids.size(), 1u);
  EXPECT_EQ(encoded.grids[0], RangesOf({0, 1, 2, 3, 4, 5, 6, 7}));
  using Stretches = std::vector<CheckedRuns::Stretch>;
  EXPECT_EQ(encoded.stretches,
            (std::vector<Stretches>{
                {{0, 3}, {4, 2}}, {{3, 1}, {6, 1}}, {{1, 2}, {7, 1}}}));
}

TEST(CheckedRuns, KnowsAListReadBackByTheHashOfItsBins) {
  using Stretches = std::vector<CheckedRuns::Stretch>;
  const std::vector<Range> grid = RangesOf({0, 1, 2, 3, 4, 5});
  for (const Stretches& stretches :
       {Stretches{{0, 6}}, Stretches{{0, 2}, {3, 1}, {5, 1}},
        Stretches{{4, 2}}}) {
    CheckedRuns checks;
    checks.AddGrid(grid);
    checks.AddList(0, stretches, CheckedRuns::KeyOf(grid, stretches));
    CheckedRuns::Run run;
    run.lists = {0};
    std::vector<std::vector<Range>> lists;
    const RunConsistency::RunBins bins = checks.BinsOf(run, lists);
    ASSERT_EQ(bins.size(), 1u);
    std::vector<Range> decoded;
    ASSERT_TRUE(CheckedRuns::Decode(grid, stretches, decoded));
    EXPECT_EQ(*bins[0].ranges, decoded);
    EXPECT_EQ(bins[0].key, RunProfile::RangesKey(decoded));
  }
}

}  // namespace
