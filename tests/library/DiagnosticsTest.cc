// Every diagnostic line the library writes on G4cout, at each verbosity.
#include <regex>

#include "TestSupport.hh"

namespace {

// Record addresses differ from run to run; the lines are compared with
// every pointer written as 0xADDR.
std::string WithoutAddresses(const std::string& text) {
  // Only the addresses are replaced; the order, spacing and numbers of the lines stay part of the
  // comparison.
  return std::regex_replace(text, std::regex("0x[0-9a-f]+"), "0xADDR");
}

class Diagnostics : public LibraryTest {
 protected:
  // Two runs of one scorer, the second with an index the first lacks.
  void MergeTwoRuns() {
    // Building writes lines too at verbosity 2, so a test sets the verbosity and starts its
    // capture before calling this.
    first = MakeFile(
        {MakeScorer("phantom", "dose", 1000,
                    {"index: 3 = 2 +-(REL) 0.125", "SUM ALL = 2 +- 0.5"})});
    second = MakeFile(
        {MakeScorer("phantom", "dose", 3000, {"index: 4 = 4 +-(REL) 0"})});
    // Makes the two counts in the merge header differ, N= 0 against N= 1. Index 4 is adopted all
    // the same, so the merge does not go by this count.
    second->GetScorerData(0)->SetNEntries(0);
    *first += *second;
  }
  FileData* first = nullptr;
  FileData* second = nullptr;
};

TEST_F(Diagnostics, SilentAtVerbosityZero) {
  CoutCapture capture;
  MergeTwoRuns();
  std::ostringstream out;
  // The report itself goes to out, so the capture would hold only what Print writes on G4cout.
  first->Print(out);
  EXPECT_EQ(capture.Text(), "");
}

TEST_F(Diagnostics, VerbosityOneWritesOnlyTheScorerMergeHeader) {
  ScoreData::verbosity = 1;
  CoutCapture capture;
  MergeTwoRuns();
  std::ostringstream out;
  first->Print(out);
  // Building and printing ran as well, so the single line shows that they stay quiet at this
  // level.
  EXPECT_EQ(WithoutAddresses(capture.Text()),
            "0xADDR SCORER TO ADD dose N= 0 TO dose N= 1\n");
}

TEST_F(Diagnostics, VerbosityTwoWritesEveryLine) {
  ScoreData::verbosity = 2;
  CoutCapture capture;
  MergeTwoRuns();
  std::ostringstream out;
  first->Print(out);
  // Index 3 has value 2 and relative error 0.125, so its error is 0.25, theInvErrorExp2 is 1 /
  // 0.0625 = 16 and theScoreDivideError 2 * 16 = 32; TOT is 2 * 1000 events. An error of 0 gives 0
  // for both weights. In the report N is 2 even for an index that only one run has: index 4 gives
  // 16/2 - (4/2) squared = 4, and scoreDisp is its root, 2.
  EXPECT_EQ(
      WithoutAddresses(capture.Text()),
      // Building the first run.
      " ScoreData 0xADDR 3\n"
      " ScoreData 3 2 2 +- 0.25 theScoreDivideError 32 theInvErrorExp2 16\n"
      " SetScorerData 3 TOT 2000\n"
      " ScorerData::AddScoreData dose 1\n"
      " ScoreData 0xADDR SUM ALL\n"
      " ScoreData SUM ALL 2 2 +- 0.5 theScoreDivideError 8 theInvErrorExp2 4\n"
      " SetScorerData SUM ALL TOT 2000\n"
      " ScorerData::AddScoreData dose 2\n"
      // Building the second run, whose only entry has no error.
      " ScoreData 0xADDR 4\n"
      " ScoreData 4 4 4 +- 0 theScoreDivideError 0 theInvErrorExp2 0\n"
      " SetScorerData 4 TOT 12000\n"
      " ScorerData::AddScoreData dose 1\n"
      // The merge: index 4 is adopted.
      "Score Data size before 0xADDR 1\n"
      "0xADDR SCORER TO ADD dose N= 0 TO dose N= 1\n"
      " ScorerData::AddScoreData dose 3\n"
      "dose CREATING NEW DATA 4\n"
      "Score Data size after 0xADDR 1\n"
      // The report.
      "3 scoreDisp 1 N 2 score 2 scoreSq 4 "
      "theScoreSq/nFiles - sqr(theScore/nFiles) 1 2000\n"
      "SUM ALL scoreDisp 1 N 2 score 2 scoreSq 4 "
      "theScoreSq/nFiles - sqr(theScore/nFiles) 1 2000\n"
      "4 scoreDisp 2 N 2 score 4 scoreSq 16 "
      "theScoreSq/nFiles - sqr(theScore/nFiles) 4 12000\n");
}

TEST_F(Diagnostics, AccumulationLinesDependOnTheOtherError) {
  ScoreData entry(Words("index: 3 = 2 +-(REL) 0.125"), false);
  ScoreData weighted(Words("index: 3 = 4 +-(REL) 0.0625"), false);
  ScoreData exact(Words("index: 3 = 1 +-(REL) 0"), false);
  ScoreData sumAll(Words("SUM ALL = 1 +- 0.5"), true);
  // Raised only after the entries are built, which keeps their construction lines out of the
  // expected text.
  ScoreData::verbosity = 2;
  CoutCapture capture;
  // Both errors are 0.25, so the weights become 32 + 4 * 16 = 96 and 16 + 16 = 32, and the squares
  // 4 + 16 = 20.
  entry += weighted;
  // An operand without an error raises the score to 7 and the squares to 21, but leaves both
  // weights alone and writes no Add ScoreData line.
  entry += exact;
  sumAll += sumAll;
  EXPECT_EQ(capture.Text(),
            "0 Add ScoreData 3 WITH 3 6 scoreSq 20 theScoreDivideError 96 "
            "theInvErrorExp2 32\n"
            " ScoreDataAdd 3 6 +- 0.25 theScoreSq 20 theScoreDivideError 96 "
            "theInvErrorExp2 32\n"
            " ScoreDataAdd 3 7 +- 0.25 theScoreSq 21 theScoreDivideError 96 "
            "theInvErrorExp2 32\n"
            "1 Add ScoreData SUM ALL WITH SUM ALL 2 scoreSq 2 "
            "theScoreDivideError 12 theInvErrorExp2 8\n"
            " ScoreDataAdd SUM ALL 2 +- 0.5 theScoreSq 2 theScoreDivideError "
            "12 theInvErrorExp2 8\n");
}

TEST_F(Diagnostics, ScorerMergeNamesEveryMatch) {
  ScorerData* a = MakeScorer("d", "dose", 1,
                             {"index: 1-2 = 2 +-(REL) 0", "SUM ALL = 2 +- 0"});
  // The index 1.0-2.0 is spelt differently yet must match 1-2; the sum keeps the spelling of the
  // entry added to.
  ScorerData* b = MakeScorer(
      "d", "dose", 1, {"index: 1.0-2.0 = 2 +-(REL) 0", "SUM ALL = 2 +- 0"});
  FileData* fa = MakeFile({a});
  FileData* fb = MakeFile({b});
  // Matches no scorer in fa, so its merge writes no SCORER TO ADD line and the list grows from 1
  // to 2.
  FileData* fc = MakeFile({MakeScorer("e", "flux", 1, {"SUM ALL = 1 +- 0"})});
  ScoreData::verbosity = 2;
  CoutCapture capture;
  *fa += *fb;
  *fa += *fc;
  EXPECT_EQ(WithoutAddresses(capture.Text()),
            "Score Data size before 0xADDR 1\n"
            "0xADDR SCORER TO ADD dose N= 1 TO dose N= 1\n"
            " ScoreDataAdd 1-2 4 +- 0 theScoreSq 8 theScoreDivideError 0 "
            "theInvErrorExp2 0\n"
            "dose ADDING DATA 1.0-2.0 to 1-2\n"
            " ScoreDataAdd SUM ALL 4 +- 0 theScoreSq 8 theScoreDivideError 0 "
            "theInvErrorExp2 0\n"
            "dose ADDING DATA SUM ALL to SUM ALL\n"
            "Score Data size after 0xADDR 1\n"
            "Score Data size before 0xADDR 1\n"
            "Score Data size after 0xADDR 1\n"
            "Score Data size after 0xADDR 2\n");
}

}  // namespace
