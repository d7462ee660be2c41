// Merging whole files: pairing scorers by their names, in any order, and
// keeping the scorers that only the other file has.
#include "TestSupport.hh"

namespace {

// Tests file merging with small runs whose results can be added up by hand. Run builds a file of
// two scorers, the file += under test merges a second such file into it, and Value reads the
// summed score of a scorer's first entry back. Scores are small whole numbers, so the sums are
// exact and can be compared with plain equality, while GetNFiles shows how many runs went into a
// scorer.
class FileMerge : public LibraryTest {
 protected:
  // One run: scorers dose and flux on detector phantom, in the given order.
  FileData* Run(G4double nEvents, G4double dose, G4double flux,
                bool fluxFirst = false) {
    ScorerData* d =
        MakeScorer("phantom", "dose", nEvents,
                   {"index: 0 = " + std::to_string(dose) + " +-(REL) 0.1",
                    "SUM ALL = " + std::to_string(dose) + " +- 0.1"});
    ScorerData* f =
        MakeScorer("phantom", "flux", nEvents,
                   {"index: 0 = " + std::to_string(flux) + " +-(REL) 0.1",
                    "SUM ALL = " + std::to_string(flux) + " +- 0.1"});
    // Only the list order changes with fluxFirst; names and values stay the same, so pairing by
    // position would give visibly wrong sums.
    return fluxFirst ? MakeFile({f, d}) : MakeFile({d, f});
  }

  // Dereferences without checks, so the scorer position must exist and that scorer must have at
  // least one entry.
  static G4double Value(const FileData& file, std::size_t scorer) {
    return file.GetScorerData(scorer)->theScoreDataList[0]->GetScore();
  }
};

TEST_F(FileMerge, NewFileHoldsNothingAndKeepsOrder) {
  FileData file;
  EXPECT_TRUE(file.theScorerDataList.empty());
  // A position past the end gives a null pointer, also in an empty file.
  EXPECT_EQ(file.GetScorerData(0), nullptr);
  FileData* run = Run(1, 1, 2);
  EXPECT_EQ(run->GetScorerData(0)->GetPSName(), "dose");
  EXPECT_EQ(run->GetScorerData(1)->GetPSName(), "flux");
  EXPECT_EQ(run->GetScorerData(2), nullptr);
}

TEST_F(FileMerge, PairsScorersByNameInEitherOrder) {
  for (bool fluxFirst : {false, true}) {
    FileData* first = Run(10, 1, 2);
    FileData copy = (*first += *Run(10, 3, 5, fluxFirst));
    // Stops the test here if a scorer is lacking, since Value would then dereference null.
    ASSERT_EQ(first->theScorerDataList.size(), 2u);
    EXPECT_EQ(copy.theScorerDataList, first->theScorerDataList);
    // 1 + 3 for dose and 2 + 5 for flux in both rounds; pairing by position would give 6 and 5 in
    // the second.
    EXPECT_EQ(Value(*first, 0), 4) << fluxFirst;
    EXPECT_EQ(Value(*first, 1), 7) << fluxFirst;
    EXPECT_EQ(first->GetScorerData(0)->GetNFiles(), 2);
    EXPECT_EQ(first->GetScorerData(1)->GetNFiles(), 2);
  }
}

TEST_F(FileMerge, ThirdFileCountsThreeRuns) {
  FileData* first = Run(10, 1, 2);
  *first += *Run(10, 3, 5);
  *first += *Run(10, 5, 8);
  EXPECT_EQ(first->GetScorerData(0)->GetNFiles(), 3);
  EXPECT_EQ(Value(*first, 0), 9);
  EXPECT_EQ(Value(*first, 1), 15);
}

TEST_F(FileMerge, EmptyOtherFileChangesNothing) {
  FileData* first = Run(10, 1, 2);
  *first += FileData();
  EXPECT_EQ(first->theScorerDataList.size(), 2u);
  // The run count is raised by a scorer merge, and with no scorer to pair none takes place.
  EXPECT_EQ(first->GetScorerData(0)->GetNFiles(), 1);
  EXPECT_EQ(Value(*first, 0), 1);
}

TEST_F(FileMerge, ScorersOnlyTheOtherFileHasAreAppended) {
  FileData* first =
      MakeFile({MakeScorer("phantom", "dose", 10, {"SUM ALL = 1 +- 0.1"})});
  ScorerData* dose = MakeScorer("phantom", "dose", 10, {"SUM ALL = 2 +- 0.1"});
  ScorerData* energy =
      MakeScorer("shield", "energy", 10, {"SUM ALL = 3 +- 0.1"});
  ScorerData* dep = MakeScorer("shield", "dep", 10, {"SUM ALL = 4 +- 0.1"});
  ScorerData* energyAgain =
      MakeScorer("shield", "energy", 10, {"SUM ALL = 5 +- 0.1"});
  *first += *MakeFile({energy, dose, dep, energyAgain});
  ASSERT_EQ(first->theScorerDataList.size(), 3u);
  // The very scorer object of the other file is listed, not a copy, and the new ones keep that
  // file's order: energy, then dep.
  EXPECT_EQ(first->GetScorerData(1), energy);
  EXPECT_EQ(first->GetScorerData(2), dep);
  // A second scorer of the same names merges into the one taken over.
  EXPECT_EQ(energy->GetNFiles(), 2);
  // 3 from energy plus 5 from energyAgain.
  EXPECT_EQ(energy->theScoreDataList[0]->GetScore(), 8);
  EXPECT_EQ(Value(*first, 0), 3);

  // Merging into an empty file takes every scorer over.
  FileData empty;
  empty += *MakeFile({dose, dep});
  EXPECT_EQ(empty.theScorerDataList, (std::vector<ScorerData*>{dose, dep}));
}

TEST_F(FileMerge, TwoNamesakesInThisFileBothReceiveTheOther) {
  ScorerData* a = MakeScorer("phantom", "dose", 10, {"SUM ALL = 1 +- 0.1"});
  ScorerData* b = MakeScorer("phantom", "dose", 10, {"SUM ALL = 2 +- 0.1"});
  FileData* first = MakeFile({a, b});
  *first +=
      *MakeFile({MakeScorer("phantom", "dose", 10, {"SUM ALL = 4 +- 0.1"})});
  EXPECT_EQ(first->theScorerDataList.size(), 2u);
  // The single 4 is added to each namesake on its own: 1 + 4 here and 2 + 4 below.
  EXPECT_EQ(a->theScoreDataList[0]->GetScore(), 5);
  EXPECT_EQ(b->theScoreDataList[0]->GetScore(), 6);
}

}  // namespace
