// End-to-end tests of the scoremerge command: the built binary run on files
// made by each test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "CommandRunner.hh"
#include "TestDirectory.hh"

namespace {

using namespace std::string_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::string kExamples = SCOREMERGE_EXAMPLES;

std::string Example(const std::string& name) {
  return TestDirectory::ReadFile(kExamples + "/" + name);
}

// The runs in the order in which expected-report.txt merges them. Callers append their options to
// the returned list.
std::vector<std::string> ExampleRuns() {
  return {kExamples + "/run1.txt", kExamples + "/run2.txt",
          kExamples + "/run3.txt"};
}

// A run of one scorer block, dose of detector phantom, around the lines in
// between its header and its end.
std::string RunText(const std::string& events, const std::string& count,
                    const std::string& entries) {
  return "  Number of events processed : " + events +
         "\n MultiFunctionalDet: phantom\n PrimitiveScorer: dose\n"
         " Number of entries= " +
         count + "\n" + entries;
}

// A run whose one block holds only its SUM ALL line, for checks of counts.
std::string WithEvents(const std::string& events) {
  // A count of 0 with no index lines is a sound block, so the event count is the only thing left
  // to refuse.
  return RunText(events, "0", " SUM ALL = 1 +- 1\n");
}

// Here the events are sound and the count alone varies. The block has no index lines, so any count
// but 0 is wrong even when it is a proper number.
std::string WithCount(const std::string& count) {
  return RunText("10", count, " SUM ALL = 1 +- 1\n");
}

const std::string kGoodRun =
    RunText("1000", "1", " index: 3 = 2 +-(REL) 0.125\n SUM ALL = 2 +- 0.25\n");

// The whole report is compared, character for character. Later tests expect the same text from
// other forms of the same input, so blanks, compression and the way the files are named must leave
// no trace in it.
TEST(CommandTest, MergesTheExamplesIntoTheExpectedReport) {
  std::vector<std::string> arguments = ExampleRuns();
  arguments.push_back("-q");
  const CommandResult result = CommandRunner::Run(arguments);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, Example("expected-report.txt"));
  EXPECT_THAT(result.err, IsEmpty());
}

TEST(CommandTest, TwoRunsOfOneEntryGiveTheStatisticsOfTheirSums) {
  // The first run: value 2 at 12.5 % over 1000 events; the second: value 4
  // at 6.25 % over 3000 events.
  TestDirectory dir;
  const std::string second = dir.Write(
      "b.txt", RunText("3000", "1",
                       " index: 3 = 4 +-(REL) 0.0625\n SUM ALL = 4 +- 0.25\n"));
  // The 3.5 weighs the values by their events: (1000 * 2 + 3000 * 4) / 4000. Average is the plain
  // mean of 2 and 4. Both absolute errors are 0.25, so the weighted average is 3 too, with the
  // error 0.25 / sqrt(2), about 0.177, which is 0.0589 of 3.
  const CommandResult result =
      CommandRunner::Run({dir.Write("a.txt", kGoodRun), second});
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(result.out, HasSubstr("  Number of events processed : 4000\n"));
  EXPECT_THAT(result.out,
              HasSubstr("\n index: 3  = 3.5 +-(REL) 0.285714 Average 3 "
                        "weighted_average 3 +-(REL) 0.0589256\n"));
}

TEST(CommandTest, ReadsCarriageReturnsTabsAndBlankLinesAsPlainBlanks) {
  std::string messy;
  // Each blank becomes blanks around a tab, and each line end becomes CR LF followed by an empty
  // line and one of blanks only. Only the first run is changed, so both forms are merged in one
  // command.
  for (const char c : Example("run1.txt")) {
    if (c == ' ') {
      messy += " \t ";
    } else if (c == '\n') {
      messy += "\r\n\r\n \t\r\n";
    } else {
      messy += c;
    }
  }
  TestDirectory dir;
  const CommandResult result =
      CommandRunner::Run({dir.Write("run1.txt", messy), kExamples + "/run2.txt",
                          kExamples + "/run3.txt"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, Example("expected-report.txt"));
}

TEST(CommandTest, ReadsGzipFiles) {
  TestDirectory dir;
  // A plain file comes first and two compressed ones after it, so both kinds of reading happen in
  // one merge.
  const CommandResult result =
      CommandRunner::Run({kExamples + "/run1.txt",
                          dir.WriteGzip("run2.txt.gz", Example("run2.txt")),
                          dir.WriteGzip("run3.txt.gz", Example("run3.txt"))});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, Example("expected-report.txt"));
}

