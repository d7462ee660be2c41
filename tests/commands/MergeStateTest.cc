// Merge states: a merge goes on from a state exactly as from the runs it
// stands for, states merge into one another, and every state that cannot
// be trusted is refused with nothing written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CommandRunner.hh"
#include "FloatBits.hh"
#include "GeneratedRuns.hh"
#include "SampleRun.hh"
#include "TestDirectory.hh"
#include "records/RunRecords.hh"
#include "state/StateField.hh"
#include "state/StateWriter.hh"
#include "system/ContentHasher.hh"
#include "system/WorkerPool.hh"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Each value goes out through AppendNumber and back through ReadNumber and is compared by its
// bits. A plain == would not do: it takes -0.0 for 0.0, and it fails for a NaN even against
// itself.
TEST(StateFieldTest, NumbersReadBackBitForBit) {
  const long double values[] = {
      0.0L,
      -0.0L,
      1.0L / 3,
      0.1L,
      2000.0L * 1.3L,
      std::numeric_limits<long double>::denorm_min(),
      std::numeric_limits<long double>::min(),
      std::numeric_limits<long double>::max(),
      -std::numeric_limits<long double>::max(),
      std::numeric_limits<long double>::infinity(),
      -std::numeric_limits<long double>::infinity(),
      std::numeric_limits<long double>::quiet_NaN(),
      -std::numeric_limits<long double>::quiet_NaN(),
      NaNWithPayload(0x123, false),
      NaNWithPayload(0xabcdef, true),
      static_cast<long double>(0.1),  // a double widened, as read from a run
  };
  for (const long double value : values) {
    std::string text;
    StateField::AppendNumber(text, value);
    // The 1 is not among the values tested, so a ReadNumber that returned true without storing
    // anything would fail the comparison below.
    long double back = 1;
    ASSERT_TRUE(StateField::ReadNumber(text, back)) << text;
    EXPECT_TRUE(SameBits(value, back)) << text;
    // Spaces separate the fields of a state line, so a number with a space in it would read back
    // as two fields.
    EXPECT_EQ(text.find(' '), std::string::npos) << text;
  }
}

// One value has several hexadecimal spellings, depending on where the point falls among the
// digits. 0xc.ccccccccccccccdp-7 is about 12.8 / 128 = 0.1, and 0x8p-3 is 8 / 8 = 1, the same as
// 0x1p+0. The reader must take them by value and not by form, down to the smallest denormal, 2^-60
// * 2^-16385 = 2^-16445.
TEST(StateFieldTest, ReadsEveryHexadecimalSpellingOfAValue) {
  // What printf's %La writes reads as the value too.
  const struct {
    const char* word;
    long double value;
  } cases[] = {
      {"0xc.ccccccccccccccdp-7", 0.1L},
      {"0x8p-3", 1.0L},
      {"0x1p+0", 1.0L},
      {"-0x0p+0", -0.0L},
      {"0x0.000000000000001p-16385",
       std::numeric_limits<long double>::denorm_min()},
      {"0xf.fffffffffffffffp+16380", std::numeric_limits<long double>::max()}};
  for (const auto& c : cases) {
    long double value = 7;
    ASSERT_TRUE(StateField::ReadNumber(c.word, value)) << c.word;
    EXPECT_TRUE(SameBits(value, c.value)) << c.word;
  }
}

// Blanks, tabs, line breaks and the percent sign itself must all survive in a word that has no
// white space. The empty text is a case of its own: ReadText refuses an empty word, as the next
// test shows, so AppendText has to write something even for "".
TEST(StateFieldTest, TextsReadBackAsOneWordEach) {
  // The text with a NUL is built with its length, 2, because a std::string made from the bare
  // literal would end at the NUL and be empty.
  const std::string texts[] = {"",
                               "dose",
                               "SUM ALL",
                               "1e-05-2e-05",
                               "a%b",
                               "%",
                               "tab\there",
                               std::string("\0x", 2),
                               "line\nbreak",
                               "caf\xc3\xa9"};
  for (const std::string& text : texts) {
    std::string word;
    StateField::AppendText(word, text);
    EXPECT_EQ(word.find_first_of(" \t\n\r"), std::string::npos) << word;
    // A starting text that differs from each one tested shows that ReadText replaces it, which
    // matters most for the empty text.
    std::string back = "unchanged";
    ASSERT_TRUE(StateField::ReadText(word, back)) << word;
    EXPECT_EQ(back, text);
  }
}

TEST(StateFieldTest, RefusesWordsThatWereNotWrittenSo) {
  // A number must fill its whole word: "0x1p+1x" begins as a good number and "1 2" holds two, and
  // both are refused for what is left over.
  const char* numbers[] = {"",         "0x1p+1x",     "one",
                           "nan:zz:1", "nan:1ffff:1", "1 2"};
  for (const char* word : numbers) {
    long double value;
    EXPECT_FALSE(StateField::ReadNumber(word, value)) << word;
  }
  // An escape that is cut short or has no hexadecimal digits is refused, and so is %41: it would
  // stand for the letter A, which needs no escape, so a text has no second spelling.
  const char* texts[] = {"", "a b", "%2", "%zz", "%41", "50%"};
  for (const char* word : texts) {
    std::string text;
    EXPECT_FALSE(StateField::ReadText(word, text)) << word;
  }
  // The last word has 20 digits, more than the 19 of the largest 64-bit value,
  // 9223372036854775807. It must be refused and not wrapped or clamped.
  const char* integers[] = {"", "1.5", "x", "99999999999999999999"};
  for (const char* word : integers) {
    std::int64_t value;
    EXPECT_FALSE(StateField::ReadInteger(word, value)) << word;
  }
}

