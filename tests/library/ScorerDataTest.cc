// Event bookkeeping, entry adoption, the range-checked entry lookup and
// the merge of two runs' blocks.
#include "ScorerMerge.hh"
#include "TestSupport.hh"

namespace {

const char* const kMissingScore =
    "ScorerData::GetScoreData|Asking for an score that does not "
    "exists|You are trying to merge files with different scores";

std::vector<std::string> Indices(const ScorerData& scorer) {
  std::vector<std::string> indices;
  for (const ScoreData* entry : scorer.theScoreDataList) {
    indices.push_back(entry->GetIndex());
  }
  return indices;
}

TEST_F(LibraryTest, ConstructorTakesWordOneAsTheDetector) {
  ScorerData scorer(Words(" MultiFunctionalDet: phantom extra"));
  EXPECT_EQ(scorer.GetMFDName(), "phantom");
  EXPECT_EQ(scorer.GetPSName(), "");
  EXPECT_EQ(scorer.GetNFiles(), 1);
  EXPECT_EQ(scorer.GetNEntries(), 0);
  EXPECT_EQ(scorer.GetNEvents(), 0);
  EXPECT_TRUE(scorer.theScoreDataList.empty());
  EXPECT_EQ(ScorerData(Words("MultiFunctionalDet:")).GetMFDName(), "");
  EXPECT_EQ(ScorerData({}).GetMFDName(), "");
}

TEST_F(LibraryTest, EventTotalsAreBookedPerPrimitiveScorerName) {
  MakeScorer("phantom", "dose", 1000, {});
  MakeScorer("shield", "dose", 3000, {});
  ScorerData* flux = MakeScorer("phantom", "flux", 7, {});
  EXPECT_EQ(ScorerData::theNEventsSum.at("dose"), 4000);
  EXPECT_EQ(ScorerData::theNEventsSum.at("flux"), 7);
  EXPECT_EQ(flux->GetNEvents(), 7);
  flux->SetNEvents(7);  // booked twice
  EXPECT_EQ(ScorerData::theNEventsSum.at("flux"), 14);

  ScorerData unnamed(Words("MultiFunctionalDet: d"));
  unnamed.SetNEvents(5);
  EXPECT_EQ(ScorerData::theNEventsSum.at(""), 5);
}

TEST_F(LibraryTest, AddScoreDataWithoutMultiplyLeavesTheTotal) {
  ScorerData* a = MakeScorer("d", "dose", 10, {"index: 1 = 2 +-(REL) 0.1"});
  ScorerData* b = MakeScorer("d", "dose", 99, {});
  ScoreData* entry = a->theScoreDataList[0];
  EXPECT_EQ(entry->GetScoreTot(), 20);
  b->AddScoreData(entry, false);
  EXPECT_EQ(entry->GetScoreTot(), 20);
  EXPECT_EQ(entry->theScorerData, b);
  EXPECT_EQ(a->theScoreDataList.size(), 1u);
  EXPECT_EQ(b->theScoreDataList.size(), 1u);
}

TEST_F(LibraryTest, GetScoreDataOutOfRangeIsFatal) {
  ScorerData* scorer = MakeScorer("d", "dose", 1, {"index: 1 = 2 +-(REL) 0.1"});
  EXPECT_EQ(scorer->GetScoreData(0), scorer->theScoreDataList[0]);
  // Origin and code in either order: the toolkit's own banner puts the
  // code first.
  EXPECT_EXIT(scorer->GetScoreData(1), KilledByFatalReport(),
              "(ScorerData::GetScoreData.*Asking for an score that does not "
              "exists|Asking for an score that does not exists.*ScorerData::"
              "GetScoreData).*You are trying to merge files with different "
              "scores");
}

TEST_F(LibraryTest, GetScoreDataGivesNullWhenTheHandlerReturns) {
  ScorerData* scorer = MakeScorer("d", "dose", 1, {"index: 1 = 2 +-(REL) 0.1"});
  ReturningHandler handler;
  EXPECT_EQ(scorer->GetScoreData(1), nullptr);
  ASSERT_EQ(handler.reports.size(), 1u);
  EXPECT_EQ(handler.reports[0], kMissingScore);
  EXPECT_EQ(handler.severities[0], FatalException);
}

TEST_F(LibraryTest, ScorersDifferByEitherName) {
  ScorerData* a = MakeScorer("phantom", "dose", 1, {});
  EXPECT_FALSE(*a != *MakeScorer("phantom", "dose", 5, {"SUM ALL = 1 +- 1"}));
  EXPECT_TRUE(*a != *MakeScorer("shield", "dose", 1, {}));
  EXPECT_TRUE(*a != *MakeScorer("phantom", "flux", 1, {}));
}

TEST_F(LibraryTest, ScorerMergeSumsMatchingEntries) {
  ScorerData* a =
      MakeScorer("d", "dose", 1000,
                 {"index: 0 = 1 +-(REL) 0.1", "index: 1-2 = 2 +-(REL) 0.1",
                  "index: 3 = 3 +-(REL) 0.1", "SUM ALL = 6 +- 0.5"});
  ScorerData* b = MakeScorer(
      "d", "dose", 3000,
      {"SUM ALL = 8 +- 0.5", "index: 3 = 5 +-(REL) 0.1",
       "index: 1.0-2.0 = 2 +-(REL) 0.1", "index: 0 = 1 +-(REL) 0.1"});
  ScorerData copy = (*a += *b);
  EXPECT_EQ(a->GetNEntries(), 3);
  EXPECT_EQ(a->GetNFiles(), 2);
  EXPECT_EQ(copy.GetNFiles(), 2);
  EXPECT_EQ(copy.theScoreDataList, a->theScoreDataList);
  EXPECT_EQ(Indices(*a),
            (std::vector<std::string>{"0", "1-2", "3", "SUM ALL"}));
  EXPECT_EQ(a->theScoreDataList[2]->GetScore(), 8);
  EXPECT_EQ(a->theScoreDataList[2]->GetScoreTot(), 3000 + 15000);
  EXPECT_EQ(a->theScoreDataList[1]->GetScoreTot(), 2000 + 6000);
  EXPECT_EQ(a->theScoreDataList[3]->GetScore(), 14);
  // The other block is left as it was.
  EXPECT_EQ(b->GetNFiles(), 1);
  EXPECT_EQ(b->theScoreDataList[1]->GetScore(), 5);
}

TEST_F(LibraryTest, ScorerMergeAdoptsMissingIndices) {
  ScorerData* a = MakeScorer(
      "d", "dose", 10, {"index: 0 = 1 +-(REL) 0.1", "SUM ALL = 1 +- 0.1"});
  ScorerData* b =
      MakeScorer("d", "dose", 20,
                 {"index: 5 = 2 +-(REL) 0.1", "index: 5 = 4 +-(REL) 0.1",
                  "SUM ALL = 6 +- 0.1"});
  ScoreData* adopted = b->theScoreDataList[0];
  *a += *b;
  EXPECT_EQ(a->GetNEntries(), 2);
  EXPECT_EQ(Indices(*a), (std::vector<std::string>{"0", "SUM ALL", "5"}));
  EXPECT_EQ(a->theScoreDataList[2], adopted);
  EXPECT_EQ(adopted->theScorerData, a);
  // The second 5 of the same block finds the entry adopted a moment before;
  // the adopted total is not multiplied again (2 * 20 + 4 * 20).
  EXPECT_EQ(adopted->GetScore(), 6);
  EXPECT_EQ(adopted->GetScoreTot(), 120);
  EXPECT_EQ(b->theScoreDataList.size(), 3u);
}

TEST_F(LibraryTest, ScorerMergeInTwoStepsTellsWhereEachEntryWent) {
  // Three scorers alike and a fourth run: one merged with operator+=, one
  // matched and then accumulated in two ranges, the later range first.
  const std::vector<std::string> mine = {"index: 0 = 1 +-(REL) 0.1",
                                         "index: 1-2 = 2 +-(REL) 0.2",
                                         "SUM ALL = 3 +- 0.5"};
  const std::vector<std::string> theirs = {
      "index: 7 = 4 +-(REL) 0.25", "index: 1.0-2.0 = 5 +-(REL) 0.1",
      "SUM ALL = 9 +- 1", "index: 0 = 6 +-(REL) 0.5"};
  ScorerData* plain = MakeScorer("d", "dose", 10, mine);
  ScorerData* split = MakeScorer("d", "dose", 10, mine);
  ScorerData* other = MakeScorer("d", "dose", 30, theirs);
  ScorerData* otherCopy = MakeScorer("d", "dose", 30, theirs);

  const EntryTargets targets = ScorerMerge::MatchEntries(*split, *otherCopy);
  ASSERT_EQ(targets.Size(), 4u);
  const std::vector<std::size_t> positions = {3, 1, 2, 0};
  const std::vector<bool> adopted = {true, false, false, false};
  for (std::size_t i = 0; i < targets.Size(); ++i) {
    EXPECT_EQ(targets.Position(i), positions[i]) << i;
    EXPECT_EQ(targets.IsAdopted(i), adopted[i]) << i;
  }
  EXPECT_EQ(targets.Adopted(), 1u);
  // Matching adopts and counts the run, and adds nothing yet.
  EXPECT_EQ(Indices(*split),
            (std::vector<std::string>{"0", "1-2", "SUM ALL", "7"}));
  EXPECT_EQ(split->GetNEntries(), 3);
  EXPECT_EQ(split->GetNFiles(), 2);
  EXPECT_EQ(split->theScoreDataList[0]->GetScore(), 1);

  ScorerMerge::AccumulateEntries(*split, *otherCopy, targets, 2, 4);
  ScorerMerge::AccumulateEntries(*split, *otherCopy, targets, 0, 2);
  *plain += *other;
  ASSERT_EQ(Indices(*split), Indices(*plain));
  for (std::size_t j = 0; j < plain->theScoreDataList.size(); ++j) {
    const ScoreData& a = *plain->theScoreDataList[j];
    const ScoreData& b = *split->theScoreDataList[j];
    EXPECT_EQ(a.theScoreTot, b.theScoreTot) << j;
    EXPECT_EQ(a.theScore, b.theScore) << j;
    EXPECT_EQ(a.theScoreSq, b.theScoreSq) << j;
    EXPECT_EQ(a.theScoreDivideError, b.theScoreDivideError) << j;
    EXPECT_EQ(a.theInvErrorExp2, b.theInvErrorExp2) << j;
    EXPECT_EQ(a.theNFiles, b.theNFiles) << j;
  }
  EXPECT_EQ(split->theScoreDataList[0]->GetScore(), 7);
  EXPECT_EQ(plain->GetNFiles(), split->GetNFiles());
  EXPECT_EQ(plain->GetNEntries(), split->GetNEntries());
}

TEST_F(LibraryTest, ScorerMatchInThreeStepsIsMatchEntries) {
  // Each case merges a first run into a scorer (so that it has an index),
  // may change the scorer, then matches a second run both with
  // MatchEntries and in three steps, the lookups in the given ranges in
  // that order: the same targets, lists and counts.
  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    bool renameHeld;  // an entry held gets another index before the match
    bool selfMerge;
    std::size_t lookedUp;  // the entries the lookup covers
  };
  const std::vector<Case> cases = {
      {"two ranges, the later first", {{2, 6}, {0, 2}}, false, false, 6},
      {"one entry a range",
       {{4, 5}, {1, 2}, {5, 6}, {3, 4}, {0, 1}, {2, 3}},
       false,
       false,
       6},
      {"a range left out", {{0, 2}, {3, 6}}, false, false, 6},
      {"an index changed since the last merge", {{0, 6}}, true, false, 6},
      {"a scorer merged into itself", {}, false, true, 0},
  };
  const std::vector<std::string> mine = {"index: 0 = 1 +-(REL) 0.1",
                                         "index: 1-2 = 2 +-(REL) 0.2",
                                         "SUM ALL = 3 +- 0.5"};
  const std::vector<std::string> first = {"index: 4 = 1 +-(REL) 0.1",
                                          "index: 0 = 1 +-(REL) 0.1",
                                          "SUM ALL = 2 +- 0.2"};
  // 7 is adopted and then matched by the second 7; 1.0-2.0 is 1-2 spelled
  // otherwise; 4 was adopted from the first run.
  const std::vector<std::string> second = {
      "index: 7 = 4 +-(REL) 0.25", "index: 1.0-2.0 = 5 +-(REL) 0.1",
      "index: 7 = 9 +-(REL) 0.5",  "index: 4 = 6 +-(REL) 0.5",
      "index: 0 = 6 +-(REL) 0.5",  "SUM ALL = 9 +- 1"};
  for (const Case& c : cases) {
    ScorerData* plain = MakeScorer("d", "dose", 10, mine);
    ScorerData* split = MakeScorer("d", "dose", 10, mine);
    *plain += *MakeScorer("d", "dose", 10, first);
    *split += *MakeScorer("d", "dose", 10, first);
    if (c.renameHeld) {
      // The index has 1-2 at position 1: now it is 7 there.
      plain->theScoreDataList[1]->theIndex = "7";
      split->theScoreDataList[1]->theIndex = "7";
    }
    ScorerData* plainOther =
        c.selfMerge ? plain : MakeScorer("d", "dose", 30, second);
    ScorerData* splitOther =
        c.selfMerge ? split : MakeScorer("d", "dose", 30, second);
    const EntryTargets expected =
        ScorerMerge::MatchEntries(*plain, *plainOther);
    EntryLookup lookup = ScorerMerge::StartMatch(*split, *splitOther);
    ASSERT_EQ(lookup.Size(), c.lookedUp) << c.name;
    for (const auto& [begin, end] : c.ranges) {
      ScorerMerge::LookUpEntries(*split, *splitOther, lookup, begin, end);
    }
    const EntryTargets targets =
        ScorerMerge::FinishMatch(*split, *splitOther, std::move(lookup));
    ASSERT_EQ(targets.Size(), expected.Size()) << c.name;
    for (std::size_t i = 0; i < targets.Size(); ++i) {
      EXPECT_EQ(targets.Position(i), expected.Position(i))
          << c.name << " " << i;
      EXPECT_EQ(targets.IsAdopted(i), expected.IsAdopted(i))
          << c.name << " " << i;
    }
    EXPECT_EQ(targets.Adopted(), expected.Adopted()) << c.name;
    EXPECT_EQ(Indices(*split), Indices(*plain)) << c.name;
    EXPECT_EQ(split->GetNEntries(), plain->GetNEntries()) << c.name;
    EXPECT_EQ(split->GetNFiles(), plain->GetNFiles()) << c.name;
  }
  // What the first case gives: 7 adopted at 4 and matched there by the
  // second 7, 1.0-2.0 into 1-2, 4 into the 4 of the first run.
  ScorerData* into = MakeScorer("d", "dose", 10, mine);
  *into += *MakeScorer("d", "dose", 10, first);
  ScorerData* other = MakeScorer("d", "dose", 30, second);
  EntryLookup lookup = ScorerMerge::StartMatch(*into, *other);
  ScorerMerge::LookUpEntries(*into, *other, lookup, 0, lookup.Size());
  const EntryTargets targets =
      ScorerMerge::FinishMatch(*into, *other, std::move(lookup));
  const std::vector<std::size_t> positions = {4, 1, 4, 3, 0, 2};
  const std::vector<bool> adopted = {true, false, false, false, false, false};
  ASSERT_EQ(targets.Size(), positions.size());
  for (std::size_t i = 0; i < targets.Size(); ++i) {
    EXPECT_EQ(targets.Position(i), positions[i]) << i;
    EXPECT_EQ(targets.IsAdopted(i), adopted[i]) << i;
  }
}

