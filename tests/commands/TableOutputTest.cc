// The tables written beside the report: all outputs are placed together or
// not at all, and targets that would clash or destroy something are refused
// before any work is done.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "CommandRunner.hh"
#include "SampleRun.hh"
#include "TestDirectory.hh"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Runs the command on a small sample run with the report, the CSV table and the JSON table sent to
// various targets, then checks the texts and the exact set of names left in the directory.
// Successful runs must yield the outputs asked for, while a refused or failed run must leave the
// directory as it was. The header is shared by the tests as the prefix of a CSV table, so a
// changed column must be changed here and in the rows expected after it.
const std::string kCsvHeader =
    "detector,scorer,index,low,high,number,mean,error,relative_error,"
    "propagated_error,propagated_relative_error,average,weighted_average,"
    "weighted_error,weighted_relative_error,runs,runs_with_entry,events\n";

TEST(TableOutputTest, WritesBothTablesBesideTheReport) {
  TestDirectory dir;
  const std::string run = dir.Write("run.txt", kSampleRun);
  // Without -o the report goes to standard output, which gives the text that the report file must
  // match below.
  const CommandResult plain = CommandRunner::Run({run, "-q"});
  const CommandResult result =
      CommandRunner::Run({run, "-q", "-o", dir.Path("report.txt"), "--csv",
                          dir.Path("t.csv"), "--json", dir.Path("t.json")});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.out, IsEmpty());
  EXPECT_EQ(TestDirectory::ReadFile(dir.Path("report.txt")), plain.out);
  // The row fills the 18 columns in order: low and high are empty for index 3, and with one run
  // error and relative_error are nan, while the propagated pair is 0.25 and 0.25 / 2 = 0.125.
  EXPECT_THAT(
      TestDirectory::ReadFile(dir.Path("t.csv")),
      StartsWith(kCsvHeader +
                 "phantom,dose,3,,,3,2,nan,nan,0.25,0.125,2,2,0.25,0.125,1,1,"
                 "1000\n"));
  EXPECT_THAT(TestDirectory::ReadFile(dir.Path("t.json")),
              StartsWith("{\"tool\": \"scoremerge\""));
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"report.txt", "run.txt",
                                                   "t.csv", "t.json"}));
}

// The report needs -o here, since standard output can take only one of the two.
TEST(TableOutputTest, ATableCanGoToStandardOutputInsteadOfTheReport) {
  TestDirectory dir;
  const CommandResult result =
      CommandRunner::Run({dir.Write("run.txt", kSampleRun), "-q", "-o",
                          dir.Path("report.txt"), "--csv", "-"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.out, StartsWith(kCsvHeader + "phantom,dose,3,"));
}

TEST(TableOutputTest, AFailedTableWriteLeavesNoOutputAtAll) {
  // The report and the CSV table fit under the file size limit; the JSON
  // table does not, so its write fails after the others were written.
  TestDirectory dir;
  const std::string run = dir.Write("run.txt", kSampleRun);
  CommandSetup setup;
  setup.fileSizeLimit = 400;
  // Writing past the limit raises SIGXFSZ, which by default ends the process; with the signal
  // ignored the write fails with EFBIG instead, and the command lives on to remove its outputs and
  // print the message.
  setup.ignoreFileSizeSignal = true;
  const CommandResult result =
      CommandRunner::Run({run, "-o", dir.Path("report.txt"), "--csv",
                          dir.Path("t.csv"), "--json", dir.Path("t.json")},
                         setup);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "scoremerge: " + dir.Path("t.json") +
                            ": cannot write: File too large\n");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"run.txt"});
}

TEST(TableOutputTest, RefusesTargetsThatClashOrWouldDestroySomething) {
  TestDirectory dir;
  const std::string run = dir.Write("run.txt", kSampleRun);
  const std::string earlier = dir.Write("earlier.csv", "an earlier table\n");
  const std::string report = dir.Path("report.txt");
  // The two names "t" and "./t" differ as text but lead to one file, so comparing strings would
  // not catch them. The input case passes -f to show that permission to overwrite does not extend
  // to inputs. The standard output case clashes because no -o is given and the report goes there
  // too.
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;  // after "scoremerge: "
  } cases[] = {
      {"the report's file",
       {"-o", report, "--csv", report},
       report + ": is named for both the report and the CSV table"},
      {"one file by two names",
       {"-o", report, "--csv", dir.Path("t"), "--json", dir.Path("./t")},
       dir.Path("./t") +
           ": is named for both the CSV table and the JSON table"},
      {"an existing file",
       {"-o", report, "--csv", earlier},
       earlier + ": exists; use -f to overwrite it"},
      {"an input",
       {"-f", "-o", report, "--json", run},
       run + ": is the input " + run + "; the JSON table would replace it"},
      {"two on standard output",
       {"--csv", "-"},
       "standard output: can take only one of the report and the CSV table"},
      {"a missing directory",
       {"-o", report, "--json", dir.Path("no/t.json")},
       dir.Path("no/t.json") + ": cannot create a file in " + dir.Path("no") +
           ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {run};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const CommandResult result = CommandRunner::Run(arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, IsEmpty());
    EXPECT_EQ(result.err, "scoremerge: " + c.message + "\n");
    // The cases share one directory, so a file left by any of them, or a change to the two written
    // above, shows up here.
    EXPECT_EQ(dir.Names(),
              (std::vector<std::string>{"earlier.csv", "run.txt"}));
    EXPECT_EQ(TestDirectory::ReadFile(earlier), "an earlier table\n");
    EXPECT_EQ(TestDirectory::ReadFile(run), kSampleRun);
  }
}

TEST(TableOutputTest, ForceReplacesAnEarlierTable) {
  TestDirectory dir;
  const std::string earlier = dir.Write("t.csv", "an earlier table\n");
  const CommandResult result =
      CommandRunner::Run({dir.Write("run.txt", kSampleRun), "-q", "-f", "-o",
                          dir.Path("report.txt"), "--csv", earlier});
  EXPECT_EQ(result.status, 0) << result.err;
  // The header at the very start shows that the old text was replaced, not appended to.
  EXPECT_THAT(TestDirectory::ReadFile(earlier), StartsWith(kCsvHeader));
}

}  // namespace