// The runs of a test as files, with the report, tables and state of any
// merge of them.
class StateMerge {
 public:
  // The files are named by their place, run0.txt, run1.txt and so on, and thePaths keeps that
  // order, so an index means the same run in Run, Slice and the list given here.
  explicit StateMerge(const std::vector<std::string>& runs) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
      thePaths.push_back(
          theDir.Write("run" + std::to_string(i) + ".txt", runs[i]));
    }
  }

  // The index is not checked and must be below Runs().
  const std::string& Run(std::size_t i) const { return thePaths[i]; }
  std::size_t Runs() const { return thePaths.size(); }
  // The file need not exist; tests use this to name outputs before a merge writes them.
  std::string Path(const std::string& name) const { return theDir.Path(name); }
  const TestDirectory& Dir() const { return theDir; }

  // The runs [begin, end) as inputs.
  std::vector<std::string> Slice(std::size_t begin, std::size_t end) const {
    // Slice(0, 2) gives run0.txt and run1.txt. The bounds are not checked: begin may not exceed
    // end, nor end exceed Runs(). Equal bounds give an empty list.
    return {thePaths.begin() + begin, thePaths.begin() + end};
  }

  // These are the whole contents of the files, not their paths, so they stay valid when a later
  // merge writes the same names again.
  struct Outputs {
    std::string report, csv, json;
  };

  // Merges the inputs with -o, --csv and --json under the name, and with
  // --state-out if a state is named; fails the test if the merge fails.
  Outputs Merge(const std::string& name, std::vector<std::string> inputs,
                const std::string& state = "") const {
    // The name becomes the stem of all three output files, so each merge of a test takes a name of
    // its own. The inputs come last and keep their order, which the merge result may depend on.
    std::vector<std::string> arguments = {"-q",
                                          "-o",
                                          Path(name + ".txt"),
                                          "--csv",
                                          Path(name + ".csv"),
                                          "--json",
                                          Path(name + ".json")};
    if (!state.empty()) {
      arguments.push_back("--state-out");
      arguments.push_back(Path(state));
    }
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    const CommandResult result = CommandRunner::Run(arguments);
    // This is an EXPECT because an ASSERT returns without a value and so cannot stand in a
    // function that returns Outputs. After a failed merge the files are still read, and the
    // comparisons in the test run on whatever that gives.
    EXPECT_EQ(result.status, 0) << result.err;
    return {TestDirectory::ReadFile(Path(name + ".txt")),
            TestDirectory::ReadFile(Path(name + ".csv")),
            TestDirectory::ReadFile(Path(name + ".json"))};
  }

  // Writes only a state of the inputs.
  void State(const std::string& state, std::vector<std::string> inputs) const {
    std::vector<std::string> arguments = {"-q", "--state-out", Path(state)};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    const CommandResult result = CommandRunner::Run(arguments);
    // A failed ASSERT leaves only this method. The calling test goes on, marked as failed, and its
    // later merges then work without a proper state.
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_THAT(result.out, IsEmpty());
  }

 private:
  TestDirectory theDir;
  std::vector<std::string> thePaths;
};

// The texts must be equal byte for byte, so a last digit that rounds differently already counts as
// a failure.
void ExpectSameOutputs(const StateMerge::Outputs& got,
                       const StateMerge::Outputs& want,
                       const std::string& what) {
  EXPECT_EQ(got.report, want.report) << what;
  EXPECT_EQ(got.csv, want.csv) << what;
  EXPECT_EQ(got.json, want.json) << what;
}

// Later tests rest on these numbers. The first two runs have 1000 + 3000 = 4000 events and hold
// only the dose scorer of phantom, so their state says "events 4000" and "scorers 1"; flux first
// comes in with the third run. Change a run here and the texts edited in the refusal tests must
// change with it.
std::vector<std::string> SmallRuns() {
  // Adoptions in the second and fourth runs, a scorer that the third run
  // brings, range bins spelled two ways, and an entry with zero error.
  return {
      "  Number of events processed : 1000\n MultiFunctionalDet: phantom\n"
      " PrimitiveScorer: dose\n Number of entries= 2\n"
      " index: 1-2 = 2 +-(REL) 0.125\n index: 5 = 0 +-(REL) 0\n"
      " SUM ALL = 2 +- 0.25\n",
      "  Number of events processed : 3000\n MultiFunctionalDet: phantom\n"
      " PrimitiveScorer: dose\n Number of entries= 2\n"
      " index: 1.0-2.0 = 4 +-(REL) 0.0625\n index: 7 = 1.5 +-(REL) 0.2\n"
      " SUM ALL = 5.5 +- 0.5\n",
      "  Number of events processed : 2000\n MultiFunctionalDet: phantom\n"
      " PrimitiveScorer: dose\n Number of entries= 1\n"
      " index: 7 = 1.3 +-(REL) 0.1\n SUM ALL = 1.3 +- 0.13\n"
      " MultiFunctionalDet: shield\n PrimitiveScorer: flux\n"
      " Number of entries= 1\n index: 0 = 9 +-(REL) 0.01\n"
      " SUM ALL = 9 +- 0.09\n",
      kSampleRun,
      "  Number of events processed : 500\n MultiFunctionalDet: shield\n"
      " PrimitiveScorer: flux\n Number of entries= 2\n"
      " index: 0 = 8 +-(REL) 0.02\n index: 1 = 0.7 +-(REL) 0.3\n"
      " SUM ALL = 8.7 +- 0.2\n"};
}

