// The file merge spread over a pool gives the plain merge's records and
// tells of the same scorer merges with the same targets: large scorers
// looked up in ranges on the threads, with bins the result lacks (adopted
// in order, a later run's copy of one then added into it) and bins a run
// lacks, a run that lists a bin twice (its accumulation not spread), and a
// result readied ahead of each merge.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "EntryTargets.hh"
#include "FileMerge.hh"
#include "TestSupport.hh"
#include "merge/ParallelMerge.hh"
#include "system/WorkerPool.hh"

namespace {

struct Case {
  const char* name;
  bool binTwice;  // the second run lists one bin twice
  bool prepare;   // the result readied before each merge
};

// One scorer merge as told: the scorers' names and the targets.
using Told = std::vector<
    std::pair<std::string, std::vector<std::pair<std::size_t, bool>>>>;

class ParallelMergeTest : public LibraryTest {
 protected:
  // Four runs of a large dose scorer and a smaller flux one, each leaving
  // out bins at random; run 3 adds bins none had.
  std::vector<FileData*> Runs(const Case& c) {
    std::mt19937 rng(5);
    std::vector<FileData*> runs;
    for (int r = 0; r < 4; ++r) {
      const auto lines = [&](int bins, int extra) {
        std::vector<std::string> text;
        std::string seven;
        for (int b = 0; b < bins + extra; ++b) {
          if (b >= bins && r != 3) break;
          if (b != 7 && rng() % 50 == 0) continue;
          const std::string line = " index: " + std::to_string(b) + " = " +
                                   std::to_string(1 + rng() % 1000 / 7.0) +
                                   " +-(REL) " +
                                   std::to_string((rng() % 100) / 300.0);
          text.push_back(line);
          if (b == 7) seven = line;
        }
        // Listed again at the end, in another range of the merge's.
        if (c.binTwice && r == 1) text.push_back(seven);
        text.push_back("SUM ALL = 4 +- 0.5");
        return text;
      };
      runs.push_back(
          MakeFile({MakeScorer("phantom", "dose", 1000 + r, lines(12000, 300)),
                    MakeScorer("phantom", "flux", 1000 + r, lines(9000, 0))}));
    }
    return runs;
  }

  // Merges the runs into the first, plainly or on the pool.
  Told MergeAll(const Case& c, WorkerPool* pool) {
    const std::vector<FileData*> runs = Runs(c);
    theHeld = runs[0]->theScorerDataList[0]->theScoreDataList.size();
    const ParallelMerge merge(pool);
    Told told;
    const FileMerge::ScorerMerged tell = [&told](const ScorerData& into,
                                                 const ScorerData& from,
                                                 const EntryTargets& targets) {
      told.emplace_back(into.GetPSName() + "<" + from.GetPSName(),
                        std::vector<std::pair<std::size_t, bool>>());
      for (std::size_t i = 0; i < targets.Size(); ++i) {
        told.back().second.emplace_back(targets.Position(i),
                                        targets.IsAdopted(i));
      }
    };
    for (std::size_t r = 1; r < runs.size(); ++r) {
      if (pool == nullptr) {
        FileMerge::Merge(*runs[0], *runs[r], tell);
        continue;
      }
      if (c.prepare) merge.Prepare(*runs[0]);
      merge.Merge(*runs[0], *runs[r], tell);
    }
    theResult = runs[0];
    return told;
  }