TEST_F(LibraryTest, MergedScorerAddsItsSumsWhole) {
  // A scorer merged elsewhere from three runs goes into one of one run: its
  // entries are matched as the scorer merge matches them (1.0-2.0 into
  // 1-2; 7 adopted, then matched by the second 7), each matched entry
  // receives the other's sums and run count whole, and the scorer counts
  // the three runs.
  ScorerData* into =
      MakeScorer("d", "dose", 10,
                 {"index: 0 = 1 +-(REL) 0.1", "index: 1-2 = 2 +-(REL) 0.2",
                  "SUM ALL = 3 +- 0.5"});
  ScorerData* other =
      MakeScorer("d", "dose", 30,
                 {"index: 1.0-2.0 = 5 +-(REL) 0.1", "index: 7 = 4 +-(REL) 0.25",
                  "index: 7 = 9 +-(REL) 0.5", "index: 0 = 6 +-(REL) 0.5",
                  "SUM ALL = 9 +- 1"});
  other->theNFiles = 3;
  for (ScoreData* entry : other->theScoreDataList) {
    // Sums of several runs: none of them a single run's.
    entry->theScore *= 3;
    entry->theScoreSq *= 5;
    entry->theScoreDivideError *= 7;
    entry->theInvErrorExp2 *= 11;
    entry->theNFiles = 3;
  }
  std::vector<ScoreData> before;
  for (const ScoreData* entry : into->theScoreDataList) {
    before.push_back(*entry);
  }
  std::vector<ScoreData> theirs;
  for (const ScoreData* entry : other->theScoreDataList) {
    theirs.push_back(*entry);
  }

  const EntryTargets targets = ScorerMerge::MergeMerged(*into, *other);
  const std::vector<std::size_t> positions = {1, 3, 3, 0, 2};
  const std::vector<bool> adopted = {false, true, false, false, false};
  ASSERT_EQ(targets.Size(), positions.size());
  for (std::size_t i = 0; i < targets.Size(); ++i) {
    EXPECT_EQ(targets.Position(i), positions[i]) << i;
    EXPECT_EQ(targets.IsAdopted(i), adopted[i]) << i;
  }
  EXPECT_EQ(Indices(*into),
            (std::vector<std::string>{"0", "1-2", "SUM ALL", "7"}));
  EXPECT_EQ(into->GetNEntries(), 3);
  EXPECT_EQ(into->GetNFiles(), 4);
  EXPECT_EQ(into->theScoreDataList[3]->theScorerData, into);
  // Each entry: what it held, plus the whole sums of the entries that went
  // into it, in their order (7 is the first 7 itself).
  const std::vector<std::pair<const ScoreData*, std::vector<std::size_t>>>
      sums = {{&before[0], {3}},
              {&before[1], {0}},
              {&before[2], {4}},
              {&theirs[1], {2}}};
  for (std::size_t j = 0; j < sums.size(); ++j) {
    ScoreData expected = *sums[j].first;
    for (const std::size_t k : sums[j].second) {
      expected.theScoreTot += theirs[k].theScoreTot;
      expected.theScore += theirs[k].theScore;
      expected.theScoreSq += theirs[k].theScoreSq;
      expected.theScoreDivideError += theirs[k].theScoreDivideError;
      expected.theInvErrorExp2 += theirs[k].theInvErrorExp2;
      expected.theNFiles += theirs[k].theNFiles;
    }
    const ScoreData& got = *into->theScoreDataList[j];
    EXPECT_EQ(got.theScoreTot, expected.theScoreTot) << j;
    EXPECT_EQ(got.theScore, expected.theScore) << j;
    EXPECT_EQ(got.theScoreSq, expected.theScoreSq) << j;
    EXPECT_EQ(got.theScoreDivideError, expected.theScoreDivideError) << j;
    EXPECT_EQ(got.theInvErrorExp2, expected.theInvErrorExp2) << j;
    EXPECT_EQ(got.theNFiles, expected.theNFiles) << j;
    EXPECT_EQ(got.theScoreError, expected.theScoreError) << j;
  }
}