TEST(StateWriterTest, RefusesAListedEntryThatIsNotItsScorersAlone) {
  // The state gives each entry to the scorer that lists it: an entry listed
  // twice, or listed by a scorer that does not own it, cannot be written.
  enum class Fault { kNone, kListedTwice, kOtherOwner };
  const struct {
    Fault fault;
    const char* scorer;  // named in the error; empty: none
  } cases[] = {{Fault::kNone, ""},
               {Fault::kListedTwice, "dose"},
               {Fault::kOtherOwner, "flux"}};
  WorkerPool pool(4);
  for (const auto& c : cases) {
    // The cast is needed because all elements of a braced list must have one type, and nullptr
    // alone has a type of its own. Each case runs once without a pool and once with it, and must
    // give the same outcome in both.
    for (WorkerPool* threads : {static_cast<WorkerPool*>(nullptr), &pool}) {
      SCOPED_TRACE(std::string(c.scorer) + (threads ? " on threads" : ""));
      // The records are built anew for each round, since a fault changes the scorers' lists and
      // must not carry over into the next one.
      RunRecords records;
      ScorerData* scorers[2];
      const char* names[] = {"dose", "flux"};
      for (int s = 0; s < 2; ++s) {
        scorers[s] = records.NewScorer({"MultiFunctionalDet:", "det"});
        scorers[s]->SetPSName(names[s]);
        records.File().AddScorerData(scorers[s]);
        for (int bin = 0; bin < 3000; ++bin) {
          scorers[s]->AddScoreData(
              records.NewEntry(std::to_string(bin), 1, 0.1, false), false);
        }
      }
      std::vector<ScoreData*>& dose = scorers[0]->theScoreDataList;
      // The entry now stands at the front and, moved up by one, at index 2501, so the two places
      // are far apart in the list. Inserting a vector's own element this way is allowed: the
      // library has to cope with the reference pointing into the vector.
      if (c.fault == Fault::kListedTwice) dose.insert(dose.begin(), dose[2500]);
      if (c.fault == Fault::kOtherOwner) {
        // The entry stays in the dose scorer's list too. The error is expected to name flux, the
        // scorer that lists an entry it does not own, and not dose, the owner.
        scorers[1]->theScoreDataList.push_back(dose[7]);
      }
      std::ostringstream out;
      // The write is a lambda so that the same call serves both the check that nothing is thrown
      // and the try block below.
      const auto write = [&] {
        const MergedExtras extras;
        StateWriter::Write({records.File(), {}, {}, 0, {}, {}, extras}, out,
                           threads);
      };
      // The case without a fault shows that the setup itself can be written, up to its checksum
      // line. Without it, the errors expected below could come from the way the records are built.
      if (c.fault == Fault::kNone) {
        EXPECT_NO_THROW(write());
        EXPECT_NE(out.str().find("\nchecksum "), std::string::npos);
        continue;
      }
      try {
        write();
        // Reached only if write() returned, so a missing error fails the test instead of passing
        // unseen.
        ADD_FAILURE() << "no error";
      } catch (const std::logic_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "an entry of scorer " + std::string(c.scorer) +
                      " is shared with another scorer; it cannot be "
                      "written as a state");
      }
    }
  }
}

TEST(MergeStateTest, GoingOnFromAStateCutAfterAnyRunIsTheMergeInOneGo) {
  const StateMerge merge(SmallRuns());
  const StateMerge::Outputs oneGo = merge.Merge("one", merge.Slice(0, 5));
  // With five runs the cuts are 1 to 4. A cut of 3 writes a state of run0 to run2 and then merges
  // that state, run3 and run4. The state of all five runs has no run to go on with and is tested
  // at the end.
  for (std::size_t cut = 1; cut < merge.Runs(); ++cut) {
    const std::string state = "cut" + std::to_string(cut);
    merge.State(state, merge.Slice(0, cut));
    std::vector<std::string> inputs = {merge.Path(state)};
    for (const std::string& run : merge.Slice(cut, merge.Runs())) {
      inputs.push_back(run);
    }
    ExpectSameOutputs(merge.Merge("went-on" + std::to_string(cut), inputs),
                      oneGo, "cut after run " + std::to_string(cut));
  }
  // A state of a state and a run goes on as well.
  merge.State("a", merge.Slice(0, 2));
  // State b stands for run0 to run2, the first two of them only through state a, so what a state
  // keeps must survive being read and written again.
  merge.State("b", {merge.Path("a"), merge.Run(2)});
  ExpectSameOutputs(
      merge.Merge("chained", {merge.Path("b"), merge.Run(3), merge.Run(4)}),
      oneGo, "a state of a state");
  // A state holding every run gives the one-go report on its own, and the
  // report written with a state is that of the merge without one.
  EXPECT_EQ(merge.Merge("whole", merge.Slice(0, 5), "whole.state").report,
            oneGo.report);
  ExpectSameOutputs(merge.Merge("alone", {merge.Path("whole.state")}), oneGo,
                    "the state of every run");
}