TEST(CommandTest, ReadsTheFilesOfAListAfterThoseOnTheCommandLine) {
  TestDirectory dir;
  // The list has one line ending in CR LF, an empty line and one ending in LF. Neither the
  // carriage return nor the empty line may become part of a file name. run1.txt is given on the
  // command line and must come first for the report to match.
  const std::string list =
      kExamples + "/run2.txt\r\n\n" + kExamples + "/run3.txt\n";
  const CommandResult fromFile = CommandRunner::Run(
      {kExamples + "/run1.txt", "--files-from", dir.Write("list", list)});
  EXPECT_EQ(fromFile.status, 0) << fromFile.err;
  EXPECT_EQ(fromFile.out, Example("expected-report.txt"));

  // The name "-" reads the same list from standard input, which CommandRunner fills from
  // setup.input.
  CommandSetup setup;
  setup.input = list;
  const CommandResult fromInput =
      CommandRunner::Run({kExamples + "/run1.txt", "--files-from", "-"}, setup);
  EXPECT_EQ(fromInput.status, 0) << fromInput.err;
  EXPECT_EQ(fromInput.out, Example("expected-report.txt"));
}

TEST(CommandTest, WarnsOfOneScorerNameUnderTwoDetectors) {
  TestDirectory dir;
  const std::string twoDetectors =
      kGoodRun +
      " MultiFunctionalDet: shield\n PrimitiveScorer: dose\n"
      " Number of entries= 0\n SUM ALL = 1 +- 0.1\n";
  const CommandResult result = CommandRunner::Run(
      {dir.Write("two.txt", twoDetectors), "-o", dir.Path("report.txt")});
  // This is only a warning: the command succeeds and the second detector is still in the report.
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(result.err,
              HasSubstr("scoremerge: " + dir.Path("two.txt") +
                        ":8: warning: primitive scorer 'dose' also appears "
                        "under detector 'phantom' (line 2)"));
  EXPECT_THAT(TestDirectory::ReadFile(dir.Path("report.txt")),
              HasSubstr("MultiFunctionalDet: shield"));
}

TEST(CommandTest, VerbosityWritesLibraryDiagnosticsOnStandardOutput) {
  TestDirectory dir;
  std::vector<std::string> arguments = ExampleRuns();
  // The diagnostics go to standard output, so the report is sent to a file to be compared on its
  // own.
  arguments.insert(arguments.end(), {"-v", "1", "-o", dir.Path("report.txt")});
  const CommandResult result = CommandRunner::Run(arguments);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr(" SCORER TO ADD cellFlux N= 2 TO "));
  EXPECT_EQ(TestDirectory::ReadFile(dir.Path("report.txt")),
            Example("expected-report.txt"));
}

// One malformed run and the start of the message it must bring. The content is a std::string
// because some cases hold a NUL byte, at which a C string would end.
struct BadInput {
  const char* name;
  std::string content;
  const char* message;  // after "scoremerge: FILE"
};

