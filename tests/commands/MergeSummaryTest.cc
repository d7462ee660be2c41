// The summary line on standard error after a merge, and -q.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "CommandRunner.hh"
#include "TestDirectory.hh"

namespace {

// A run with a block for each scorer name, each with the given indices.
std::string RunText(
    const std::string& events,
    const std::vector<std::pair<std::string, std::vector<int>>>& scorers) {
  std::string text = "  Number of events processed : " + events + "\n";
  for (const auto& [name, indices] : scorers) {
    // The entry count comes from the index list, so the header agrees with the lines that follow
    // it.
    text += " MultiFunctionalDet: det\n PrimitiveScorer: " + name +
            "\n Number of entries= " + std::to_string(indices.size()) + "\n";
    for (const int index : indices) {
      text += " index: " + std::to_string(index) + " = 1 +-(REL) 0.1\n";
    }
    text += " SUM ALL = 1 +- 0.1\n";
  }
  return text;
}

// The expected entry counts are one more per scorer than its index lines, matching its SUM ALL
// line. With dose {0} and flux {0, 1} that is 2 + 3 = 5 entries; when only one run has flux, 1
// scorer and flux's 3 entries are not in every run.
TEST(MergeSummaryTest, CountsWhatWasMergedAndWhatSomeRunsLack) {
  const struct {
    const char* name;
    std::vector<std::string> runs;
    std::string summary;   // up to " in "
    std::string warnings;  // before it, kept under --quiet; FILE for run0
  } cases[] = {
      {"one run",
       {RunText("10", {{"dose", {0}}})},
       "merged 1 file, 10 events: 1 scorer, 2 entries",
       ""},
      {"the same entries in every run",
       {RunText("10", {{"dose", {0, 1}}}), RunText("20", {{"dose", {0, 1}}})},
       "merged 2 files, 30 events: 1 scorer, 3 entries",
       ""},
      {"an index one run lacks",
       {RunText("10", {{"dose", {0, 1}}}), RunText("20", {{"dose", {0}}})},
       "merged 2 files, 30 events: 1 scorer, 3 entries (0 scorers and 1 "
       "entry not in every run)",
       ""},
      {"a scorer one run lacks",
       {RunText("10", {{"dose", {0}}, {"flux", {0, 1}}}),
        RunText("20", {{"dose", {0}}}), RunText("30", {{"dose", {0}}})},
       "merged 3 files, 60 events: 2 scorers, 5 entries (1 scorer and 3 "
       "entries not in every run)",
       "scoremerge: warning: 1 run has other detector/scorer pairs than the "
       "other 2 runs (a scorer a run lacks is merged without that run and its "
       "events): FILE "
       "(has 'det/flux')\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDirectory dir;
    std::vector<std::string> arguments;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      arguments.push_back(dir.Write("run" + std::to_string(i), c.runs[i]));
    }
    const CommandResult result = CommandRunner::Run(arguments);
    EXPECT_EQ(result.status, 0);
    const std::string warnings =
        std::regex_replace(c.warnings, std::regex("FILE"), arguments[0]);
    // This has to stop the case on a mismatch: the next check takes the text after the warnings,
    // and substr throws when standard error is shorter than that.
    ASSERT_EQ(result.err.compare(0, warnings.size(), warnings), 0)
        << result.err;
    // The parentheses in the summary are escaped so that they match literally: "(0 scorers"
    // becomes "\(0 scorers". regex_match has to cover the whole remainder, so an unexpected
    // warning or a second line fails here too.
    EXPECT_TRUE(std::regex_match(
        result.err.substr(warnings.size()),
        std::regex("scoremerge: " +
                   std::regex_replace(c.summary, std::regex("[()]"), "\\$&") +
                   " in [0-9]+\\.[0-9]{3} s\n")))
        << result.err;

    // The same runs again: --quiet may drop the summary line only, so the report and the warnings
    // have to stay identical.
    arguments.push_back("--quiet");
    const CommandResult quiet = CommandRunner::Run(arguments);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, result.out);
    EXPECT_EQ(quiet.err, warnings);
  }
}

TEST(MergeSummaryTest, AFailedMergeGivesOnlyItsError) {
  TestDirectory dir;
  const CommandResult result = CommandRunner::Run(
      {dir.Write("run", RunText("10", {{"dose", {0}}})), dir.Path("missing")});
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err, ::testing::StartsWith(
                              "scoremerge: " + dir.Path("missing") + ": "));
  // The first newline is also the last character, so the error is a single line and no summary
  // follows it.
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
}

}  // namespace