// What a merge in one go writes beside the sums, a merge that goes on from
// a state writes too: event counts past 2^53 in the tables exactly, and
// the JSON table's list of the files skipped, those of the merge that made
// the state first.
TEST(MergeStateTest, GoingOnFromAStateKeepsExactEventsAndSkippedFiles) {
  // A double cannot hold this number and rounds it to 9007199254740992. Two such runs have
  // 18014398509481986 events, but a sum kept in doubles would come to 18014398509481984, so a
  // count that passes through a double anywhere shows up in the tables.
  const std::string huge = "9007199254740993";  // 2^53 + 1
  const std::string bad = "not a score file\n";
  const struct {
    const char* name;
    std::vector<std::string> runs;
    std::size_t cut;  // the state holds the runs before it
  } cases[] = {
      {"events past 2^53",
       {RunText(huge, "1", " index: 0 = 1 +-(REL) 0.1\n SUM ALL = 1 +- 0.1\n"),
        RunText(huge, "1", " index: 0 = 2 +-(REL) 0.1\n SUM ALL = 2 +- 0.2\n"),
        kSampleRun},
       2},
      {"files skipped before and after the state",
       {kSampleRun, bad, SampleRunOf(20), bad + "2\n", DistinctRunOf(30), bad},
       3},
      {"a skipped file first",
       {bad, kSampleRun, bad + "2\n", SampleRunOf(20)},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StateMerge merge(c.runs);
    // StateMerge's own Merge and State do not pass -k, without which the bad files could not be
    // skipped. The name "state" is special here: it writes only a state, while other names write
    // the report and both tables.
    const auto run = [&](const std::string& name,
                         const std::vector<std::string>& inputs) {
      std::vector<std::string> arguments = {"-q", "-k"};
      if (name == "state") {
        arguments.insert(arguments.end(), {"--state-out", merge.Path(name)});
      } else {
        arguments.insert(
            arguments.end(),
            {"-o", merge.Path(name + ".txt"), "--csv",
             merge.Path(name + ".csv"), "--json", merge.Path(name + ".json")});
      }
      arguments.insert(arguments.end(), inputs.begin(), inputs.end());
      const CommandResult result = CommandRunner::Run(arguments);
      EXPECT_EQ(result.status, 0) << result.err;
      // A state run writes no report or tables, so there is nothing to read; the caller drops this
      // empty result.
      if (name == "state") return StateMerge::Outputs();
      return StateMerge::Outputs{
          TestDirectory::ReadFile(merge.Path(name + ".txt")),
          TestDirectory::ReadFile(merge.Path(name + ".csv")),
          TestDirectory::ReadFile(merge.Path(name + ".json"))};
    };
    const StateMerge::Outputs oneGo = run("one", merge.Slice(0, merge.Runs()));
    run("state", merge.Slice(0, c.cut));
    // The state comes first and the remaining runs follow in their old order, so that the skipped
    // files are listed in the order of the merge in one go.
    std::vector<std::string> rest = {merge.Path("state")};
    for (const std::string& path : merge.Slice(c.cut, merge.Runs())) {
      rest.push_back(path);
    }
    ExpectSameOutputs(run("went-on", rest), oneGo, c.name);
  }
}

TEST(MergeStateTest, GoingOnFromStatesOfGeneratedRunsCutAtRandom) {
  const StateMerge merge(GeneratedRuns(24, 11));
  const StateMerge::Outputs oneGo =
      merge.Merge("one", merge.Slice(0, merge.Runs()));
  // The fixed seed makes a failure repeatable. The numbers of mt19937 are set by the C++ standard,
  // and taking them with % avoids the library distributions, whose results may differ between
  // platforms.
  std::mt19937 random(5);
  // Each step goes on from the state of the one before: three states in a
  // row, cut at random points, then the rest of the runs.
  for (int trial = 0; trial < 3; ++trial) {
    std::size_t done = 0;
    std::string previous;
    for (int step = 0; step < 3; ++step) {
      // Each step takes at least one run and leaves at least one for each step to come and one for
      // the final merge. With 24 runs, step 0 ends at 21 at most, step 1 at 22 and step 2 at 23.
      // The divisor thus never falls to 0: from 21, step 1 divides by 24 - 21 - 3 + 1 = 1 and goes
      // to 22.
      const std::size_t next =
          done + 1 + random() % (merge.Runs() - done - 3 + step);
      std::vector<std::string> inputs;
      // The first step has no state to go on from and merges plain runs only.
      if (!previous.empty()) inputs.push_back(merge.Path(previous));
      for (const std::string& run : merge.Slice(done, next)) {
        inputs.push_back(run);
      }
      const std::string state =
          "t" + std::to_string(trial) + "s" + std::to_string(step);
      merge.State(state, inputs);
      previous = state;
      done = next;
    }
    // At least one run is left here, as the last cut is at 23 at most.
    std::vector<std::string> inputs = {merge.Path(previous)};
    for (const std::string& run : merge.Slice(done, merge.Runs())) {
      inputs.push_back(run);
    }
    ExpectSameOutputs(merge.Merge("trial" + std::to_string(trial), inputs),
                      oneGo, "trial " + std::to_string(trial));
  }
}

// The numbers of a CSV table in order, with the texts of each line.
std::vector<std::string> CsvFields(const std::string& csv) {
  // Fields end at a comma or a line break, so "a,,b\n" gives three fields, the middle one empty.
  // Quotes have no special meaning, and text after the last line break is not returned.
  std::vector<std::string> fields;
  std::string field;
  for (char c : csv) {
    if (c == ',' || c == '\n') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  return fields;
}

// A field that is a number in both tables may differ by the relative amount given; any other field
// must have the same text. The bound scales with the wanted value, so where that is 0 the other
// must be 0 as well.
void ExpectTablesAgree(const std::string& got, const std::string& want,
                       double relative) {
  const std::vector<std::string> a = CsvFields(got);
  const std::vector<std::string> b = CsvFields(want);
  // The loop below indexes both lists by the size of the first, so it must not run if the sizes
  // differ.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    char* endA = nullptr;
    char* endB = nullptr;
    const double x = std::strtod(a[i].c_str(), &endA);
    const double y = std::strtod(b[i].c_str(), &endB);
    // A field counts as a number only if strtod used all of it: "1-2" stops at the minus sign and
    // is compared as text. The empty field is tested by itself because strtod reads nothing from
    // it and still ends at the NUL. A wanted NaN is compared as text, since no difference from it
    // passes a bound.
    if (a[i].empty() || *endA != '\0' || *endB != '\0' || std::isnan(y)) {
      EXPECT_EQ(a[i], b[i]) << "field " << i;
      continue;
    }
    EXPECT_LE(std::fabs(x - y), relative * std::fabs(y)) << "field " << i;
  }
}

TEST(MergeStateTest, StatesMergedTogetherGiveTheOneGoResult) {
  struct Case {
    const char* name;
    std::vector<std::string> runs;
    // Neighbouring cuts bound one state: {0, 5, 13, 24} makes states of the runs 0 to 4, 5 to 12
    // and 13 to 23. The list starts at 0 and ends at the number of runs, so that no run is left
    // out.
    std::vector<std::size_t> cuts;  // the slices each state holds
  };
  const Case cases[] = {
      {"small runs, two states", SmallRuns(), {0, 2, 5}},
      {"small runs, one per run", SmallRuns(), {0, 1, 2, 3, 4, 5}},
      {"generated runs, three states", GeneratedRuns(24, 3), {0, 5, 13, 24}},
      {"generated runs, uneven", GeneratedRuns(24, 8), {0, 1, 22, 24}},
  };
  for (const Case& c : cases) {
    const StateMerge merge(c.runs);
    const StateMerge::Outputs oneGo =
        merge.Merge("one", merge.Slice(0, merge.Runs()));
    std::vector<std::string> states;
    for (std::size_t i = 0; i + 1 < c.cuts.size(); ++i) {
      states.push_back("part" + std::to_string(i));
      merge.State(states.back(), merge.Slice(c.cuts[i], c.cuts[i + 1]));
      // State() wants a bare name and adds the directory itself, while a merge input must be a
      // full path, so the name is replaced once the state is written.
      states.back() = merge.Path(states.back());
    }
    const StateMerge::Outputs merged = merge.Merge("merged", states);
    // The report must be the same text, but the CSV numbers only have to agree to 1e-15, a few
    // units in the last place of a double: sums joined from partial sums are added in another
    // order and may round differently.
    EXPECT_EQ(merged.report, oneGo.report) << c.name;
    ExpectTablesAgree(merged.csv, oneGo.csv, 1e-15);
    // A state given after runs stands for its runs there.
    std::vector<std::string> mixed = merge.Slice(0, c.cuts[1]);
    // The first state is left out because its runs are already there as files; with it they would
    // be in the merge twice.
    mixed.insert(mixed.end(), states.begin() + 1, states.end());
    EXPECT_EQ(merge.Merge("mixed", mixed).report, oneGo.report) << c.name;
  }
}

TEST(MergeStateTest, ReadsAStateCompressed) {
  const StateMerge merge(SmallRuns());
  const StateMerge::Outputs oneGo = merge.Merge("one", merge.Slice(0, 5));
  merge.State("s", merge.Slice(0, 3));
  // The test itself compresses the state, which was written as plain text, so this covers reading
  // alone.
  const std::string packed =
      merge.Dir().WriteGzip("s.gz", TestDirectory::ReadFile(merge.Path("s")));
  ExpectSameOutputs(
      merge.Merge("went-on", {packed, merge.Run(3), merge.Run(4)}), oneGo,
      "a gzip state");
}

// A state's text with its checksum made again, as if written so.
std::string Resealed(const std::string& state, const std::string& from,
                     const std::string& to) {
  // The hash covers all text before the checksum line, so that line is cut off, the edit made and
  // a new one added. Without this, every edit would be refused for its checksum and the checks
  // behind that one would never be reached.
  std::string text = state.substr(0, state.rfind("checksum "));
  // Only the first match is replaced, so the text to find must carry enough around it, such as the
  // line break in "\nevents ". If it is not found, the replace below throws std::out_of_range.
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  return text + "checksum " +
         ContentHasher::Of(text.data(), text.size()).Hex() + "\n";
}

TEST(MergeStateTest, RefusesEveryStateThatCannotBeTrustedAndWritesNothing) {
  const StateMerge merge(SmallRuns());
  merge.State("good", merge.Slice(0, 2));
  const std::string good = TestDirectory::ReadFile(merge.Path("good"));
  std::string flipped = good;
  // "entry " is 6 characters long, so this changes the 1 of the bin 1-2 to a 3. The line still
  // looks well formed and only the checksum gives it away.
  flipped[flipped.find("entry 1-2") + 6] = '3';
  // The dose scorer's line, claiming one entry fewer than it lists.
  const std::size_t scorer = good.find("scorer phantom dose ");
  const std::string scorerLine =
      good.substr(scorer, good.find('\n', scorer) - scorer);
  const std::string shortLine =
      scorerLine.substr(0, scorerLine.rfind(' ')) + " 3";
  // ... claiming more runs than the state holds.
  const std::size_t filesField =
      scorerLine.rfind(' ', scorerLine.rfind(' ') - 1);
  // The count of runs is the field before the last, the count of entries. Its new value is 2^31 -
  // 1, which still reads as a number, so the refusal has to come from comparing it with the
  // state's 2 runs.
  const std::string manyRuns = scorerLine.substr(0, filesField) +
                               " 2147483647" +
                               scorerLine.substr(scorerLine.rfind(' '));
  // The dose scorer's block, the last: its line and its entries', up to
  // what the checks keep of the runs.
  const std::size_t nextScorer = good.find("\nbinnings ", scorer) + 1;
  // The block ends just after a line break, so it can be put in twice in a row and each copy still
  // starts on a new line.
  const std::string scorerBlock = good.substr(scorer, nextScorer - scorer);
  // The events line and the run lines.
  const std::size_t events = good.find("events ");
  const std::size_t totals = good.find("event-totals ");

  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> options;
    const char* message;
  };
  // Some texts are not sealed again and yet expect a message other than the checksum's. This fixes
  // an order: the format version and the length of a line are judged before the checksum is. The
  // overlong line has 2 << 20 = 2097152 characters, twice the limit.
  const Case cases[] = {
      {"a changed byte", flipped, {}, "does not match its checksum"},
      {"cut off",
       good.substr(0, good.size() / 2),
       {},
       "checksum line is missing"},
      {"no checksum line",
       good.substr(0, good.rfind("checksum ")),
       {},
       "checksum line is missing"},
      {"another version",
       "scoremerge-state 4\n" + good.substr(good.find('\n') + 1),
       {},
       "format version 4; this scoremerge reads versions 1 to 3 only"},
      {"another long double",
       Resealed(good, "long-double 64", "long-double 113"),
       {},
       "long double has 113 digits"},
      {"a line this version does not write",
       Resealed(good, "\nevents ", "\nevent "),
       {},
       "malformed merge state line"},
      {"entries its count does not hold",
       Resealed(good, scorerLine, shortLine),
       {},
       "malformed merge state line"},
      {"a line longer than a run file's",
       good.substr(0, good.find('\n') + 1) + std::string(2 << 20, 'x') +
           good.substr(good.find('\n')),
       {},
       ":2: the line is longer than 1048576 bytes"},
      {"events its runs do not add up to",
       Resealed(good, "\nevents 4000\n", "\nevents 1\n"),
       {},
       ":3: damaged merge state: its events line says 1, but the events of "
       "its runs add up to 4000"},
      {"scorers without runs",
       Resealed(good, good.substr(events, totals - events),
                "events 0\nruns 0\n"),
       {},
       ": damaged merge state: it holds scorers but no runs"},
      {"a scorer block twice",
       Resealed(Resealed(good, scorerBlock, scorerBlock + scorerBlock),
                "\nscorers 1\n", "\nscorers 2\n"),
       {},
       "the scorer block of 'dose' of detector 'phantom' is there twice"},
      {"a scorer of more runs than the state's",
       Resealed(good, scorerLine, manyRuns),
       {},
       "the scorer counts 2147483647 runs, more than the state's 2"},
      // Run 0 first, so that a scorer merge comes before the state.
      {"with library diagnostics",
       good,
       {"-v", "1", merge.Run(0)},
       "cannot be merged with -v 1"},
  };
  for (const Case& c : cases) {
    const std::string state = merge.Dir().Write("bad.state", c.text);
    std::vector<std::string> arguments = c.options;
    // The state stands between two runs, so it is met while a merge is already under way, and both
    // outputs are asked for, so that either one left behind would be noticed.
    for (const std::string& a :
         {std::string("-o"), merge.Path("out.txt"), std::string("--state-out"),
          merge.Path("out.state"), merge.Run(2), state, merge.Run(3)}) {
      arguments.push_back(a);
    }
    const CommandResult result = CommandRunner::Run(arguments);
    EXPECT_EQ(result.status, 2) << c.name;
    EXPECT_THAT(result.err, StartsWith("scoremerge: " + state)) << c.name;
    EXPECT_THAT(result.err, HasSubstr(c.message)) << c.name << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
        << c.name << result.err;
    // The directory holds the five runs, "good" and "bad.state", which each case writes over. A
    // report, a state or a leftover temporary file would make the count larger.
    EXPECT_EQ(merge.Dir().Names().size(), 5u + 2u) << c.name;
    // Refused where the merge reaches it, before any of it is merged: the
    // library's diagnostics are those of the runs before it alone (none
    // without -v).
    std::vector<std::string> before = c.options;
    before.insert(before.end(),
                  {"-q", "-o", merge.Path("before.txt"), merge.Run(2)});
    const CommandResult runsBefore = CommandRunner::Run(before);
    // This file has to go before the next case, which counts the files in the directory again.
    std::remove(merge.Path("before.txt").c_str());
    // Diagnostics name records by their addresses.
    const std::regex address("0x[0-9a-f]+");
    EXPECT_EQ(std::regex_replace(result.out, address, "0x"),
              std::regex_replace(runsBefore.out, address, "0x"))
        << c.name;
    // --check finds the same fault (and takes the state merged without -v).
    const CommandResult check = CommandRunner::Run({"-q", "--check", state});
    EXPECT_EQ(check.status, c.options.empty() ? 2 : 0) << c.name;
    // The merge's error begins with "scoremerge: ", 12 characters, and --check prints the same
    // line without them, on its standard output. The case with options uses the good state, which
    // fails only because of -v, so --check reports it as ok.
    EXPECT_EQ(check.out,
              c.options.empty() ? result.err.substr(12) : state + ": ok\n")
        << c.name;
  }
}

}  // namespace