// Each case is the second of two runs, so that the first has been merged
// when the bad one is found.
const BadInput kBadInputs[] = {
    {"empty file", "", ": the file is empty"},
    {"blank lines only", "\n \t\r\n", ": no events line"},
    {"events line only", "  Number of events processed : 10\n",
     ":1: no scorer block"},
    {"no events line", " MultiFunctionalDet: phantom\n PrimitiveScorer: dose\n",
     ":1: expected the events line 'Number of events processed : N', found "
     "'MultiFunctionalDet: phantom'"},
    {"two events lines", kGoodRun + "  Number of events processed : 10\n",
     ":7: a second events line (the first is line 1)"},
    {"event count nan", WithEvents("nan"),
     ":1: event count 'nan' is not a finite number"},
    {"event count too large for a double", WithEvents("1e400"),
     ":1: event count '1e400' is not a finite number"},
    {"event count negative", WithEvents("-5"),
     ":1: event count '-5' must be at least 1"},
    {"event count zero", WithEvents("0"),
     ":1: event count '0' must be at least 1"},
    {"event count fractional", WithEvents("2.5"),
     ":1: event count '2.5' must be a whole number"},
    {"event count past 64 bits", WithEvents("1e19"),
     ":1: event count '1e19' is too large"},
    {"event count with trailing text", WithEvents("10k"),
     ":1: event count '10k' is not a number"},
    {"entry count negative", WithCount("-1"),
     ":4: entry count '-1' must be a whole number of at least 0"},
    {"entry count fractional", WithCount("2.5"),
     ":4: entry count '2.5' must be a whole number"},
    {"entry count nan", WithCount("nan"),
     ":4: entry count 'nan' must be a whole number"},
    {"entry count huge",
     RunText("10", "1e300", " index: 1 = 1 +-(REL) 1\n SUM ALL = 1 +- 1\n") +
         " MultiFunctionalDet: phantom\n",
     ":4: 'Number of entries= 1e300' but the block of scorer 'dose' has 1 "
     "index lines"},
    {"more index lines than counted",
     RunText("10", "1",
             " index: 1 = 1 +-(REL) 1\n index: 2 = 1 +-(REL) 1\n"
             " SUM ALL = 1 +- 1\n") +
         " MultiFunctionalDet: phantom\n",
     ":4: 'Number of entries= 1' but the block of scorer 'dose' has 2 index "
     "lines"},
    {"block cut off at the end",
     RunText("10", "2", " index: 1 = 1 +-(REL) 1\n"),
     ":5: the file ends inside the block of scorer 'dose' begun at line 2 "
     "(truncated?): it has 1 of 2 index lines and no SUM ALL line"},
    {"last line cut off inside a number",
     RunText("10", "0", " SUM ALL = 2 +- 0."),
     ":5: the file ends inside this line, with no end of line (truncated?)"},
    {"header cut off at the end",
     "  Number of events processed : 10\n MultiFunctionalDet: phantom\n",
     ":2: the file ends inside the header of the block begun at line 2"},
    {"no SUM ALL line",
     RunText("10", "1", " index: 1 = 1 +-(REL) 1\n") +
         " MultiFunctionalDet: other\n",
     ":2: the block of scorer 'dose' has no SUM ALL line"},
    {"two SUM ALL lines",
     RunText("10", "0", " SUM ALL = 1 +- 1\n SUM ALL = 1 +- 1\n"),
     ":6: a second SUM ALL line in the block (the first is line 5)"},
    {"value read only in part",
     RunText("10", "1", " index: 1 = 1.5x +-(REL) 1\n SUM ALL = 1 +- 1\n"),
     ":5: value '1.5x' is not a number"},
    {"relative error not a number",
     RunText("10", "1", " index: 1 = 1 +-(REL) --\n SUM ALL = 1 +- 1\n"),
     ":5: relative error '--' is not a number"},
    {"SUM ALL error not a number", RunText("10", "0", " SUM ALL = 1 +- e\n"),
     ":5: error 'e' is not a number"},
    {"index line without its error",
     RunText("10", "1", " index: 1 = 1 +-(REL)\n SUM ALL = 1 +- 1\n"),
     ":5: malformed index line: expected 'index: INDEX = VALUE +-(REL) "
     "ERROR'"},
    {"line of a merged report",
     RunText("10", "1",
             " index: 1  = 1 +-(REL) 0.1 Average 1 weighted_average 1 +-(REL) "
             "0.1\n"),
     ":5: malformed index line: expected 'index: INDEX = VALUE +-(REL) "
     "ERROR'; this is a line of a merged report"},
    {"index line before the count",
     "  Number of events processed : 10\n MultiFunctionalDet: phantom\n"
     " PrimitiveScorer: dose\n index: 1 = 1 +-(REL) 1\n",
     ":4: expected 'Number of entries= N' after the scorer line, found "
     "'index: 1 = 1 +-(REL) 1'"},
    {"unknown line in a block",
     RunText("10", "0", " SUM ALL = 1 +- 1\n G4WT0 > dose 1\n"),
     ":6: expected an 'index:' line, the 'SUM ALL' line or the next "
     "'MultiFunctionalDet:' line, found 'G4WT0 > dose 1'"},
    {"detector name of two words",
     "  Number of events processed : 10\n MultiFunctionalDet: my det\n",
     ":2: malformed detector line"},
    {"same index twice in a block",
     RunText("10", "2",
             " index: 1 = 1 +-(REL) 1\n index: 1 = 2 +-(REL) 1\n"
             " SUM ALL = 1 +- 1\n"),
     ":6: index '1' appears twice in the block (first at line 5)"},
    {"same bin twice in a block, spelled differently",
     RunText("10", "3",
             " index: 1-2 = 1 +-(REL) 1\n index: 3 = 1 +-(REL) 1\n"
             " index: 1.0-2e0 = 2 +-(REL) 1\n SUM ALL = 1 +- 1\n"),
     ":7: index '1.0-2e0' is the same bin as '1-2' in the block (first at "
     "line 5)"},
    {"same block twice",
     kGoodRun + " MultiFunctionalDet: phantom\n PrimitiveScorer: dose\n",
     ":8: scorer 'dose' of detector 'phantom' already has a block at line 2"},
    {"NUL byte in a line", RunText("10", "1", " index: 1 = 1\0 +-(REL) 1\n"s),
     ":5: control character '\\x00' in the line (binary data?)"},
    {"binary garbage", "\x1f\x8b\x08\x00\xff\xfe"s,
     ":1: control character '\\x1f'"},
};

