// A merge state written by an earlier build (golden/README.md) is read by
// this one to the report recorded then, byte for byte, whatever the number
// of threads; written out again it is a state of this version that holds
// the same.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandRunner.hh"
#include "TestDirectory.hh"

namespace {

const std::string kGolden = SCOREMERGE_GOLDEN;
const std::string kExamples = SCOREMERGE_EXAMPLES;
const std::string kState = kGolden + "/state-v1.state";
const std::string kStateTwo = kGolden + "/state-v2.state";

std::string RecordedReport() {
  return TestDirectory::ReadFile(kGolden + "/state-v1-report.txt");
}

TEST(GoldenStateTest, VersionOneReadsToItsRecordedReport) {
  const std::string recorded = RecordedReport();
  ASSERT_THAT(recorded,
              ::testing::StartsWith("  Number of events processed : 10500\n"));
  for (const char* jobs : {"1", "2", "8"}) {
    SCOPED_TRACE(jobs);
    const CommandResult result = CommandRunner::Run({"-q", "-j", jobs, kState});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, recorded);
    // Said once: what the checks across runs could not look at.
    EXPECT_EQ(result.err,
              "scoremerge: warning: 5 runs of merge state " + kState +
                  " checked for copies of their files only: a merge state of "
                  "format version 1 kept nothing else of its runs for the "
                  "checks across runs\n");
  }
}

// Written again, it is a state of this version that reads to the same
// report and is written again as it is.
TEST(GoldenStateTest, VersionOneIsWrittenAgainInThisVersion) {
  TestDirectory dir;
  const std::string again = dir.Path("again.state");
  const CommandResult result =
      CommandRunner::Run({"-q", "--state-out", again, kState});
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string written = TestDirectory::ReadFile(again);
  EXPECT_THAT(written, ::testing::StartsWith("scoremerge-state 2\n"));
  const CommandResult report = CommandRunner::Run({"-q", again});
  EXPECT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(report.out, RecordedReport());
  const std::string twice = dir.Path("twice.state");
  EXPECT_EQ(CommandRunner::Run({"-q", "--state-out", twice, again}).status, 0);
  EXPECT_EQ(TestDirectory::ReadFile(twice), written);
  const CommandResult check = CommandRunner::Run({"--check", "-q", kState});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out, kState + ": ok\n");
}

// Version 2 reads to the same report, with what one go over its runs
// says of them, and is written again as it was.
TEST(GoldenStateTest, VersionTwoReadsToItsReportAndWhatOneGoSays) {
  const std::string warning =
      "scoremerge: warning: 1 run disagrees with the rest beyond the errors "
      "(another geometry, source or binning?): run2.txt ('phantom/cellFlux' "
      "index 0 is 1.31 +- 0.064 times the rest)\n";
  for (const char* jobs : {"1", "2", "8"}) {
    SCOPED_TRACE(jobs);
    const CommandResult result =
        CommandRunner::Run({"-q", "-j", jobs, kStateTwo});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, RecordedReport());
    EXPECT_EQ(result.err, warning);
  }
  TestDirectory dir;
  const std::string again = dir.Path("again.state");
  const std::string json = dir.Path("t.json");
  const CommandResult result =
      CommandRunner::Run({"-q", "--state-out", again, "--json", json, "-o",
                          dir.Path("r.txt"), kStateTwo});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(TestDirectory::ReadFile(again), TestDirectory::ReadFile(kStateTwo));
  EXPECT_THAT(TestDirectory::ReadFile(json),
              ::testing::HasSubstr("\"skipped\": [\n{\"file\": \"bad.txt\", "
                                   "\"line\": 1,"));
}

// The state stands for its runs: merged from them, the same report.
TEST(GoldenStateTest, TheCampaignsRunsMergeToTheRecordedReport) {
  const CommandResult result =
      CommandRunner::Run({"-q", kExamples + "/run1.txt",
                          kExamples + "/run2.txt", kExamples + "/run3.txt",
                          kGolden + "/run 4%.txt", kGolden + "/empty.txt"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, RecordedReport());
}

}  // namespace