namespace {

TEST(MergeStateTest, RefusesCheckpointsThatDoNotHoldTogether) {
  // A state with the convergence checks' checkpoints: 2 runs, one group a
  // run, for each scorer.
  const StateMerge merge(SmallRuns());
  const std::string path = merge.Path("good.state");
  // The command is run directly because StateMerge::State has no way to pass --check-convergence,
  // without which the state would lack the checkpoints edited below.
  ASSERT_EQ(CommandRunner::Run({"-q", "--check-convergence", "--state-out",
                                path, merge.Run(0), merge.Run(1)})
                .status,
            0);
  const std::string good = TestDirectory::ReadFile(path);
  // Searching backwards from position 0 can match only at the very start, so this tests how the
  // text begins.
  ASSERT_EQ(good.rfind("scoremerge-state 3\n", 0), 0u);
  const std::size_t at = good.find("\ncheckpoints 2 1\ngroup 1 ");
  // The positions below are counted from this one, so the test stops here if the checkpoints are
  // not written as expected.
  ASSERT_NE(at, std::string::npos);
  // The first group line of the first scorer.
  const std::size_t first = at + std::string("\ncheckpoints 2 1\n").size();
  const std::string group = good.substr(first, good.find('\n', first) - first);
  // The checkpoints line gives the number of groups and then the runs a group may hold. The first
  // case lets a group claim 2 runs where 1 is allowed; "group 1 " is 8 characters, hence
  // substr(8). The last case says one group of up to 2 runs and removes the first group line, so
  // the numbers are each in range and only their sum, 1 run against the scorer's 2, is wrong.
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"groups of more runs than the scorer's",
       Resealed(good, "\n" + group + "\n",
                "\ngroup 2 " + group.substr(8) + "\n"),
       "malformed merge state line"},
      {"a capacity above the state's runs",
       Resealed(good, "\ncheckpoints 2 1\n", "\ncheckpoints 2 3\n"),
       "malformed merge state line"},
      {"fewer groups than their runs need",
       Resealed(Resealed(good, "\ncheckpoints 2 1\n", "\ncheckpoints 1 2\n"),
                "\n" + group + "\n", "\n"),
       "damaged merge state: the checkpoints of scorer 'dose' count 1 runs, "
       "where the scorer has 2"},
  };
  for (const auto& c : cases) {
    const std::string state = merge.Dir().Write("bad.state", c.text);
    const CommandResult result = CommandRunner::Run(
        {"-q", "--check-convergence", "-o", merge.Path("out.txt"), state});
    EXPECT_EQ(result.status, 2) << c.name;
    EXPECT_THAT(result.err, StartsWith("scoremerge: " + state)) << c.name;
    EXPECT_THAT(result.err, HasSubstr(c.message)) << c.name << result.err;
    // An output that cannot be opened for reading was not written. No earlier merge of this test
    // uses the name, and the good merge that does comes after the loop.
    EXPECT_FALSE(std::ifstream(merge.Path("out.txt")).good()) << c.name;
  }
  // The good one goes on.
  EXPECT_EQ(CommandRunner::Run({"-q", "--check-convergence", "-o",
                                merge.Path("out.txt"), path, merge.Run(2)})
                .status,
            0);
}