TEST(CommandTest, RefusesEachMalformedInputAndWritesNothing) {
  for (const BadInput& bad : kBadInputs) {
    SCOPED_TRACE(bad.name);
    // A new directory for each case, so that the list of names at the end holds only what this
    // case made.
    TestDirectory dir;
    const std::string good = dir.Write("good.txt", kGoodRun);
    const std::string path = dir.Write("bad.txt", bad.content);
    const CommandResult result =
        CommandRunner::Run({good, path, "-o", dir.Path("report.txt")});
    EXPECT_EQ(result.status, 2);
    // rfind from position 0 can match only at the start, so this asks whether the error text
    // begins with the message. The table may therefore leave out the end of a message.
    EXPECT_EQ(result.err.rfind("scoremerge: " + path + bad.message, 0), 0u)
        << result.err;
    // The only line end is the last character: one line per refusal, even when the input holds
    // control characters. An empty error text is caught by the check before.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_THAT(result.out, IsEmpty());
    // Neither the report nor a partly written file under another name may be left, although the
    // good run had been read before the bad one.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"bad.txt", "good.txt"}));
  }
}

TEST(CommandTest, RefusesFilesThatCannotBeRead) {
  TestDirectory dir;
  const std::string good = dir.Write("good.txt", kGoodRun);
  const std::string compressed = dir.WriteGzip("whole.gz", kGoodRun);
  const std::string gzip = TestDirectory::ReadFile(compressed);
  std::string corrupt = gzip;
  // A gzip file ends in four bytes of CRC-32 and four of length, so the sixth byte from the end
  // lies in the CRC. The data still unpacks in full, and only the check at its end can find the
  // damage.
  corrupt[gzip.size() - 6] ^= 0x55;  // in the checksum of the data
  // Path("") names the directory itself. The last case gives the good file a second time, since
  // the loop puts it first in every command.
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {dir.Path("missing.txt"), ": cannot open: No such file or directory"},
      {dir.Path(""), ": is a directory"},
      {dir.Write("cut.gz", gzip.substr(0, gzip.size() / 2)),
       ": the compressed data ends early (truncated .gz file)"},
      {dir.Write("corrupt.gz", corrupt),
       ": corrupt compressed data (incorrect data check)"},
      {dir.Write("plain.gz", kGoodRun),
       ": the name ends in .gz but the file is not gzip data"},
      {good, ": is the same file as " + good +
                 ", given before; its run would be merged twice"},
  };
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad.path);
    const CommandResult result = CommandRunner::Run({good, bad.path});
    EXPECT_EQ(result.status, 2);
    // The whole text is compared here, so a second message or a missing reason fails the test.
    EXPECT_EQ(result.err, "scoremerge: " + bad.path + bad.message + "\n")
        << result.err;
    EXPECT_THAT(result.out, IsEmpty());
  }
}

