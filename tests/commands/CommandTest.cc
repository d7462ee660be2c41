// End-to-end tests of the scoremerge command: the built binary run on files
// made by each test. The ways a bad input, a bad output or a failing system
// call must end the command are in HostileInputTest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "CommandRunner.hh"
#include "SampleRun.hh"
#include "TestDirectory.hh"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The examples directory, set by a macro when the tests are built. It holds the sample runs and
// the report expected of them, and the documented score file is found relative to it.
const std::string kExamples = SCOREMERGE_EXAMPLES;

std::string Example(const std::string& name) {
  return TestDirectory::ReadFile(kExamples + "/" + name);
}

// Many tests merge these three runs and compare with expected-report.txt. Tests that pass some of
// them compressed, reformatted or through a list keep the same order, so the one expected report
// serves them too.
std::vector<std::string> ExampleRuns() {
  return {kExamples + "/run1.txt", kExamples + "/run2.txt",
          kExamples + "/run3.txt"};
}

TEST(CommandTest, MergesTheExamplesIntoTheExpectedReport) {
  std::vector<std::string> arguments = ExampleRuns();
  // With -q the summary line is left out, which is why standard error can be expected empty; the
  // report goes to standard output because no -o is given.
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
  const CommandResult result =
      CommandRunner::Run({dir.Write("a.txt", kSampleRun), second});
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(result.out, HasSubstr("  Number of events processed : 4000\n"));
  // 3.5 is the mean weighted by events, (1000 * 2 + 3000 * 4) / 4000, and Average 3 the plain mean
  // of 2 and 4. Both runs have the absolute error 0.25 (2 * 0.125 and 4 * 0.0625), so the weighted
  // average is 3 as well, with the error 0.25 / sqrt(2) = 0.176777, or 0.0589256 of 3. The
  // 0.285714 is 1 / 3.5, where 1 is the standard error of the mean of 2 and 4.
  EXPECT_THAT(result.out,
              HasSubstr("\n index: 3  = 3.5 +-(REL) 0.285714 Average 3 "
                        "weighted_average 3 +-(REL) 0.0589256\n"));
}

// Rewrites one example so that its layout changes but its words do not, and expects the unchanged
// report. Every blank grows to blank, tab, blank; every line end becomes a CRLF followed by an
// empty line and a line of blank and tab.
TEST(CommandTest, ReadsCarriageReturnsTabsAndBlankLinesAsPlainBlanks) {
  std::string messy;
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

// The first run stays plain, so this also covers compressed and plain files in one merge.
TEST(CommandTest, ReadsGzipFiles) {
  TestDirectory dir;
  const CommandResult result =
      CommandRunner::Run({kExamples + "/run1.txt",
                          dir.WriteGzip("run2.txt.gz", Example("run2.txt")),
                          dir.WriteGzip("run3.txt.gz", Example("run3.txt"))});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, Example("expected-report.txt"));
}

TEST(CommandTest, ReadsTheFilesOfAListAfterThoseOnTheCommandLine) {
  TestDirectory dir;
  // The first name ends in CRLF and an empty line follows it. A carriage return kept as part of
  // the name, or the empty line taken as a name, would make the command fail to open a file.
  const std::string list =
      kExamples + "/run2.txt\r\n\n" + kExamples + "/run3.txt\n";
  const CommandResult fromFile = CommandRunner::Run(
      {kExamples + "/run1.txt", "--files-from", dir.Write("list", list)});
  EXPECT_EQ(fromFile.status, 0) << fromFile.err;
  EXPECT_EQ(fromFile.out, Example("expected-report.txt"));

  // The same list again through standard input, which --files-from takes for the name "-".
  CommandSetup setup;
  setup.input = list;
  const CommandResult fromInput =
      CommandRunner::Run({kExamples + "/run1.txt", "--files-from", "-"}, setup);
  EXPECT_EQ(fromInput.status, 0) << fromInput.err;
  EXPECT_EQ(fromInput.out, Example("expected-report.txt"));
}

