// scoremerge --check: one line per file in the order given, the first error
// of each bad file, the exit status, and nothing merged or written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandRunner.hh"
#include "SampleRun.hh"
#include "TestDirectory.hh"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::string kBadValue =
    "  Number of events processed : 1000\n MultiFunctionalDet: phantom\n"
    " PrimitiveScorer: dose\n Number of entries= 1\n"
    " index: 3 = x +-(REL) 0.125\n SUM ALL = 2 +- 0.25\n";

TEST(CheckCommandTest, OneLinePerFileInTheOrderGivenWhateverTheThreads) {
  TestDirectory dir;
  const std::string good = dir.Write("good.txt", kSampleRun);
  const std::string packed = dir.WriteGzip("packed.txt.gz", SampleRunOf(7));
  const std::string badValue = dir.Write("bad.txt", kBadValue);
  const std::string text = dir.Write("notes.txt", "just some notes\n");
  const std::string missing = dir.Path("missing.txt");
  // The entries follow the order of the arguments below. One that ends in a newline gives its
  // whole line; the last two give only a start, which leaves open the rest of the parse error and
  // the system's reason for the missing file.
  const std::vector<std::string> lines = {
      good + ": ok\n",   badValue + ":5: value 'x' is not a number\n",
      packed + ": ok\n", text + ":1: expected the events line",
      missing + ": ",
  };
  // No -j is one thread per CPU it may run on.
  for (const std::vector<std::string>& jobs :
       {std::vector<std::string>{}, {"-j", "1"}, {"-j", "3"}}) {
    // The empty list has to be tested first, as jobs[1], the thread count, exists only in the
    // other two.
    SCOPED_TRACE(jobs.empty() ? "no -j" : jobs[1]);
    std::vector<std::string> arguments = {"--check"};
    arguments.insert(arguments.end(), jobs.begin(), jobs.end());
    arguments.insert(arguments.end(), {good, badValue, packed, text, missing});
    const CommandResult result = CommandRunner::Run(arguments);
    EXPECT_EQ(result.status, 2);
    // pos is where the next line of output must start. Each round compares there, then moves to
    // just after that line's newline.
    std::size_t pos = 0;
    for (const std::string& start : lines) {
      SCOPED_TRACE(start);
      ASSERT_EQ(result.out.compare(pos, start.size(), start), 0) << result.out;
      pos = result.out.find('\n', pos);
      // This has to stop the test: npos plus one wraps to 0 and would send the next round back to
      // the first line.
      ASSERT_NE(pos, std::string::npos);
      ++pos;
    }
    // Nothing may follow the fifth line.
    EXPECT_EQ(pos, result.out.size()) << result.out;
    EXPECT_EQ(result.err, "scoremerge: 2 of 5 files ok\n");
  }
  // dir.Path only names missing.txt, so it is absent here; any further name would be a file that
  // one of the three checks left behind.
  EXPECT_EQ(dir.Names(),
            (std::vector<std::string>{"bad.txt", "good.txt", "notes.txt",
                                      "packed.txt.gz"}));
}

// The check puts the bare error line on standard output, the merge puts it after "scoremerge: " on
// standard error, so adding the prefix must make the two equal, newline included. -q keeps the
// count away, hence the empty standard error of the check.
TEST(CheckCommandTest, GivesTheErrorAMergeWouldGive) {
  TestDirectory dir;
  const std::string good = dir.Write("good.txt", kSampleRun);
  const std::string bad = dir.Write("bad.txt", kBadValue);
  const CommandResult merge = CommandRunner::Run({good, bad});
  const CommandResult check = CommandRunner::Run({"--check", "-q", bad});
  EXPECT_EQ(merge.status, 2);
  EXPECT_EQ(check.status, 2);
  EXPECT_EQ("scoremerge: " + check.out, merge.err);
  EXPECT_THAT(check.err, IsEmpty());
}

TEST(CheckCommandTest, AllGoodFilesExitZeroAndQuietDropsTheCount) {
  TestDirectory dir;
  const std::string list = dir.Write("a.txt", kSampleRun) + "\n" +
                           dir.Write("b.txt", SampleRunOf(7)) + "\n";
  // Both cases use one list file: the first entry writes it while the array is built, before a
  // command runs, and the second only names it.
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"--check", "--files-from", dir.Write("list", list)},
       "scoremerge: 2 of 2 files ok\n"},
      {{"--check", "-q", "--files-from", dir.Path("list")}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const CommandResult result = CommandRunner::Run(c.arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              dir.Path("a.txt") + ": ok\n" + dir.Path("b.txt") + ": ok\n");
    EXPECT_EQ(result.err, c.err);
  }
}