// Both commands have the same arguments but for -f, so the refusal can only come from the existing
// file. It must leave that file as it was.
TEST(CommandTest, RefusesToOverwriteWithoutForce) {
  TestDirectory dir;
  const std::string report = dir.Write("report.txt", "an earlier merge\n");
  std::vector<std::string> arguments = ExampleRuns();
  arguments.insert(arguments.end(), {"-o", report});

  const CommandResult refused = CommandRunner::Run(arguments);
  // The status is 1 for a refused output, while inputs that cannot be read or parsed give 2.
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "scoremerge: " + report + ": exists; use -f to overwrite it\n");
  EXPECT_EQ(TestDirectory::ReadFile(report), "an earlier merge\n");

  arguments.push_back("-f");
  const CommandResult forced = CommandRunner::Run(arguments);
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(TestDirectory::ReadFile(report), Example("expected-report.txt"));
  // Only the report may be in the directory after it was replaced, with no file left over from
  // writing it.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"report.txt"});
}

TEST(CommandTest, ReplacesTheFileASymlinkNamesAndKeepsTheLink) {
  TestDirectory dir;
  const std::string report = dir.Write("report.txt", "old\n");
  // The target is relative, so it is resolved from the directory of the link and not from the one
  // the command runs in.
  ASSERT_EQ(symlink("report.txt", dir.Path("latest").c_str()), 0);
  std::vector<std::string> arguments = ExampleRuns();
  arguments.insert(arguments.end(), {"-f", "-o", dir.Path("latest")});
  const CommandResult result = CommandRunner::Run(arguments);
  EXPECT_EQ(result.status, 0) << result.err;
  struct stat link {};
  // lstat looks at the link itself. With stat, which follows it, S_ISLNK could not hold even if
  // the link were still there.
  ASSERT_EQ(lstat(dir.Path("latest").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(TestDirectory::ReadFile(report), Example("expected-report.txt"));
}

TEST(CommandTest, RefusesAnOutputThatIsAnInputByAnyName) {
  TestDirectory dir;
  const std::string run = dir.Write("run.txt", kGoodRun);
  ASSERT_EQ(symlink("run.txt", dir.Path("symlink").c_str()), 0);
  // A hard link has another path and no target to follow, so comparing names or resolved paths
  // would not find it; the files themselves have to be compared.
  ASSERT_EQ(link(run.c_str(), dir.Path("hardlink").c_str()), 0);
  const std::string list = dir.Write("list", run + "\n");
  const struct {
    std::vector<std::string> arguments;
    std::string target;
  } cases[] = {
      {{run}, run},
      {{run}, dir.Path("symlink")},
      {{run}, dir.Path("hardlink")},
      {{"--files-from", list}, list},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    std::vector<std::string> arguments = c.arguments;
    // With -f an existing file is no reason to refuse, so only the check against the inputs can
    // stop the command. The list given to --files-from counts as an input as well.
    arguments.insert(arguments.end(), {"-f", "-o", c.target});
    const CommandResult result = CommandRunner::Run(arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("; the report would replace it\n"));
    EXPECT_EQ(TestDirectory::ReadFile(run), kGoodRun);
    EXPECT_EQ(TestDirectory::ReadFile(list), run + "\n");
  }
}

TEST(CommandTest, AnUnwritableDirectoryIsLeftEmpty) {
  TestDirectory dir;
  const std::string run = dir.Write("run.txt", kGoodRun);
  // The umask can only take permissions away, so the directory is without write permission
  // whatever it is set to.
  ASSERT_EQ(mkdir(dir.Path("out").c_str(), 0555), 0);
  CommandSetup setup;
  // Root may write despite the directory's mode, so a test run as root has to give up its rights
  // for the write to fail.
  setup.dropRoot = true;
  const CommandResult result =
      CommandRunner::Run({run, "-o", dir.Path("out/report.txt")}, setup);
  // The binary may lie where the other user cannot reach it. Nothing was run then, so the test is
  // skipped and not failed.
  if (result.status == kCannotReachBinary) {
    GTEST_SKIP() << "run as root, and nobody cannot reach " SCOREMERGE_BINARY;
  }
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "scoremerge: " + dir.Path("out/report.txt") +
                            ": cannot create a file in " + dir.Path("out") +
                            ": Permission denied\n");
  EXPECT_THAT(dir.Names("out"), IsEmpty());
}

TEST(CommandTest, AFailedWriteLeavesNoFileBehind) {
  // The report of the examples is longer than the file size limit, so the
  // write fails part way.
  TestDirectory dir;
  std::vector<std::string> arguments = ExampleRuns();
  arguments.insert(arguments.end(), {"-o", dir.Path("report.txt")});
  CommandSetup setup;
  // The limit holds for every regular file the command writes, the captured standard error among
  // them, so the message must stay below 512 bytes too.
  setup.fileSizeLimit = 512;
  // Without this the signal sent at the limit would end the command; ignored, the write fails with
  // "File too large" and the command can report it.
  setup.ignoreFileSizeSignal = true;
  const CommandResult result = CommandRunner::Run(arguments, setup);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "scoremerge: " + dir.Path("report.txt") +
                            ": cannot write: File too large\n");
  EXPECT_THAT(dir.Names(), IsEmpty());
}

