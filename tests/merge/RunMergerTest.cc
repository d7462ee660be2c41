// Merging runs keeps only what the merged result lists, and freeing the
// rest changes nothing in the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "FileData.hh"
#include "ScorerData.hh"
#include "input/ScoreFileParser.hh"
#include "merge/RunMerger.hh"
#include "records/RunBuilder.hh"
#include "system/WorkerPool.hh"

namespace {

// A run with the scorers dose and flux, each with the given index lines.
std::string RunText(const std::string& events, const std::vector<int>& dose,
                    const std::vector<int>& flux) {
  std::string text = "  Number of events processed : " + events + "\n";
  const auto block = [&text](const std::string& name,
                             const std::vector<int>& indices) {
    text += " MultiFunctionalDet: det\n PrimitiveScorer: " + name +
            "\n Number of entries= " + std::to_string(indices.size()) + "\n";
    for (const int index : indices) {
      text += " index: " + std::to_string(index) + " = " +
              std::to_string(index + 1) + " +-(REL) 0.1\n";
    }
    text += " SUM ALL = 3 +- 0.3\n";
  };
  if (!dose.empty()) block("dose", dose);
  if (!flux.empty()) block("flux", flux);
  return text;
}

RunRecords Build(const std::string& text) {
  return RunBuilder::Build(ScoreFileParser::Parse("run", text));
}

class RunMergerTest : public ::testing::Test {
 protected:
  void SetUp() override { ScorerData::theNEventsSum.clear(); }
  void TearDown() override { ScorerData::theNEventsSum.clear(); }
};

TEST_F(RunMergerTest, KeepsOnlyTheRecordsTheMergedResultAdopts) {
  RunMerger merger;
  merger.Add(Build(RunText("10", {0, 1}, {0})));
  // Scorers dose and flux; entries 0, 1, SUM ALL and 0, SUM ALL.
  EXPECT_EQ(merger.Records().ScorerCount(), 2u);
  EXPECT_EQ(merger.Records().EntryCount(), 5u);

  for (int i = 0; i < 3; ++i) merger.Add(Build(RunText("10", {0, 1}, {0})));
  EXPECT_EQ(merger.Records().ScorerCount(), 2u);
  EXPECT_EQ(merger.Records().EntryCount(), 5u);

  merger.Add(Build(RunText("10", {0, 1, 7}, {0})));  // index 7 is adopted
  EXPECT_EQ(merger.Records().ScorerCount(), 2u);
  EXPECT_EQ(merger.Records().EntryCount(), 6u);

  merger.Add(Build(RunText("10", {0, 1, 7}, {0})));  // and then summed into
  EXPECT_EQ(merger.Records().EntryCount(), 6u);
}

TEST_F(RunMergerTest, KeepsAScorerTheFirstRunLacksWithItsEntries) {
  RunMerger merger;
  merger.Add(Build(RunText("10", {0}, {})));
  merger.Add(Build(RunText("10", {0}, {4, 5})));  // flux is taken over whole
  EXPECT_EQ(merger.Records().ScorerCount(), 2u);
  EXPECT_EQ(merger.Records().EntryCount(), 5u);
  merger.Add(Build(RunText("10", {0}, {4, 5, 6})));  // and merged into
  EXPECT_EQ(merger.Records().ScorerCount(), 2u);
  EXPECT_EQ(merger.Records().EntryCount(), 6u);
}

TEST_F(RunMergerTest, ReportIsThatOfAMergeThatFreesNothing) {
  const std::vector<std::string> runs = {
      RunText("1000", {0, 1}, {}), RunText("3000", {0, 2}, {4}),
      RunText("2000", {1, 2, 3}, {4, 5}), RunText("500", {3}, {5, 6})};

  RunMerger merger;
  for (const std::string& run : runs) merger.Add(Build(run));
  std::ostringstream freed;
  merger.Result().Print(freed);

  ScorerData::theNEventsSum.clear();
  std::vector<RunRecords> all;
  for (const std::string& run : runs) all.push_back(Build(run));
  for (std::size_t i = 1; i < all.size(); ++i) all[0].File() += all[i].File();
  std::ostringstream kept;
  all[0].File().Print(kept);

  EXPECT_EQ(freed.str(), kept.str());
  EXPECT_NE(freed.str().find(" index: 6  = "), std::string::npos);
}

// A block of the given entry lines and SUM ALL line.
std::string Block(const std::string& scorer, const std::string& lines,
                  const std::string& sumAll) {
  return " MultiFunctionalDet: det\n PrimitiveScorer: " + scorer +
         "\n Number of entries= " +
         std::to_string(std::count(lines.begin(), lines.end(), '\n')) + "\n" +
         lines + " SUM ALL = " + sumAll + "\n";
}

TEST_F(RunMergerTest, AnEntryOfZeroAddsNothingToThePropagatedError) {
  // Runs of 100 events. The extras of the dose entry at a position after
  // the merge: the runs that had it, and the sum of (100 e)^2 over them,
  // e the value times the relative error, but 0 for a value of 0 whatever
  // the relative error (NaN and infinite ones too).
  const std::string events = "  Number of events processed : 100\n";
  const auto run = [&events](const std::string& blocks) {
    return events + blocks;
  };
  const std::string scored = " index: 0 = 2 +-(REL) 0.1\n";
  const struct {
    const char* name;
    std::vector<std::string> runs;
    std::size_t position;
    std::int64_t runsWithEntry;
    long double errorTotSq;
  } cases[] = {
      {"the first run's zero at NaN",
       {run(Block("dose", " index: 0 = 0 +-(REL) nan\n", "1 +- 0.1")),
        run(Block("dose", scored, "2 +- 0.1"))},
       0,
       2,
       20.0L * 20},
      {"a later run's zero at inf",
       {run(Block("dose", scored, "1 +- 0.1")),
        run(Block("dose", " index: 0 = 0 +-(REL) inf\n", "2 +- 0.1"))},
       0,
       2,
       20.0L * 20},
      // Index 1 comes after the first run's SUM ALL line.
      {"a zero a later run brings",
       {run(Block("dose", scored, "1 +- 0.1")),
        run(Block("dose", scored + " index: 1 = 0 +-(REL) nan\n", "2 +- 0.1"))},
       2,
       1,
       0},
      {"a scorer a later run brings",
       {run(Block("flux", scored, "1 +- 0.1")),
        run(Block("dose", " index: 0 = 0 +-(REL) nan\n", "2 +- 0.1"))},
       0,
       1,
       0},
      // A SUM ALL line's error is written as it is, not relative to it.
      {"a SUM ALL of 0",
       {run(Block("dose", scored, "0 +- 0.5")),
        run(Block("dose", scored, "0 +- nan"))},
       1,
       2,
       std::numeric_limits<long double>::quiet_NaN()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScorerData::theNEventsSum.clear();
    RunMerger merger;
    for (const std::string& text : c.runs) merger.Add(Build(text));
    const ScorerData* dose = nullptr;
    for (const ScorerData* scorer : merger.Result().theScorerDataList) {
      if (scorer->thePSName == "dose") dose = scorer;
    }
    ASSERT_NE(dose, nullptr);
    const std::vector<EntryExtras>* extras = merger.Extras().Of(*dose);
    ASSERT_NE(extras, nullptr);
    ASSERT_LT(c.position, extras->size());
    const EntryExtras& extra = (*extras)[c.position];
    EXPECT_EQ(extra.theRuns, c.runsWithEntry);
    if (std::isnan(c.errorTotSq)) {
      EXPECT_TRUE(std::isnan(extra.theErrorTotSq));
    } else {
      EXPECT_NEAR(static_cast<double>(extra.theErrorTotSq),
                  static_cast<double>(c.errorTotSq),
                  1e-12 * static_cast<double>(c.errorTotSq));
    }
  }
}

TEST_F(RunMergerTest, AnEntryThatHoldsMoreThanItsLineKeepsItsError) {
  // Built as records directly, as a reader refuses a block that lists a
  // bin twice: the second run lists bin 7 at 1 and at -1; the first is
  // adopted and the second added into it, which leaves it 0 although its
  // own line was 1 +- 10%. Both lines' errors count: 2 (100 * 0.1)^2.
  const auto run = [](const std::vector<std::pair<const char*, double>>& bins) {
    RunRecords records;
    ScorerData* scorer = records.NewScorer({"MultiFunctionalDet:", "det"});
    scorer->SetPSName("dose");
    scorer->SetNEvents(100);
    records.File().AddScorerData(scorer);
    for (const auto& [index, value] : bins) {
      scorer->AddScoreData(records.NewEntry(index, value, 0.1, false), true);
    }
    scorer->SetNEntries(static_cast<G4double>(bins.size()) - 1);
    return records;
  };
  RunMerger merger;
  merger.Add(run({{"0", 1}, {"1", 1}}));
  merger.Add(run({{"0", 1}, {"7", 1}, {"7", -1}}));
  const std::vector<EntryExtras>* extras =
      merger.Extras().Of(*merger.Result().theScorerDataList.at(0));
  ASSERT_NE(extras, nullptr);
  ASSERT_EQ(extras->size(), 3u);
  EXPECT_EQ((*extras)[2].theRuns, 2);
  EXPECT_NEAR(static_cast<double>((*extras)[2].theErrorTotSq), 200, 1e-9);
}

// One scorer of bins 0 to bins - 1, then the bin repeated unless it is -1,
// built as records directly: a reader refuses a block that lists a bin
// twice, the library adds both into the entry the first went to.
// With more scorers, each of those after the first lists one bin more
// than the one before, none twice.
RunRecords Grid(int run, int bins, int repeated, int scorers = 1) {
  RunRecords records;
  for (int s = 0; s < scorers; ++s) {
    ScorerData* scorer = records.NewScorer({"MultiFunctionalDet:", "det"});
    scorer->SetPSName("dose" + std::to_string(s));
    scorer->SetNEvents(100 + run);
    records.File().AddScorerData(scorer);
    const auto add = [&](int bin) {
      scorer->AddScoreData(
          records.NewEntry(std::to_string(bin), 1 + bin % 5 + run + s,
                           0.01 * (1 + (bin + run) % 7), false),
          true);
    };
    for (int bin = 0; bin < bins + s; ++bin) add(bin);
    if (repeated >= 0 && s == 0) add(repeated);
    // The library counts the entries it merges as these and one more, as
    // though the last were a SUM ALL line.
    scorer->SetNEntries(static_cast<G4double>(scorer->theScoreDataList.size()) -
                        1);
  }
  return records;
}

TEST_F(RunMergerTest, ExtrasOnThreadsAreThoseOfOneThread) {
  // Large enough to be spread over the threads, and so large that the
  // entries are added in ranges where each goes to an entry of its own.
  // The second run adopts bins n to n + 999 and lists n + 500 twice; the
  // third lists 7 twice; the fourth lists each bin once.
  for (const int n : {20000, 140000}) {
    SCOPED_TRACE(n);
    ScorerData::theNEventsSum.clear();
    const int bins[] = {n, n + 1000, n + 1000, n + 1000};
    const int repeated[] = {-1, n + 500, 7, -1};
    WorkerPool pool(4);
    RunMerger alone;
    RunMerger threaded(&pool);
    for (int run = 0; run < 4; ++run) {
      alone.Add(Grid(run, bins[run], repeated[run]));
      threaded.Add(Grid(run, bins[run], repeated[run]));
    }
    const ScorerData& one = *alone.Result().theScorerDataList.at(0);
    const ScorerData& many = *threaded.Result().theScorerDataList.at(0);
    const std::vector<EntryExtras>* expected = alone.Extras().Of(one);
    const std::vector<EntryExtras>* extras = threaded.Extras().Of(many);
    ASSERT_NE(expected, nullptr);
    ASSERT_NE(extras, nullptr);
    ASSERT_EQ(extras->size(), static_cast<std::size_t>(n + 1000));
    ASSERT_EQ(expected->size(), extras->size());
    for (std::size_t i = 0; i < extras->size(); ++i) {
      ASSERT_EQ((*extras)[i].theRuns, (*expected)[i].theRuns) << i;
      ASSERT_EQ((*extras)[i].theErrorTotSq, (*expected)[i].theErrorTotSq) << i;
    }
    // Bin 7 once in the first, second and fourth runs and twice in the
    // third; n + 500 twice in the second and once in the third and fourth.
    EXPECT_EQ((*extras)[0].theRuns, 4);
    EXPECT_EQ((*extras)[7].theRuns, 5);
    EXPECT_EQ((*extras)[n + 500].theRuns, 4);
    EXPECT_EQ((*extras)[n + 999].theRuns, 3);
  }
}

TEST_F(RunMergerTest, ExtrasOfEveryScorerOfARunAddedAtOnceAreThoseOfOne) {
  // Three scorers merged on the pool, their extras added in one batch:
  // the first's second run lists a bin twice and is added as a merge of
  // its own, the others each bin once.
  ScorerData::theNEventsSum.clear();
  const int n = 20000;
  const int bins[] = {n, n + 1000, n + 1000};
  const int repeated[] = {-1, n + 500, -1};
  WorkerPool pool(4);
  RunMerger alone;
  RunMerger threaded(&pool);
  for (int run = 0; run < 3; ++run) {
    alone.Add(Grid(run, bins[run], repeated[run], 3));
    threaded.Add(Grid(run, bins[run], repeated[run], 3));
  }
  ASSERT_EQ(threaded.Result().theScorerDataList.size(), 3u);
  for (std::size_t s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    const std::vector<EntryExtras>* expected =
        alone.Extras().Of(*alone.Result().theScorerDataList.at(s));
    const std::vector<EntryExtras>* extras =
        threaded.Extras().Of(*threaded.Result().theScorerDataList.at(s));
    ASSERT_NE(expected, nullptr);
    ASSERT_NE(extras, nullptr);
    ASSERT_EQ(extras->size(), static_cast<std::size_t>(n + 1000) + s);
    ASSERT_EQ(expected->size(), extras->size());
    for (std::size_t i = 0; i < extras->size(); ++i) {
      ASSERT_EQ((*extras)[i].theRuns, (*expected)[i].theRuns) << i;
      ASSERT_EQ((*extras)[i].theErrorTotSq, (*expected)[i].theErrorTotSq) << i;
    }
    EXPECT_EQ((*extras)[0].theRuns, 3);
    EXPECT_EQ((*extras)[n].theRuns, s == 0 ? 2 : 3);
    EXPECT_EQ((*extras)[n + 500].theRuns, s == 0 ? 3 : 2);
  }
}

// One scorer of the bins given, in their order, each of value 1 + bin % 5
// + run: a run may list a bin twice (the library adds both into the entry
// the first went to) or list its bins in any order.
RunRecords Listed(int run, const std::vector<int>& bins) {
  RunRecords records;
  ScorerData* scorer = records.NewScorer({"MultiFunctionalDet:", "det"});
  scorer->SetPSName("dose");
  scorer->SetNEvents(100 + run);
  records.File().AddScorerData(scorer);
  for (const int bin : bins) {
    scorer->AddScoreData(
        records.NewEntry(std::to_string(bin), 1 + bin % 5 + run,
                         0.01 * (1 + (bin + run) % 7), false),
        true);
  }
  scorer->SetNEntries(static_cast<G4double>(bins.size()) - 1);
  return records;
}

TEST_F(RunMergerTest, CheckpointsOnThreadsAreThoseOfOneThread) {
  // Large enough to be spread over the threads. Run by run, the merge's
  // entries go to positions: in order; new bins first, each to a
  // position of its own but not in order; one bin twice; in reverse
  // order, each to its own. Then 13 runs more in order, so that the
  // groups merge in pairs.
  const int n = 20000;
  std::vector<std::vector<int>> runs(4);
  for (int bin = 0; bin < n; ++bin) runs[0].push_back(bin);
  for (int bin = n; bin < n + 1000; ++bin) runs[1].push_back(bin);
  runs[1].insert(runs[1].end(), runs[0].begin(), runs[0].end());
  for (int bin = 0; bin < n + 1000; ++bin) runs[2].push_back(bin);
  runs[2].push_back(7);
  runs[3].assign(runs[2].rbegin() + 1, runs[2].rend());
  for (int more = 0; more < 13; ++more) runs.push_back(runs[2]);
  runs.back().pop_back();
  WorkerPool pool(4);
  RunMerger alone;
  RunMerger threaded(&pool);
  alone.KeepCheckpoints();
  threaded.KeepCheckpoints();
  for (std::size_t run = 0; run < runs.size(); ++run) {
    alone.Add(Listed(static_cast<int>(run), runs[run]));
    threaded.Add(Listed(static_cast<int>(run), runs[run]));
  }
  const ScorerCheckpoints* expected =
      alone.Checkpoints()->Of(*alone.Result().theScorerDataList.at(0));
  const ScorerCheckpoints* checkpoints =
      threaded.Checkpoints()->Of(*threaded.Result().theScorerDataList.at(0));
  ASSERT_NE(expected, nullptr);
  ASSERT_NE(checkpoints, nullptr);
  // 17 runs: groups of 2, the last of one.
  ASSERT_EQ(checkpoints->Groups(), 9u);
  ASSERT_EQ(checkpoints->Capacity(), 2u);
  ASSERT_EQ(checkpoints->Entries(), static_cast<std::size_t>(n + 1000));
  ASSERT_EQ(expected->Groups(), checkpoints->Groups());
  ASSERT_EQ(expected->Entries(), checkpoints->Entries());
  for (std::size_t g = 0; g < checkpoints->Groups(); ++g) {
    EXPECT_EQ(checkpoints->EventsOf(g), expected->EventsOf(g));
    for (std::size_t i = 0; i < checkpoints->Entries(); ++i) {
      ASSERT_EQ(checkpoints->Of(i, g).total, expected->Of(i, g).total)
          << g << " " << i;
      ASSERT_EQ(checkpoints->Of(i, g).errorSq, expected->Of(i, g).errorSq)
          << g << " " << i;
    }
  }
  // Bin n (position n) in runs 1 to 16 but not 0: group 0 holds runs 0
  // and 1, each run adding its events times the bin's value.
  const double total = 101.0 * (1 + n % 5 + 1);
  EXPECT_EQ(checkpoints->Of(n, 0).total, total);
  // Bin 7 twice in run 2: both in group 1, with run 3's once.
  EXPECT_EQ(checkpoints->Of(7, 1).total,
            2 * 102.0 * (1 + 7 % 5 + 2) + 103.0 * (1 + 7 % 5 + 3));
}

}  // namespace