TEST_F(LibraryTest, ScorerMergeStopsAtTheStoredCounts) {
  ScorerData* a = MakeScorer("d", "dose", 1,
                             {"index: 0 = 1 +-(REL) 0.1", "SUM ALL = 1 +- 0.1",
                              "index: 9 = 1 +-(REL) 0.1"});
  a->SetNEntries(1);  // entry 9 is surplus and never compared
  ScorerData* b = MakeScorer("d", "dose", 1,
                             {"index: 9 = 2 +-(REL) 0.1", "SUM ALL = 2 +- 0.1",
                              "index: 7 = 2 +-(REL) 0.1"});
  b->SetNEntries(1);  // entry 7 is surplus: neither added nor adopted
  *a += *b;
  EXPECT_EQ(Indices(*a), (std::vector<std::string>{"0", "SUM ALL", "9", "9"}));
  EXPECT_EQ(a->theScoreDataList[2]->GetScore(), 1);
  EXPECT_EQ(a->GetNEntries(), 2);
}

TEST_F(LibraryTest, ScorerMergeNeverReadsPastItsOwnList) {
  ScorerData* a = MakeScorer("d", "dose", 1, {"index: 0 = 1 +-(REL) 0.1"});
  a->SetNEntries(5);  // promises more entries than it holds
  ScorerData* b = MakeScorer(
      "d", "dose", 1, {"index: 3 = 2 +-(REL) 0.1", "SUM ALL = 2 +- 0.1"});
  *a += *b;
  EXPECT_EQ(Indices(*a), (std::vector<std::string>{"0", "3", "SUM ALL"}));
}

