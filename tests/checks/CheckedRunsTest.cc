// The range bins that the checks keep of a merge's runs, as a state carries
// them: each scorer's lists as stretches of one grid, the union of its
// lists. Made on many threads, the grids and stretches are those made on
// one, bit for bit, and each list comes back from them as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "checks/CheckedRuns.hh"
#include "system/WorkerPool.hh"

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
  for (std::size_t l = 0; l < lists.size(); ++l) {
    checks.AddList(lists[l].bins);
    RunSummary summary;
    summary.scorers.emplace_back().scorer = lists[l].scorer;
    checks.AddRun({summary, {static_cast<std::int64_t>(l)}});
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

TEST(CheckedRuns, GridsAndStretchesMadeOnManyThreadsAreThoseOfOne) {
  for (const EncodeCase& c : EncodeCases()) {
    SCOPED_TRACE(c.name);
    const CheckedRuns checks = Checks(c.lists);
    const CheckedRuns::Encoded one = checks.Encode();
    for (const unsigned threads : {2u, 4u, 7u}) {
      WorkerPool pool(threads);
      const CheckedRuns::Encoded many = checks.Encode(&pool);
      ASSERT_EQ(many.grids.size(), one.grids.size());
      for (std::size_t g = 0; g < one.grids.size(); ++g) {
        EXPECT_TRUE(SameBits(many.grids[g], one.grids[g])) << "grid " << g;
      }
      EXPECT_EQ(many.gridOf, one.gridOf);
      EXPECT_EQ(many.stretches, one.stretches);
    }
  }
}

TEST(CheckedRuns, EachListComesBackFromItsStretches) {
  WorkerPool pool(4);
  for (const EncodeCase& c : EncodeCases()) {
    SCOPED_TRACE(c.name);
    const CheckedRuns checks = Checks(c.lists);
    const CheckedRuns::Encoded encoded = checks.Encode(&pool);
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
  WorkerPool pool(4);
  const CheckedRuns checks = Checks(EncodeCases()[2].lists);
  const CheckedRuns::Encoded encoded = checks.Encode(&pool);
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

}  // namespace