TEST(CommandTest, ReadsANulSeparatedListWithNull) {
  // As find -print0 writes it: every name ended by a NUL, and a name may
  // hold blanks and line ends.
  TestDirectory dir;
  const std::string odd = dir.Write("run 2\n.txt", Example("run2.txt"));
  // The NULs are added as characters, since a literal "\0" would be taken as an empty C string and
  // add nothing. The last name is ended by one too, and that must not count as a further, empty
  // name.
  const std::string list = odd + '\0' + kExamples + "/run3.txt" + '\0';
  // Both spellings of the option must behave alike, with the list in a file and on standard input.
  for (const char* option : {"--null", "-0"}) {
    SCOPED_TRACE(option);
    const CommandResult fromFile =
        CommandRunner::Run({kExamples + "/run1.txt", option, "--files-from",
                            dir.Write("list", list), "-q"});
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_EQ(fromFile.out, Example("expected-report.txt"));

    CommandSetup setup;
    setup.input = list;
    const CommandResult fromInput = CommandRunner::Run(
        {kExamples + "/run1.txt", option, "--files-from", "-", "-q"}, setup);
    EXPECT_EQ(fromInput.status, 0) << fromInput.err;
    EXPECT_EQ(fromInput.out, Example("expected-report.txt"));
  }
}

TEST(CommandTest, RefusesANulByteInAListOfLines) {
  // Read as lines, such a list would merge the first name of each line
  // alone and say nothing.
  TestDirectory dir;
  // The first line is a plain name and the NULs stand in the second, hence the ":2:" in the
  // message. The last piece has no line end, so the check must cover an unfinished line too.
  const std::string list =
      dir.Write("list", kExamples + "/run2.txt\n" + kExamples + "/run3.txt" +
                            '\0' + kExamples + "/run1.txt" + '\0');
  // The list is part of the command: a wrong one is a usage error.
  const std::string nulMessage =
      ":2: the list holds a NUL byte; a NUL-separated list (find -print0) is "
      "read with --null\n";
  // The list is tried as a file, on standard input and under --check, where it must be refused the
  // same way. The last command shows that --null without a list is a mistake as well, not an
  // option silently ignored.
  ExpectEachRefused({
      {{"--files-from", list}, "", 1, "scoremerge: " + list + nulMessage},
      {{"--files-from", "-"},
       TestDirectory::ReadFile(list),
       1,
       "scoremerge: standard input" + nulMessage},
      {{"--check", "--files-from", list},
       "",
       1,
       "scoremerge: " + list + nulMessage},
      {{"--null", kExamples + "/run2.txt"},
       "",
       1,
       "scoremerge: --null reads the list of --files-from; give that too\n"},
  });
}

TEST(CommandTest, WarnsOfOneScorerNameUnderTwoDetectors) {
  TestDirectory dir;
  const std::string twoDetectors =
      kSampleRun +
      " MultiFunctionalDet: shield\n PrimitiveScorer: dose\n"
      " Number of entries= 0\n SUM ALL = 1 +- 0.1\n";
  // The repeated name is worth a warning but not a refusal: the status stays 0 and the report
  // still holds the second detector.
  const CommandResult result = CommandRunner::Run(
      {dir.Write("two.txt", twoDetectors), "-o", dir.Path("report.txt")});
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(result.err,
              HasSubstr("scoremerge: " + dir.Path("two.txt") +
                        ":8: warning: primitive scorer 'dose' also appears "
                        "under detector 'phantom' (line 2)"));
  EXPECT_THAT(TestDirectory::ReadFile(dir.Path("report.txt")),
              HasSubstr("MultiFunctionalDet: shield"));
}

TEST(CommandTest, WarnsOnceOfOneScorerNameUnderManyDetectors) {
  TestDirectory dir;
  std::string manyDetectors = kSampleRun;
  for (int i = 0; i < 999; ++i) {
    manyDetectors += " MultiFunctionalDet: shield" + std::to_string(i) +
                     "\n PrimitiveScorer: dose\n Number of entries= 0\n"
                     " SUM ALL = 1 +- 0.1\n";
  }
  const std::string run = dir.Write("many.txt", manyDetectors);
  const CommandResult result =
      CommandRunner::Run({"-q", run, "-o", dir.Path("report.txt")});
  EXPECT_EQ(result.status, 0);
  // Compared whole, so that a second warning for any of the other detectors would fail the test.
  EXPECT_EQ(result.err,
            "scoremerge: " + run +
                ":8: warning: primitive scorer 'dose' also appears under "
                "detector 'phantom' (line 2), and under 998 more detectors "
                "after this one (the last at line 3999); all share one event "
                "total, which then counts this run's events once for each\n");
}