TEST(CheckCommandTest, ManyFilesComeBackInOrder) {
  // Every third file is bad; the workers finish in any order, the lines
  // come out in the order given.
  TestDirectory dir;
  std::vector<std::string> arguments = {"--check", "-q"};
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    // Bad are i = 2, 5, up to 299, which makes 100 of the 300. They all hold the same bytes, yet
    // each is expected with its read error and not as a copy of another.
    const bool bad = i % 3 == 2;
    const std::string path = dir.Write("run" + std::to_string(i) + ".txt",
                                       bad ? kBadValue : SampleRunOf(i + 1));
    arguments.push_back(path);
    expected += path + (bad ? ":5: value 'x' is not a number\n" : ": ok\n");
  }
  const CommandResult result = CommandRunner::Run(arguments);
  EXPECT_EQ(result.status, 2);
  // Compared whole, but not printed whole when it differs.
  EXPECT_TRUE(result.out == expected) << result.out.substr(0, 400);
}

TEST(CheckCommandTest, ChecksTheFilesTogetherAsAMergeWould) {
  TestDirectory dir;
  const std::string a = dir.Write("a.txt", DistinctRunOf(10));
  const std::string b = dir.Write("b.txt", DistinctRunOf(20));
  // The same run as a.txt but gzipped: the bytes of the two files differ, and only what is read
  // from them is equal.
  const std::string copy = dir.WriteGzip("copy.txt.gz", DistinctRunOf(10));
  const std::string foreign = dir.Write(
      "foreign.txt",
      "  Number of events processed : 5\n MultiFunctionalDet: cave\n"
      " PrimitiveScorer: edep\n Number of entries= 0\n SUM ALL = 1 +- 1\n");
  // Ends inside the parenthesis on purpose of the comparison below, which looks at no more of the
  // output than a case gives.
  const std::string sameContent =
      copy + ": the same content as " + a +
      " (its events and every entry's value and error as read";
  const std::string another =
      "1 run shares no detector/scorer pair with the other 2 runs (another "
      "simulation?): " +
      foreign + " (has 'cave/edep')\n";
  // err leaves out the first "scoremerge: ", which the loop adds; further lines in it carry their
  // own. The foreign file is "ok" by itself, so the count stays 3 of 3 even where --strict turns
  // the status into 2.
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{a, copy, b}, 2, a + ": ok\n" + sameContent, "2 of 3 files ok\n"},
      {{"--allow-duplicates", a, copy, b},
       0,
       a + ": ok\n" + copy + ": ok\n" + b + ": ok\n",
       "3 of 3 files ok\n"},
      {{a, b, foreign},
       0,
       a + ": ok\n" + b + ": ok\n" + foreign + ": ok\n",
       "warning: " + another + "scoremerge: 3 of 3 files ok\n"},
      {{"--strict", a, b, foreign},
       2,
       a + ": ok\n" + b + ": ok\n" + foreign + ": ok\n",
       "error: " + another +
           "scoremerge: 3 of 3 files ok\n"
           "scoremerge: --strict: the runs do not fit together; nothing "
           "written\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    std::vector<std::string> arguments = {"--check"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const CommandResult result = CommandRunner::Run(arguments);
    EXPECT_EQ(result.status, c.status);
    // In the first case this stops within the line for the copy, so the line for b.txt is covered
    // only by the count, 2 of 3.
    EXPECT_EQ(result.out.substr(0, c.out.size()), c.out);
    EXPECT_EQ(result.err, "scoremerge: " + c.err);
  }
}

TEST(CheckCommandTest, KeepsTheMergesWarningsAndRefusesOutputs) {
  TestDirectory dir;
  const std::string twoDetectors = dir.Write(
      "two.txt", kSampleRun +
                     " MultiFunctionalDet: shield\n PrimitiveScorer: dose\n"
                     " Number of entries= 0\n SUM ALL = 1 +- 0.1\n");
  const CommandResult warned = CommandRunner::Run({"--check", twoDetectors});
  EXPECT_EQ(warned.status, 0);
  EXPECT_EQ(warned.out, twoDetectors + ": ok\n");
  EXPECT_THAT(warned.err, HasSubstr(twoDetectors + ":8: warning: "));

  const std::string tables =
      "scoremerge: --check writes no report or tables; drop -o, --csv and "
      "--json\n";
  // Options that --check cannot honour give status 1, apart from the 2 that bad input gives, and
  // no "ok" line for the good file named with them.
  const struct {
    std::vector<std::string> options;
    std::string err;
  } cases[] = {
      {{"-o", dir.Path("out")}, tables},
      {{"--csv", dir.Path("out")}, tables},
      {{"--json", dir.Path("out")}, tables},
      {{"--state-out", dir.Path("out")},
       "scoremerge: --check writes no merge state; drop --state-out\n"},
      {{"-v", "1"},
       "scoremerge: --check merges nothing, so there are no library "
       "diagnostics to write; drop -v\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options[0]);
    std::vector<std::string> arguments = {"--check", twoDetectors};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const CommandResult refused = CommandRunner::Run(arguments);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, c.err);
    EXPECT_THAT(refused.out, IsEmpty());
    // Only the input may be there: a refused command has not even created "out".
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"two.txt"});
  }
}

}  // namespace