TEST(MergeStateTest, RefusesARunMergedTwiceThroughAState) {
  // Runs that no other can agree with by chance, so that a copy is an
  // error.
  const StateMerge merge({DistinctRunOf(1000), DistinctRunOf(3000),
                          DistinctRunOf(2000), DistinctRunOf(500),
                          DistinctRunOf(700)});
  // The first two states overlap in run1.txt alone, which gives the "shares 1 run" message. The
  // third has no run in common with them and serves for the merge that must succeed at the end.
  merge.State("first", merge.Slice(0, 2));
  merge.State("second", merge.Slice(1, 3));
  merge.State("other", merge.Slice(3, 5));
  // The same content under another name is the same run.
  const std::string copy =
      merge.Dir().Write("copy.txt", TestDirectory::ReadFile(merge.Run(1)));
  // A run that scored nothing is the same run under the same name only.
  const std::string nothing =
      "  Number of events processed : 10\n MultiFunctionalDet: phantom\n"
      " PrimitiveScorer: dose\n Number of entries= 1\n"
      " index: 1-2 = 0 +-(REL) 0\n SUM ALL = 0 +- 0\n";
  const std::string empty = merge.Dir().Write("empty1.txt", nothing);
  merge.State("withEmpty", {merge.Run(0), empty});
  // This state holds the same file as withEmpty does, so the two share a run that can be told only
  // by its name and not by its content.
  merge.State("nothing", {empty});
  struct Case {
    const char* name;
    std::vector<std::string> inputs;
    const char* refused;  // the input named, the one read last
    const char* message;
  };
  // The order of the inputs decides which one is blamed. With the state first, the copy is refused
  // as already merged; with the copy first, the state is refused and the message points back to
  // the file given before it.
  const Case cases[] = {
      {"a run after the state that holds it",
       {merge.Path("first"), copy},
       "copy.txt",
       "already merged through merge state"},
      {"a run before the state that holds it",
       {copy, merge.Path("first")},
       "first",
       "given before it, is already merged through this merge state, which "
       "holds its bytes as"},
      {"two states that share a run",
       {merge.Path("first"), merge.Path("second")},
       "second",
       "shares 1 run with merge state"},
      {"a run that scored nothing after the state that holds it",
       {merge.Path("withEmpty"), empty, merge.Run(2)},
       "empty1.txt",
       "already merged through merge state"},
      {"a run that scored nothing before the state that holds it",
       {empty, merge.Path("withEmpty"), merge.Run(2)},
       "withEmpty",
       "given before it, is already merged through this merge state, which "
       "holds this very file"},
      {"two states that share a run that scored nothing",
       {merge.Path("withEmpty"), merge.Path("nothing")},
       "nothing",
       "shares 1 run with merge state"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"-o", merge.Path("out.txt"),
                                          "--state-out", merge.Path("out")};
    arguments.insert(arguments.end(), c.inputs.begin(), c.inputs.end());
    const CommandResult result = CommandRunner::Run(arguments);
    EXPECT_EQ(result.status, 2) << c.name;
    EXPECT_THAT(result.err,
                StartsWith("scoremerge: " + merge.Path(c.refused) + ": "))
        << c.name << result.err;
    EXPECT_THAT(result.err, HasSubstr(c.message)) << c.name << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
        << c.name << result.err;
    // Beside the five runs there are seven files: the states first, second, other, withEmpty and
    // nothing, and copy.txt and empty1.txt. Neither output may be among them.
    EXPECT_EQ(merge.Dir().Names().size(), 5u + 7u) << c.name;
    // Allowed, the run counts twice, as two identical runs given would.
    arguments.insert(arguments.begin(), {"-q", "-f", "--allow-duplicates"});
    const CommandResult allowed = CommandRunner::Run(arguments);
    EXPECT_EQ(allowed.status, 0) << c.name << allowed.err;
    // Both outputs of the allowed merge are removed, as the next case counts the files again and
    // expects none of them.
    std::remove(merge.Path("out.txt").c_str());
    std::remove(merge.Path("out").c_str());
  }
  // States of other runs merge, and an identical run that scored nothing
  // under another name is no duplicate.
  const CommandResult fine = CommandRunner::Run(
      {"-q", merge.Path("first"), merge.Path("other"), merge.Path("nothing"),
       merge.Dir().Write("empty2.txt", nothing)});
  // empty2.txt has the very bytes of the run that the state "nothing" holds, but another name, so
  // it is taken as a run of its own.
  EXPECT_EQ(fine.status, 0) << fine.err;
}