  FileData* theResult = nullptr;
  std::size_t theHeld = 0;  // the first run's dose entries
};

TEST_F(ParallelMergeTest, GivesThePlainMergesRecordsAndTargets) {
  const std::vector<Case> cases = {{"bins adopted and missing", false, false},
                                   {"a bin listed twice", true, false},
                                   {"the result readied ahead", false, true}};
  WorkerPool pool(4);
  for (const Case& c : cases) {
    const Told plainTold = MergeAll(c, nullptr);
    const FileData& plain = *theResult;
    const Told parallelTold = MergeAll(c, &pool);
    const FileData& parallel = *theResult;
    ASSERT_EQ(plainTold.size(), 6u) << c.name;
    EXPECT_TRUE(parallelTold == plainTold) << c.name;
    ASSERT_EQ(parallel.theScorerDataList.size(), 2u) << c.name;
    for (std::size_t s = 0; s < 2; ++s) {
      const ScorerData& a = *plain.theScorerDataList[s];
      const ScorerData& b = *parallel.theScorerDataList[s];
      EXPECT_EQ(a.GetNEntries(), b.GetNEntries()) << c.name;
      EXPECT_EQ(a.GetNFiles(), b.GetNFiles()) << c.name;
      ASSERT_EQ(a.theScoreDataList.size(), b.theScoreDataList.size()) << c.name;
      for (std::size_t j = 0; j < a.theScoreDataList.size(); ++j) {
        const ScoreData& x = *a.theScoreDataList[j];
        const ScoreData& y = *b.theScoreDataList[j];
        ASSERT_EQ(x.theIndex, y.theIndex) << c.name << " " << j;
        ASSERT_EQ(x.theNFiles, y.theNFiles) << c.name << " " << j;
        ASSERT_EQ(x.theScoreTot, y.theScoreTot) << c.name << " " << j;
        ASSERT_EQ(x.theScore, y.theScore) << c.name << " " << j;
        ASSERT_EQ(x.theScoreSq, y.theScoreSq) << c.name << " " << j;
        ASSERT_EQ(x.theScoreDivideError, y.theScoreDivideError)
            << c.name << " " << j;
        ASSERT_EQ(x.theInvErrorExp2, y.theInvErrorExp2) << c.name << " " << j;
      }
    }
    // The cases reach what they are for: adopted bins, one of them then
    // added into by a later run, and bin 7 of run 1 added twice.
    const auto& dose = plainTold[0].second;   // run 1 into the result
    const auto& later = plainTold[2].second;  // run 2
    std::size_t adopted = 0;
    for (const auto& [position, isAdopted] : dose) adopted += isAdopted;
    EXPECT_GT(adopted, 100u) << c.name;
    bool intoAdopted = false;
    for (const auto& [position, isAdopted] : later) {
      intoAdopted |= !isAdopted && position >= theHeld;
    }
    EXPECT_TRUE(intoAdopted) << c.name;
    const ScorerData& doseResult = *plain.theScorerDataList[0];
    std::size_t seven = 0;
    while (doseResult.theScoreDataList[seven]->theIndex != "7") ++seven;
    EXPECT_EQ(doseResult.theScoreDataList[seven]->theNFiles, c.binTwice ? 5 : 4)
        << c.name;
  }
}

// The caller's work beside the accumulation: told of the merges before any
// of their sums are added, then given each distinct merge's entries once,
// in ranges, and those of no other merge.
TEST_F(ParallelMergeTest, WorkBesideCoversEachDistinctMergeOnceBeforeItsSums) {
  WorkerPool pool(4);
  for (const bool binTwice : {false, true}) {
    SCOPED_TRACE(binTwice);
    const std::vector<FileData*> runs = Runs({"", binTwice, false});
    const ParallelMerge merge(&pool);
    // The runs of the entries the result held before the merge.
    std::vector<std::size_t> held;
    for (const ScorerData* scorer : runs[0]->theScorerDataList) {
      held.push_back(scorer->theScoreDataList.size());
    }
    const auto files = [&](std::size_t s) {
      long files = 0;
      const ScorerData& scorer = *runs[0]->theScorerDataList[s];
      for (std::size_t i = 0; i < held[s]; ++i) {
        files += scorer.theScoreDataList[i]->theNFiles;
      }
      return files;
    };
    const std::vector<long> before = {files(0), files(1)};
    // As told, before the merge's targets are gone with it.
    std::vector<ParallelMerge::Merged> ready;
    std::vector<std::size_t> sizes;
    std::vector<long> atReady;
    std::mutex mutex;
    std::map<std::size_t, std::vector<std::pair<std::size_t, std::size_t>>>
        ranges;
    const ParallelMerge::Beside beside{
        [&](const std::vector<ParallelMerge::Merged>& merges) {
          ready = merges;
          for (const auto& merged : merges) {
            sizes.push_back(merged.targets->Size());
          }
          atReady = {files(0), files(1)};
          return std::vector<bool>(merges.size(), true);
        },
        [&](std::size_t m, std::size_t begin, std::size_t end) {
          const std::lock_guard<std::mutex> lock(mutex);
          ranges[m].emplace_back(begin, end);
        }};
    std::vector<ParallelMerge::Merged> all;
    merge.Merge(
        *runs[0], *runs[1], nullptr,
        [&](const std::vector<ParallelMerge::Merged>& merges) { all = merges; },
        &beside);
    ASSERT_EQ(ready.size(), 2u);
    ASSERT_EQ(all.size(), 2u);
    for (std::size_t m = 0; m < 2; ++m) {
      SCOPED_TRACE(m);
      EXPECT_EQ(all[m].into, ready[m].into);
      EXPECT_EQ(all[m].distinct, ready[m].distinct);
      EXPECT_EQ(ready[m].into, runs[0]->theScorerDataList[m]);
      EXPECT_EQ(atReady[m], before[m]);
      EXPECT_GT(files(m), before[m]);
      // Both scorers of run 1 list bin 7 twice with binTwice.
      EXPECT_EQ(ready[m].distinct, !binTwice);
      std::vector<std::pair<std::size_t, std::size_t>>& got = ranges[m];
      if (!ready[m].distinct) {
        EXPECT_TRUE(got.empty());
        continue;
      }
      std::sort(got.begin(), got.end());
      std::size_t next = 0;
      for (const auto& [begin, end] : got) {
        EXPECT_EQ(begin, next);
        next = end;
      }
      EXPECT_EQ(next, sizes[m]);
    }
  }
}

}  // namespace