TEST_F(LibraryTest, ScorerMergeWithAShortBlockIsFatal) {
  ScorerData* a = MakeScorer(
      "d", "dose", 1, {"index: 0 = 1 +-(REL) 0.1", "SUM ALL = 1 +- 0.1"});
  ScorerData* noSumAll =
      MakeScorer("d", "dose", 1, {"index: 0 = 1 +-(REL) 0.1"});
  EXPECT_EXIT(*a += *noSumAll, KilledByFatalReport(),
              "You are trying to merge files with different scores");
}

TEST_F(LibraryTest, ScorerMergeSkipsMissingEntriesWhenTheHandlerReturns) {
  ScorerData* a = MakeScorer(
      "d", "dose", 1, {"index: 0 = 1 +-(REL) 0.1", "SUM ALL = 1 +- 0.1"});
  ScorerData* b = MakeScorer("d", "dose", 1, {"index: 0 = 1 +-(REL) 0.1"});
  b->SetNEntries(1e300);  // a count that would never end the loop
  ReturningHandler handler;
  *a += *b;
  EXPECT_EQ(handler.reports, std::vector<std::string>{kMissingScore});
  EXPECT_EQ(a->theScoreDataList[0]->GetScore(), 2);
  EXPECT_EQ(a->GetNEntries(), 1);
  EXPECT_EQ(a->GetNFiles(), 2);
}

}  // namespace