TEST(CommandTest, VerbosityWritesLibraryDiagnosticsOnStandardOutput) {
  TestDirectory dir;
  std::vector<std::string> arguments = ExampleRuns();
  // The diagnostics share standard output with a report that has no -o, so the report is sent to a
  // file, where it can be compared byte for byte.
  arguments.insert(arguments.end(), {"-v", "1", "-o", dir.Path("report.txt")});
  const CommandResult result = CommandRunner::Run(arguments);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr(" SCORER TO ADD cellFlux N= 2 TO "));
  EXPECT_EQ(TestDirectory::ReadFile(dir.Path("report.txt")),
            Example("expected-report.txt"));
}

TEST(CommandTest, RefusesToOverwriteWithoutForce) {
  TestDirectory dir;
  const std::string report = dir.Write("report.txt", "an earlier merge\n");
  std::vector<std::string> arguments = ExampleRuns();
  arguments.insert(arguments.end(), {"-o", report});

  // Without -f the earlier file must survive with its contents, not just be reported as existing.
  const CommandResult refused = CommandRunner::Run(arguments);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "scoremerge: " + report + ": exists; use -f to overwrite it\n");
  EXPECT_EQ(TestDirectory::ReadFile(report), "an earlier merge\n");

  arguments.push_back("-f");
  const CommandResult forced = CommandRunner::Run(arguments);
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(TestDirectory::ReadFile(report), Example("expected-report.txt"));
  // The report alone may remain in the directory; a temporary file left over from either run would
  // show up here.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"report.txt"});
}

TEST(CommandTest, ReplacesTheFileASymlinkNamesAndKeepsTheLink) {
  TestDirectory dir;
  const std::string report = dir.Write("report.txt", "old\n");
  // The link's target is relative and so resolved in the link's own directory. A command that
  // renamed its new file over "latest" would destroy the link and leave "old" in report.txt; the
  // checks below catch both.
  ASSERT_EQ(symlink("report.txt", dir.Path("latest").c_str()), 0);
  std::vector<std::string> arguments = ExampleRuns();
  arguments.insert(arguments.end(), {"-f", "-o", dir.Path("latest")});
  const CommandResult result = CommandRunner::Run(arguments);
  EXPECT_EQ(result.status, 0) << result.err;
  struct stat link {};
  // lstat looks at the link itself, where stat would follow it and report a regular file.
  ASSERT_EQ(lstat(dir.Path("latest").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(TestDirectory::ReadFile(report), Example("expected-report.txt"));
}

TEST(CommandTest, ASignalDuringTheWriteLeavesNoFileBehind) {
  TestDirectory dir;
  std::vector<std::string> arguments = ExampleRuns();
  arguments.insert(arguments.end(), {"-o", dir.Path("report.txt")});
  CommandSetup setup;
  // The report is longer than 512 bytes, so writing it raises SIGXFSZ, which is not ignored here.
  // The command must still end by that signal, so that its caller sees the true cause, and must
  // first remove what it had begun to write. The captured streams lie in a directory of their own
  // and do not appear in dir.Names().
  setup.fileSizeLimit = 512;
  const CommandResult result = CommandRunner::Run(arguments, setup);
  EXPECT_EQ(result.signal, SIGXFSZ);
  EXPECT_THAT(dir.Names(), IsEmpty());
}

TEST(CommandTest, AnswersUsageQuestionsAndMistakes) {
  // Mistakes are reported under the long option name whichever form was typed: -o becomes --output
  // and -j becomes --jobs. Unknown options are gathered into one message instead of stopping at
  // the first. Some texts are just the part of the output that matters, so they are looked for as
  // substrings.
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* text;  // on standard output for 0, else on standard error
  } cases[] = {
      {{"--version"}, 0, "scoremerge "},
      {{"--help"}, 0, "--files-from"},
      {{}, 1, "scoremerge: no input files"},
      {{"--no-such-option", "x"},
       1,
       "scoremerge: unknown option '--no-such-option' ('scoremerge --help' "
       "lists the options)\n"},
      {{"--first", "x", "--second"},
       1,
       "scoremerge: unknown options '--first', '--second' ('scoremerge "
       "--help' lists the options)\n"},
      {{"x", "-o", "a", "-o", "b"},
       1,
       "scoremerge: --output: given 2 times; give it once ('scoremerge "
       "--help' lists the options)\n"},
      {{"x", "-j"},
       1,
       "scoremerge: --jobs: expected N after it ('scoremerge --help' lists "
       "the options)\n"},
      {{"x", "--csv"},
       1,
       "scoremerge: --csv: expected FILE after it ('scoremerge --help' lists "
       "the options)\n"},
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
    EXPECT_THAT(c.status == 0 ? result.out : result.err, HasSubstr(c.text));
  }
}

TEST(CommandTest, ControlCharactersInFileNamesAreEscapedInMessages) {
  // A line end in a name would split a one-line message, and make the
  // --check output read as two files.
  TestDirectory dir;
  const std::string good = dir.Write("good\nrun.txt", kSampleRun);
  const std::string bad = dir.Write("bad\n.txt", "junk\n");
  // The names as messages must show them: a line end becomes \x0a, a tab \x09. The backslash
  // itself becomes \x5c, or a name holding the four characters \x0a could not be told from one
  // holding a line end.
  const std::string shownGood = dir.Path("good\\x0arun.txt");
  const std::string shownBad = dir.Path("bad\\x0a.txt");
  const std::string junk =
      ":1: expected the events line 'Number of events processed : N', "
      "found 'junk'";
  // Status 2 stands for an input that cannot be read or parsed, 1 for a mistake in the command or
  // its output. With -k the bad file is skipped with a warning and the status is 0. Under --check
  // both files get their line on standard output, and the bad one decides the status.
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;  // its first line
  } cases[] = {
      {"a missing input",
       {good, dir.Path("no\nsuch\t\\file")},
       2,
       "",
       "scoremerge: " + dir.Path("no\\x0asuch\\x09\\x5cfile") +
           ": cannot open: No such file or directory"},
      {"a bad input", {good, bad}, 2, "", "scoremerge: " + shownBad + junk},
      {"a bad input skipped",
       {"-k", good, bad, "-o", dir.Path("report.txt")},
       0,
       "",
       "scoremerge: warning: " + shownBad + junk + "; file skipped"},
      {"checked files",
       {"--check", "-q", good, bad},
       2,
       shownGood + ": ok\n" + shownBad + junk + "\n",
       ""},
      {"an output in a missing directory",
       {good, "-o", dir.Path("no\ndir/report.txt")},
       1,
       "",
       "scoremerge: " + dir.Path("no\\x0adir/report.txt") +
           ": cannot create a file in " + dir.Path("no\\x0adir") +
           ": No such file or directory"},
      {"a file given twice",
       {good, dir.Path("./good\nrun.txt")},
       1,
       "",
       "scoremerge: " + dir.Path("./good\\x0arun.txt") +
           ": is the same file as " + shownGood +
           ", given before; its run would be merged twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult result = CommandRunner::Run(c.arguments);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out, c.out);
    // Later lines, such as the summary after a skipped file, are left out of the comparison. When
    // nothing was written, find gives npos and the whole empty text is compared.
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.err);
  }
}

