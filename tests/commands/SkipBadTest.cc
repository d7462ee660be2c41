// --skip-bad: a batch farm always has a few failed jobs. Their files are
// skipped with a warning each and the rest merged, as if only the good
// files had been given; without the option the first bad file stops the
// run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandRunner.hh"
#include "TestDirectory.hh"

namespace {

using ::testing::EndsWith;
using ::testing::IsEmpty;

// Runs the command on two good example files mixed with bad ones and compares the exit status, the
// error text and the files left behind. The fixture provides three kinds of bad input: cut short,
// absent, and valid alone but too large once summed. Status 0 means good files were left to
// report, 2 that bad input stopped the run or nothing good remained, and 1 a mistake in the
// command itself, which the option does not excuse.
const std::string kExamples = SCOREMERGE_EXAMPLES;

class SkipBadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run1 = kExamples + "/run1.txt";
    run2 = kExamples + "/run2.txt";
    malformed = dir.Write("malformed.txt",
                          "  Number of events processed : 5\n"
                          " MultiFunctionalDet: phantom\n");
    missing = dir.Path("missing.txt");
    // 2^63 - 1024 events: after run1 and run2 the total leaves 64 bits.
    overflowing =
        dir.Write("overflowing.txt",
                  "  Number of events processed : 9223372036854774784\n"
                  " MultiFunctionalDet: phantom\n PrimitiveScorer: dose\n"
                  " Number of entries= 0\n SUM ALL = 1 +- 1\n");
  }

  // What the test wrote: a failed run must leave nothing beside it.
  std::vector<std::string> Written() const {
    // Compared in order with the names in the directory, so a file added in SetUp must be added
    // here too; missing.txt is left out because SetUp only forms its path.
    return {"malformed.txt", "overflowing.txt"};
  }

  TestDirectory dir;
  std::string run1, run2, malformed, missing, overflowing;
};

TEST_F(SkipBadTest, MergesTheGoodFilesAsIfOnlyTheyWereGiven) {
  const CommandResult good =
      CommandRunner::Run({run1, run2, "-o", dir.Path("good.txt")});
  ASSERT_EQ(good.status, 0) << good.err;

  // The last file fails only because both good ones are counted before it: with run1's 1000 events
  // the sum, 9223372036854775784, would still fit, but run2's 3000 more bring it to
  // 9223372036854778784, past 9223372036854775807. Its place after run2 therefore matters.
  const CommandResult skipping =
      CommandRunner::Run({"-k", "-q", run1, malformed, missing, run2,
                          overflowing, "-o", dir.Path("skipping.txt")});
  EXPECT_EQ(skipping.status, 0) << skipping.err;
  EXPECT_EQ(skipping.err,
            "scoremerge: warning: " + malformed +
                ":2: the file ends inside the header of the block begun at "
                "line 2 (truncated?); file skipped\n"
                "scoremerge: warning: " +
                missing +
                ": cannot open: No such file or directory; file skipped\n"
                "scoremerge: warning: " +
                overflowing +
                ":1: the event counts of the runs add up to more than "
                "9223372036854775807; file skipped\n"
                "scoremerge: skipped 3 bad files of 5; the report covers the "
                "other 2\n");
  EXPECT_EQ(TestDirectory::ReadFile(dir.Path("skipping.txt")),
            TestDirectory::ReadFile(dir.Path("good.txt")));
}

TEST_F(SkipBadTest, WithoutItTheFirstBadFileStopsTheRun) {
  // The missing file stands before the malformed one, so the single error line also shows where
  // the run stopped.
  const CommandResult result = CommandRunner::Run(
      {run1, missing, malformed, run2, "-o", dir.Path("report.txt")});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "scoremerge: " + missing +
                            ": cannot open: No such file or directory\n");
  EXPECT_EQ(dir.Names(), Written());
}

TEST_F(SkipBadTest, FailsWhenEveryFileIsBad) {
  const struct {
    std::vector<std::string> files;
    std::string summary;
  } cases[] = {
      {{missing}, "scoremerge: the input file is bad; no report written\n"},
      {{malformed, missing},
       "scoremerge: all 2 input files are bad; no report written\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.summary);
    std::vector<std::string> arguments = c.files;
    arguments.insert(arguments.end(), {"--skip-bad", "-o", dir.Path("r.txt")});
    const CommandResult result = CommandRunner::Run(arguments);
    EXPECT_EQ(result.status, 2);
    // Only the tail is compared, because the warnings for the skipped files come before the
    // summary.
    EXPECT_THAT(result.err, EndsWith(c.summary));
    EXPECT_EQ(dir.Names(), Written());
    EXPECT_THAT(result.out, IsEmpty());
  }
}

TEST_F(SkipBadTest, DoesNotSkipMistakesInTheCommand) {
  // The second case uses the same absent path that is skipped when it is an input; as the list of
  // inputs it ends the run instead.
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{run1, run2, run1},
       "scoremerge: " + run1 + ": is the same file as " + run1 +
           ", given before; its run would be merged twice\n"},
      {{run1, "--files-from", missing},
       "scoremerge: " + missing + ": cannot open: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"-k", "-o", dir.Path("r.txt")});
    const CommandResult result = CommandRunner::Run(arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(dir.Names(), Written());
  }
}

}  // namespace