TEST(MergeStateTest, SkipsTheRunsOfABatchMergedAgainThroughItsState) {
  const StateMerge merge(SmallRuns());
  const std::string nothing =
      "  Number of events processed : 10\n MultiFunctionalDet: phantom\n"
      " PrimitiveScorer: dose\n Number of entries= 1\n"
      " index: 1-2 = 0 +-(REL) 0\n SUM ALL = 0 +- 0\n";
  // The batch has two runs with scores and two files of equal content that scored nothing. Those
  // two count as different runs because their names differ, so all four are merged into the state.
  std::vector<std::string> batch = merge.Slice(0, 2);
  batch.push_back(merge.Dir().Write("empty1.txt", nothing));
  batch.push_back(merge.Dir().Write("empty2.txt", nothing));
  merge.State("batch", batch);
  std::vector<std::string> oneGo = batch;
  oneGo.push_back(merge.Run(2));
  const StateMerge::Outputs expected = merge.Merge("one", oneGo);
  // The batch given again after its state: every run of it skipped, the
  // ones that scored nothing too, and the report the one go's.
  std::vector<std::string> arguments = {
      "-q", "-k", "-o", merge.Path("again.txt"), merge.Path("batch")};
  arguments.insert(arguments.end(), batch.begin(), batch.end());
  arguments.push_back(merge.Run(2));
  const CommandResult again = CommandRunner::Run(arguments);
  EXPECT_EQ(again.status, 0) << again.err;
  // The six files are the state, the four of the batch and run2. With -k the four already in the
  // state are skipped instead of ending the merge, which leaves the state and run2.
  EXPECT_THAT(again.err, HasSubstr("skipped 4 bad files of 6"));
  EXPECT_EQ(TestDirectory::ReadFile(merge.Path("again.txt")), expected.report);
}

}  // namespace