TEST(CommandTest, ALongListIsCheckedForRepeatsAndOutputsAsAShortOne) {
  // More inputs than are looked at on one thread; the refusals come before
  // any file is read, so empty files do.
  TestDirectory dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 1500; ++i) {
    paths.push_back(dir.Write("run" + std::to_string(i) + ".txt", ""));
  }
  // Every call writes the same file name again, so a list is good until the next call.
  const auto listOf = [&](const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += name + "\n";
    return dir.Write("list", list);
  };
  std::vector<std::string> repeated = paths;
  // Entry 1400 now names the file of entry 700 under another spelling, so comparing the names as
  // text would miss it. The message must blame the later entry and cite the earlier one.
  repeated[1400] = dir.Path("./run700.txt");
  const struct {
    std::string name;
    std::vector<std::string> list;
    std::vector<std::string> more;
    std::string err;  // its first line
  } cases[] = {
      {"a file given twice",
       repeated,
       {},
       "scoremerge: " + dir.Path("./run700.txt") + ": is the same file as " +
           paths[700] + ", given before; its run would be merged twice"},
      {"an output naming an input",
       paths,
       {"-f", "-o", paths[1200]},
       "scoremerge: " + paths[1200] + ": is the input " + paths[1200] +
           "; the report would replace it"},
  };
  for (const auto& c : cases) {
    // One thread and four must give the same message, so the outcome may not depend on which
    // thread finds the clash first.
    for (const std::string jobs : {"1", "4"}) {
      SCOPED_TRACE(c.name + ", -j " + jobs);
      std::vector<std::string> arguments = {"-j", jobs, "--files-from",
                                            listOf(c.list)};
      arguments.insert(arguments.end(), c.more.begin(), c.more.end());
      const CommandResult result = CommandRunner::Run(arguments);
      EXPECT_EQ(result.status, 1) << result.err;
      EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.err);
    }
  }
}