TEST(CommandTest, ASignalDuringTheWriteLeavesNoFileBehind) {
  TestDirectory dir;
  std::vector<std::string> arguments = ExampleRuns();
  arguments.insert(arguments.end(), {"-o", dir.Path("report.txt")});
  CommandSetup setup;
  setup.fileSizeLimit = 512;
  // The signal is not ignored here, so it arrives in the middle of the write. The command must
  // leave no file and still end by that signal, which tells its caller why it stopped.
  const CommandResult result = CommandRunner::Run(arguments, setup);
  EXPECT_EQ(result.signal, SIGXFSZ);
  EXPECT_THAT(dir.Names(), IsEmpty());
}

TEST(CommandTest, ReportsAFullDevice) {
  // Each write to /dev/full fails as if the disk were full. The device exists already, yet no -f
  // is needed to name it as the output.
  const CommandResult direct =
      CommandRunner::Run({kExamples + "/run1.txt", "-o", "/dev/full"});
  EXPECT_EQ(direct.status, 1);
  EXPECT_EQ(direct.err,
            "scoremerge: /dev/full: cannot write: No space left on device\n");

  CommandSetup setup;
  // Standard output is opened on the device itself, so the failure has to be noticed on a stream
  // the command did not open. Nothing is captured in result.out then.
  setup.stdoutPath = "/dev/full";
  const CommandResult redirected =
      CommandRunner::Run({kExamples + "/run1.txt"}, setup);
  EXPECT_EQ(redirected.status, 1);
  EXPECT_EQ(redirected.err,
            "scoremerge: standard output: cannot write the report\n");
}

// The input "x" is never made. An empty output or list name must be reported all the same, not the
// missing input. Mistakes in usage give 1, not the 2 of bad inputs.
TEST(CommandTest, AnswersUsageQuestionsAndMistakes) {
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* text;  // on standard output for 0, else on standard error
  } cases[] = {
      {{"--version"}, 0, "scoremerge "},
      {{"--help"}, 0, "--files-from"},
      {{}, 1, "scoremerge: no input files"},
      {{"--no-such-option", "x"}, 1, "scoremerge: "},
      {{"-v", "-1", "x"}, 1, "scoremerge: "},
      {{"x", "-o", ""}, 1, "scoremerge: --output: the file name is empty"},
      {{"x", "--files-from", ""},
       1,
       "scoremerge: --files-from: the file name is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const CommandResult result = CommandRunner::Run(c.arguments);
    EXPECT_EQ(result.status, c.status);
    // Answers that were asked for go to standard output and mistakes to standard error, so the
    // status decides which of the two is searched.
    EXPECT_THAT(c.status == 0 ? result.out : result.err, HasSubstr(c.text));
  }
}

}  // namespace