TEST(CommandTest, EventCountsAreExactUpToTheLargest64BitCount) {
  // As doubles, 2^63 - 1 reads as 2^63 and 2^62 - 1 as 2^62: both would be
  // refused, and a total above 2^53 would be rounded.
  TestDirectory dir;
  // Each run scores another value, so that no two have the same content.
  const auto run = [&](const std::string& name, const std::string& events,
                       std::size_t i) {
    return dir.Write(
        name, RunText(events, "0",
                      " SUM ALL = " + std::to_string(i + 1) + " +- 1\n"));
  };
  // 4611686018427387904 is 2^62, so with 2^62 - 1 it makes exactly 2^63 - 1, the largest count,
  // and with itself 2^63, one too many. 9007199254740993 is 2^53 + 1, which a double cannot hold;
  // twice that is 18014398509481986, where rounded doubles would give a total ending in 984.
  const struct {
    const char* name;
    std::vector<std::string> runs;  // event counts
    int status;
    std::string text;  // the report's events line, or the error's end
  } cases[] = {
      {"the largest count", {"9223372036854775807"}, 0, "9223372036854775807"},
      {"two runs summing to it",
       {"4611686018427387904", "4611686018427387903"},
       0,
       "9223372036854775807"},
      {"odd counts above 2^53",
       {"9007199254740993", "9007199254740993"},
       0,
       "18014398509481986"},
      {"two runs past it",
       {"4611686018427387904", "4611686018427387904"},
       2,
       ":1: the event counts of the runs add up to more than "
       "9223372036854775807"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string csv = dir.Path(std::string(c.name) + ".csv");
    std::vector<std::string> arguments = {"-q", "--csv", csv};
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      arguments.push_back(
          run(std::string(c.name) + std::to_string(i) + ".txt", c.runs[i], i));
    }
    const CommandResult result = CommandRunner::Run(arguments);
    EXPECT_EQ(result.status, c.status) << result.err;
    if (c.status == 0) {
      EXPECT_THAT(
          result.out,
          StartsWith("  Number of events processed : " + c.text + "\n"));
      // The tables' events column states the same number.
      std::istringstream rows(TestDirectory::ReadFile(csv));
      std::string row;
      // The header line is read first and must end in the events column; otherwise the row checks
      // below would be looking at some other column.
      std::getline(rows, row);
      ASSERT_THAT(row, EndsWith(",events"));
      std::size_t count = 0;
      for (; std::getline(rows, row); ++count) {
        EXPECT_THAT(row, EndsWith("," + c.text));
      }
      // The loop passes without a check when there are no rows, so their number is checked too.
      EXPECT_EQ(count, 1u);
    } else {
      // The last run is the one whose count pushes the total over the limit, so the message must
      // name that file.
      EXPECT_EQ(result.err, "scoremerge: " + arguments.back() + c.text + "\n");
    }
  }
}

}  // namespace

// Messages here name the option in its short form, even when --jobs or --verbose was typed, and
// quote the value as given. The upper bound is mentioned just for the value that exceeds it. A
// file name after -j is what a forgotten N leads to, as the option takes the next word for its
// value.
TEST(CommandTest, RefusesANumericOptionValueWithOneLine) {
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      // -j 0 is ParallelTest's.
      {{"-j", "abc"}, "-j: expected a whole number of at least 1, got 'abc'"},
      {{"--jobs", "2.5"},
       "-j: expected a whole number of at least 1, got '2.5'"},
      {{"-j", "runs/run_0000.txt"},
       "-j: expected a whole number of at least 1, got 'runs/run_0000.txt'"},
      {{"-j", "99999999999"},
       "-j: expected a whole number of at least 1 and at most 4294967295, "
       "got '99999999999'"},
      {{"-v", "-1"}, "-v: expected a whole number of at least 0, got '-1'"},
      {{"-v", "+2"}, "-v: expected a whole number of at least 0, got '+2'"},
      {{"--verbose", ""}, "-v: expected a whole number of at least 0, got ''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> arguments = c.arguments;
    // A good input file completes the command, so the option value is the one thing left to
    // refuse.
    arguments.push_back(kExamples + "/run1.txt");
    const CommandResult result = CommandRunner::Run(arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string("scoremerge: ") + c.message + "\n");
    EXPECT_THAT(result.out, IsEmpty());
  }
}

TEST(CommandTest, HelpNamesEachValueWithoutTheParsersTypes) {
  const CommandResult result = CommandRunner::Run({"--help"});
  EXPECT_EQ(result.status, 0);
  // The blank after N and FILE is part of the check: a type name appended to the value, as in
  // "N:INT", would break the match.
  for (const char* option :
       {"-j,--jobs N ", "-v,--verbose N ", "-o,--output FILE ", "--no-progress",
        "\n  FILE ...  "}) {
    EXPECT_THAT(result.out, HasSubstr(option));
  }
  for (const char* leftover : {"TEXT", "NONNEGATIVE", "POSITIVE", "N:", "UINT",
                               "INT", "Print this", "Display program"}) {
    EXPECT_THAT(result.out, Not(HasSubstr(leftover)));
  }
}

// Progress needs a terminal and neither --no-progress nor -q. The summary does not depend on the
// terminal: -q alone removes it.
TEST(CommandTest, ShowsProgressOnATerminalUnlessToldNotTo) {
  const struct {
    std::vector<std::string> options;
    bool terminal;
    bool progress;
    bool summary;
  } cases[] = {
      {{}, true, true, true},
      {{"--no-progress"}, true, false, true},
      {{"-q"}, true, false, false},
      {{}, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options) +
                 (c.terminal ? " on a terminal" : " into a file"));
    TestDirectory dir;
    std::vector<std::string> arguments = ExampleRuns();
    arguments.insert(arguments.end(), {"-o", dir.Path("report.txt")});
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    CommandSetup setup;
    setup.terminalStderr = c.terminal;
    const CommandResult result = CommandRunner::Run(arguments, setup);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(TestDirectory::ReadFile(dir.Path("report.txt")),
              Example("expected-report.txt"));
    // Drawn at the first file, erased before anything else is written.
    const std::string erase = "\r\033[K";
    if (c.progress) {
      // rfind with position 0 can match at the very start and nowhere else, so this means "begins
      // with".
      EXPECT_EQ(result.err.rfind("\rscoremerge: 1/3 files, ", 0), 0u)
          << result.err;
      EXPECT_THAT(result.err, HasSubstr(" elapsed\033[K"));
      // The erase sequence returns to the line start and clears to its end; directly before the
      // summary, it shows that no progress text is left in front of it.
      EXPECT_THAT(result.err, HasSubstr(erase + "scoremerge: merged 3 files"));
    } else {
      // This holds on a terminal because Terminal is set raw: otherwise it would turn each line
      // end into CR LF and a carriage return would appear without any progress shown.
      EXPECT_THAT(result.err, Not(HasSubstr("\r")));
    }
    EXPECT_EQ(
        result.err.find("scoremerge: merged 3 files") != std::string::npos,
        c.summary)
        << result.err;
  }
}

// The score file example of doc/score-files.md is read as it stands, so
// that what users are shown to write is what the reader takes.
TEST(CommandTest, TheDocumentedScoreFileExampleIsRead) {
  const std::string readme =
      TestDirectory::ReadFile(kExamples + "/../doc/score-files.md");
  const std::size_t section = readme.find("# Score file format");
  ASSERT_NE(section, std::string::npos);
  // Finds the first fenced block after the heading. The fence and its line end are 4 characters,
  // so the text begins at start + 4 and is end - start - 4 long: fences at 100 and 180 give the 76
  // characters from 104 on. The assertions stop the test before a missing fence could be used as a
  // position.
  const std::size_t start = readme.find("```\n", section);
  ASSERT_NE(start, std::string::npos);
  const std::size_t end = readme.find("```\n", start + 4);
  ASSERT_NE(end, std::string::npos);
  const std::string example = readme.substr(start + 4, end - start - 4);
  // Makes sure that the block found is a score file and not some other fenced text placed before
  // it.
  ASSERT_THAT(example, HasSubstr(" SUM ALL = "));

  TestDirectory dir;
  const std::string path = dir.Write("run.txt", example);
  const CommandResult check = CommandRunner::Run({"--check", "-q", path});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out, path + ": ok\n");
  // Checking and merging are tried apart, since a file passed by --check must also give a report
  // with its event count.
  const CommandResult merge = CommandRunner::Run({"-q", path});
  EXPECT_EQ(merge.status, 0) << merge.err;
  EXPECT_THAT(merge.out, HasSubstr("  Number of events processed : 1000\n"));
}
