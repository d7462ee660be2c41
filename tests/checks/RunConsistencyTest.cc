// The checks across runs on their own: which runs are flagged and what the
// few summary lines say, however many runs there are.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checks/RunConsistency.hh"
#include "input/ScoreFileParser.hh"
#include "system/WorkerPool.hh"

namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// "det/NAME: i1 i2 ..." blocks, one per element.
std::string RunText(
    const std::vector<std::pair<std::string, std::string>>& blocks) {
  // Events, values and errors are the same in every run made here, so runs can differ only in
  // their scorer names and indices, and what is found comes from those alone.
  std::string text = "  Number of events processed : 10\n";
  for (const auto& [name, indices] : blocks) {
    std::vector<std::string> words;
    std::string word;
    // The blank added at the end closes the last word, so "0 1" gives two words with no step after
    // the loop. Repeated blanks, and the one Cells and Ranges leave at the end, add no empty word.
    for (const char c : indices + " ") {
      if (c != ' ') {
        word += c;
      } else if (!word.empty()) {
        words.push_back(word);
        word.clear();
      }
    }
    // The count is taken from the words, so the header agrees with the index lines whatever the
    // caller passes; the parser refuses a block where the two differ.
    text += " MultiFunctionalDet: det\n PrimitiveScorer: " + name +
            "\n Number of entries= " + std::to_string(words.size()) + "\n";
    for (const std::string& index : words) {
      text += " index: " + index + " = 1 +-(REL) 0.1\n";
    }
    // The sum stays 1 however many entries there are. It keeps a run with more bins from differing
    // in its SUM ALL as well, which would add a second finding.
    text += " SUM ALL = 1 +- 0.1\n";
  }
  return text;
}

// The cells 0 .. n-1, skipping those in the given step.
std::string Cells(int n, int skipEvery = 0) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    // With a step of 7 the cells 6, 13, 20 and so on are left out. A step of 0 skips nothing, and
    // testing it first also avoids a remainder by zero.
    if (skipEvery > 0 && i % skipEvery == skipEvery - 1) continue;
    text += std::to_string(i) + " ";
  }
  return text;
}

// n range bins of a quarter each from 0, skipping those in the given step;
// the bin at cut, if any, split in two.
std::string Ranges(int n, int skipEvery = 0, int cut = -1) {
  // std::to_string writes six decimals, which are trimmed to the short form the expected texts
  // use: "0.250000" becomes "0.25" and "10.000000" becomes "10." and then "10". The point stops
  // the erasing, so the zeros of a whole number stay.
  const auto bound = [](double value) {
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
  };
  std::string text;
  for (int i = 0; i < n; ++i) {
    if (skipEvery > 0 && i % skipEvery == skipEvery - 1) continue;
    // Quarters and eighths are exact both in binary and in six decimals, so neighbouring bins
    // share their edge exactly and no overlap comes from rounding.
    const double low = i * 0.25;
    // The default cut of -1 equals no bin. A cut at 700 has low 175 and gives "175-175.125
    // 175.125-175.25" in place of "175-175.25". The skipping above comes first, so a bin that is
    // both skipped and cut is left out.
    if (i == cut) {
      text += bound(low) + "-" + bound(low + 0.125) + " " + bound(low + 0.125) +
              "-" + bound(low + 0.25) + " ";
    } else {
      text += bound(low) + "-" + bound(low + 0.25) + " ";
    }
  }
  return text;
}

// Adds the runs in order under the names r0, r1, ..., which are the names the expected texts look
// for. The order matters: several findings compare a run with earlier ones.
std::vector<std::string> Findings(const std::vector<std::string>& runs,
                                  WorkerPool* pool = nullptr) {
  RunConsistency consistency;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    consistency.Add(ScoreFileParser::Parse("r" + std::to_string(i), runs[i]));
  }
  return consistency.Findings(pool);
}

TEST(RunConsistencyTest, BinningTellsOtherBinsFromSparseOnes) {
  const struct {
    const char* name;
    std::vector<std::string> runs;
    // A part of the one finding is enough, so most cases give only the clause on the run. In the
    // case cut at 999, r0 ends at 25, and r1 is the first run with the bin 249.75-250 (999 % 11 is
    // 9, so it is not skipped); that is why r1 is named there.
    std::string finding;  // empty for none
  } cases[] = {
      {"the same bins spelled otherwise",
       {RunText({{"e", "0-0.5 0.5-1"}}), RunText({{"e", "0e0-5e-1 0.5-1.0"}})},
       ""},
      {"bins some runs lack, and bins beside the others",
       {RunText({{"e", "0-0.5 0.5-1"}}), RunText({{"e", "0.5-1 1-1.5"}}),
        RunText({{"e", "2-3"}})},
       ""},
      {"a run's own bins may overlap each other",
       {RunText({{"e", "0-1 0-0.5"}}), RunText({{"e", "0-1"}})},
       ""},
      {"a bin cut in two",
       {RunText({{"e", "0-0.5 0.5-1"}}), RunText({{"e", "0-0.25 0.25-1"}})},
       "1 run bins a scorer otherwise than an earlier run (other binning?): "
       "r1 ('det/e': bin 0-0.25 overlaps bin 0-0.5 of r0)"},
      {"a bin straddling two",
       {RunText({{"e", "0-0.5 0.5-1"}}), RunText({{"e", "0.25-0.75"}})},
       "r1 ('det/e': bin 0.25-0.75 overlaps bin 0.5-1 of r0)"},
      {"a bin inside one of a run after the first",
       {RunText({{"e", "0-1"}}), RunText({{"e", "2-4"}}),
        RunText({{"e", "3-3.5"}})},
       "r2 ('det/e': bin 3-3.5 overlaps bin 2-4 of r1)"},
      {"long lists of bins, some missing here and there",
       {RunText({{"e", Ranges(1000)}}), RunText({{"e", Ranges(1000, 7)}}),
        RunText({{"e", Ranges(1000, 13)}}), RunText({{"e", Ranges(1000)}})},
       ""},
      {"a bin cut in two deep in a long list",
       {RunText({{"e", Ranges(1000)}}), RunText({{"e", Ranges(1000, 7)}}),
        RunText({{"e", Ranges(1000, 0, 700)}})},
       "r2 ('det/e': bin 175-175.125 overlaps bin 175-175.25 of r0)"},
      {"bins beyond the known ones, then one cut in two",
       {RunText({{"e", Ranges(100)}}), RunText({{"e", Ranges(1000, 11)}}),
        RunText({{"e", Ranges(1000, 0, 999)}})},
       "r2 ('det/e': bin 249.75-249.875 overlaps bin 249.75-250 of r1)"},
      {"full grids of 100 and 250 cells: runs that reached other depths",
       {RunText({{"e", Cells(100)}}), RunText({{"e", Cells(250)}})},
       ""},
      {"a grid with cells missing",
       {RunText({{"e", Cells(100)}}), RunText({{"e", Cells(400, 7)}})},
       ""},
      {"17-digit edges that overlap by a unit in the last place",
       {RunText({{"e",
                  "0.2-0.30000000000000004 "
                  "0.30000000000000004-0.40000000000000002"}}),
        RunText({{"e", "0.39999999999999997-0.5"}})},
       ""},
      {"the same bin within rounding",
       {RunText({{"e", "0.1-0.2"}}),
        RunText({{"e", "0.10000000000000001-0.20000000000000001"}})},
       ""},
      {"an overlap of a thousandth of the bins' width",
       {RunText({{"e", "0-1"}}), RunText({{"e", "0.999-2"}})},
       "r1 ('det/e': bin 0.999-2 overlaps bin 0-1 of r0)"},
      {"the odd run first: it is the one named",
       {RunText({{"e", "0-0.25 0.25-1"}}), RunText({{"e", "0-0.5 0.5-1"}}),
        RunText({{"e", "0-0.5 0.5-1"}}), RunText({{"e", "0-0.5"}})},
       "1 run bins a scorer otherwise than the other 3 runs (other "
       "binning?): r0 (3 later runs' bins overlap its bins)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> findings = Findings(c.runs);
    if (c.finding.empty()) {
      // No finding at all may come, so these cases also show that the checks on pairs and on
      // values stay silent for them.
      EXPECT_THAT(findings, IsEmpty());
    } else {
      ASSERT_THAT(findings, SizeIs(1));
      EXPECT_THAT(findings[0], HasSubstr(c.finding));
    }
  }
}

// The set of pairs that most runs have is the usual one, wherever those runs stand: with dose
// alone in r0 and dose and flux in two later runs, r0 is the odd one. ElementsAre with one matcher
// also demands that there is no further finding.
TEST(RunConsistencyTest, PairsAreJudgedAgainstWhatMostRunsHave) {
  const std::string usual = RunText({{"dose", "0"}, {"flux", "0"}});
  // The first run is the odd one: the others set what is usual.
  EXPECT_THAT(Findings({RunText({{"dose", "0"}}), usual, usual}),
              ElementsAre(HasSubstr(
                  "1 run has other detector/scorer pairs than the other 2 "
                  "runs (a scorer a run lacks is merged without that run and "
                  "its events): r0 "
                  "(lacks 'det/flux')")));
  // On a tie the earlier set is the usual one.
  EXPECT_THAT(Findings({usual, RunText({{"dose", "0"}, {"edep", "0"}})}),
              ElementsAre(HasSubstr("r1 (lacks 'det/flux'; has 'det/edep')")));
  // A run with no pair in common gets a sentence of its own, which lists what it has and leaves
  // out what it lacks, here both dose and flux.
  EXPECT_THAT(Findings({usual, usual, RunText({{"edep", "0"}})}),
              ElementsAre(HasSubstr(
                  "1 run shares no detector/scorer pair with the other 2 runs "
                  "(another simulation?): r2 (has 'det/edep')")));
}

// Each odd run keeps at least one of the usual pairs a to f, or it would fall under the finding
// for runs that share none. The last one lacks five pairs (a to e) and adds four (g to j), so
// after three names each the text says 2 more and 1 more.
TEST(RunConsistencyTest, LongListsOfPairsNameTheFirstThree) {
  const std::string usual = RunText(
      {{"a", "0"}, {"b", "0"}, {"c", "0"}, {"d", "0"}, {"e", "0"}, {"f", "0"}});
  const struct {
    std::string odd;
    const char* why;
  } cases[] = {
      {RunText({{"d", "0"}, {"e", "0"}, {"f", "0"}}),
       "r2 (lacks 'det/a', 'det/b', 'det/c')"},
      {RunText({{"e", "0"}, {"f", "0"}}),
       "r2 (lacks 'det/a', 'det/b', 'det/c' and 1 more)"},
      {RunText({{"f", "0"}, {"g", "0"}, {"h", "0"}, {"i", "0"}, {"j", "0"}}),
       "r2 (lacks 'det/a', 'det/b', 'det/c' and 2 more; has 'det/g', "
       "'det/h', 'det/i' and 1 more)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The odd run is the last and the only one named, so its clause ends the finding; a longer
    // list of names or a wrong count would change that ending.
    EXPECT_THAT(Findings({usual, usual, c.odd}), ElementsAre(EndsWith(c.why)));
  }
}

// The three kinds of run come in turn, 1000 of each. Those with i % 3 == 1 lack flux, against 2000
// that have it, and those with i % 3 == 2 have the bin 0-0.5, which overlaps the 0-1 of r0.
TEST(RunConsistencyTest, ThousandsOfRunsGiveOneLineEach) {
  std::vector<std::string> runs;
  for (int i = 0; i < 3000; ++i) {
    if (i % 3 == 1) {
      runs.push_back(RunText({{"dose", "0-1"}}));
    } else if (i % 3 == 2) {
      runs.push_back(RunText({{"dose", "0-0.5"}, {"flux", "0"}}));
    } else {
      runs.push_back(RunText({{"dose", "0-1"}, {"flux", "0"}}));
    }
  }
  const std::vector<std::string> findings = Findings(runs);
  ASSERT_THAT(findings, SizeIs(2));
  // The finding on pairs comes before the one on binning. Both name the first three runs in order
  // and count the remaining 997, so the length of a line does not grow with the campaign.
  EXPECT_EQ(findings[0],
            "1000 runs have other detector/scorer pairs than the other 2000 "
            "runs (a scorer a run lacks is merged without that run and its "
            "events): r1 (lacks "
            "'det/flux'), r4 (lacks 'det/flux'), r7 (lacks 'det/flux') and "
            "997 more");
  EXPECT_EQ(findings[1],
            "1000 runs bin a scorer otherwise than an earlier run (other "
            "binning?): r2 ('det/dose': bin 0-0.5 overlaps bin 0-1 of r0), r5 "
            "('det/dose': bin 0-0.5 overlaps bin 0-1 of r0), r8 ('det/dose': "
            "bin 0-0.5 overlaps bin 0-1 of r0) and 997 more");
}

// A run of `events` events whose one scorer "e" has index 0 and SUM ALL
// at `value` with the relative error `relative` (the SUM ALL's
// `sumAllRelative` when given), and, when `second` is not 0, index 1 at
// that value with the same error; index 0 left out when `value` is 0.
std::string ValueRun(int events, double value, double relative,
                     double sumAllRelative = -1, double second = 0) {
  const std::string v = std::to_string(value);
  // The sum covers both entries, so a run that leaves out index 0 also has a lower SUM ALL: 100
  // where the others have about 200.
  const double total = value + second;
  std::string lines;
  int entries = 0;
  // A value of 0 writes no line at all, rather than a line with 0. The check has to notice the
  // missing entry by comparing with the other runs.
  if (value != 0) {
    lines += " index: 0 = " + v + " +-(REL) " + std::to_string(relative) + "\n";
    ++entries;
  }
  if (second != 0) {
    lines += " index: 1 = " + std::to_string(second) + " +-(REL) " +
             std::to_string(relative) + "\n";
    ++entries;
  }
  // SUM ALL takes an absolute error where the index lines take a relative one: 120 at 0.01 is
  // written as 120 +- 1.2. A negative sumAllRelative stands for "not given"; 0 is an error of 0
  // and is used as such.
  return "  Number of events processed : " + std::to_string(events) +
         "\n MultiFunctionalDet: det\n PrimitiveScorer: e\n"
         " Number of entries= " +
         std::to_string(entries) + "\n" + lines +
         " SUM ALL = " + std::to_string(total) + " +- " +
         std::to_string(total *
                        (sumAllRelative >= 0 ? sumAllRelative : relative)) +
         "\n";
}

// n runs of 1000 events around 100 with errors of 1%, scattered within
// them, and the runs given put in their places.
std::vector<std::string> Campaign(
    int n, const std::vector<std::pair<int, std::string>>& odd) {
  std::vector<std::string> runs;
  for (int i = 0; i < n; ++i) {
    // The factors go through 0.99, 0.995, 1, 1.005 and 1.01, so the values lie between 99 and 101,
    // each within its error of about 1 of the middle.
    runs.push_back(ValueRun(1000, 100 * (1 + 0.005 * ((i % 5) - 2)), 0.01));
  }
  // A given run replaces the one at its place, so the number of runs stays n. Each place must be
  // below n, as the index is not checked.
  for (const auto& [at, run] : odd) runs[at] = run;
  return runs;
}

// A run is named only when it differs by more than the errors explain: 120 +- 1.2 against 100 is,
// 120 +- 12 is not. The size given is the ratio to the remaining runs, not to a mean that includes
// the odd run.
TEST(RunConsistencyTest, ValuesBeyondTheErrorsAreNamedWithTheirSize) {
  std::vector<std::pair<int, std::string>> small;
  // These fill places 1 to 10 of a campaign of 11, and the big run takes place 0, so none of
  // Campaign's own runs is left in that case.
  for (int i = 1; i <= 10; ++i) small.emplace_back(i, ValueRun(50, 100, 0.04));
  std::vector<std::pair<int, std::string>> bigDouble = small;
  bigDouble.emplace_back(0, ValueRun(7500, 200, 0.004));
  std::vector<std::string> understated;
  std::vector<std::string> withZero;
  std::vector<std::string> smallOmit;
  for (int i = 0; i < 20; ++i) {
    // The factors run from 0.98 to 1.02, so with errors of 1% the outermost runs lie two errors
    // from the middle, which must not raise a finding.
    const double scatter = 1 + 0.01 * ((i % 5) - 2);
    // The SUM ALL error is 0.1% while the sums scatter by up to 2%. Judged by their own errors
    // alone, the outermost sums would be twenty errors off.
    understated.push_back(ValueRun(1000, 100 * scatter, 0.01, 0.001));
    // Run 4 has only index 1. The others measure index 0 to 1%, so its missing entry counts as a
    // value of 0 and is reported.
    withZero.push_back(i == 4 ? ValueRun(1000, 0, 0.01, 0.01, 100)
                              : ValueRun(1000, 100 * scatter, 0.01, 0.01, 100));
    // Here the runs without index 0 have only 10 events and errors of 30%, so a bin they never
    // reached is no disagreement, though half of the runs lack it.
    smallOmit.push_back(i % 2 == 0
                            ? ValueRun(1000, 100 * scatter, 0.01, 0.01, 100)
                            : ValueRun(10, 0, 0.3, 0.3, 100 * scatter));
  }
  const struct {
    const char* name;
    std::vector<std::string> runs;
    std::string finding;  // empty for none
  } cases[] = {
      {"runs that scatter within their errors", Campaign(20, {}), ""},
      {"one run 1.2 times the others",
       Campaign(20, {{7, ValueRun(1000, 120, 0.01)}}),
       "1 run disagrees with the rest beyond the errors (another geometry, "
       "source or binning?): r7 ('det/e' index 0 is 1.2 +- 0.01 times the "
       "rest)"},
      {"the odd run first", Campaign(20, {{0, ValueRun(1000, 80, 0.01)}}),
       ": r0 ('det/e' index 0 is 0.8"},
      {"a big run twice the small ones: the big one is named",
       Campaign(11, bigDouble), "1 run disagrees"},
      {"a run 1.2 times the others without errors: its SUM ALL is judged "
       "by the runs' scatter, not by its error",
       Campaign(20, {{7, ValueRun(1000, 120, 0)}}), ": r7 ('det/e' is 1.2 +-"},
      {"a run 1.2 times the others but measured to 10% only",
       Campaign(20, {{7, ValueRun(10, 120, 0.1)}}), ""},
      {"SUM ALL errors far below the runs' scatter (bins' errors added in "
       "quadrature where events score in many bins): no false alarm",
       understated, ""},
      {"a run that scored nothing in a bin the others measure well", withZero,
       "r4 ('det/e' index 0 is 0 +- 0.01 times the rest)"},
      {"small runs that leave out a bin the big ones measure well", smallOmit,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> findings = Findings(c.runs);
    if (c.finding.empty()) {
      EXPECT_THAT(findings, IsEmpty());
    } else {
      ASSERT_THAT(findings, SizeIs(1));
      EXPECT_THAT(findings[0], HasSubstr(c.finding));
    }
  }
  // The table only asks that one run be named. It must be r0, the big run: it has 7500 events
  // against 500 in the ten small ones together, but the ten agree with each other.
  EXPECT_THAT(Findings(Campaign(11, bigDouble))[0], HasSubstr(": r0 ("));
}

// 15 of 40 runs at twice the value of the others are more than the check goes on to tell apart, so
// the finding gives the bound as a lower limit instead of a full count. The number is read from
// kMostOdd, so the text follows the constant.
TEST(RunConsistencyTest, ManyOddRunsAreCountedAsAtLeastTheBound) {
  std::vector<std::pair<int, std::string>> odd;
  for (int i = 0; i < 15; ++i) odd.emplace_back(i, ValueRun(1000, 200, 0.01));
  const std::vector<std::string> findings = Findings(Campaign(40, odd));
  ASSERT_THAT(findings, SizeIs(1));
  EXPECT_THAT(findings[0],
              HasSubstr("at least " + std::to_string(ValueAgreement::kMostOdd) +
                        " runs disagree with the rest beyond the errors"));
}

// A run of 1000 events with `scorers` scorers "s0", "s1", ... of four
// entries each around 100 (errors of 1%, scattered within them as
// Campaign's), the entry of each (scorer, index) in `scaled` times its
// factor.
std::string ManyScorers(int run, int scorers,
                        const std::vector<std::pair<int, double>>& scaled) {
  std::string text = "  Number of events processed : 1000\n";
  for (int s = 0; s < scorers; ++s) {
    text += " MultiFunctionalDet: det\n PrimitiveScorer: s" +
            std::to_string(s) + "\n Number of entries= 4\n";
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
      // The pattern shifts with the run, the scorer and the index, so each quantity has its own
      // order of scattered values, all from 99 to 101 before any scaling.
      double value = 100 * (1 + 0.005 * (((run + s + i) % 5) - 2));
      // An entry is given as the single number 4 * scorer + index: 4 * 29 + 3 is index 3 of s29.
      for (const auto& [at, factor] : scaled) {
        if (at == 4 * s + i) value *= factor;
      }
      // The scaled value goes into the sum, so SUM ALL moves along: a factor of 1.3 on one of four
      // entries raises it by about 7.5%. The entry itself is farther off, and the finding names
      // it.
      sum += value;
      text += " index: " + std::to_string(i) + " = " + std::to_string(value) +
              " +-(REL) 0.01\n";
    }
    text += " SUM ALL = " + std::to_string(sum) + " +- " +
            std::to_string(sum * 0.01) + "\n";
  }
  return text;
}

// Each of the 60 scorers gives four entries and a SUM ALL, hence 300 quantities. The ratios
// expected below include the scatter: r3 has 0.995 * 1.3, about 1.29, and r17 has 1.01 * 0.7 =
// 0.707. In r30 the entry of s57 stands at 1.25 and that of s58 at 0.99 * 1.25, about 1.24, so the
// run is named once, by s57.
TEST(RunConsistencyTest, ValuesJudgedOnThreadsNameWhatOneThreadNames) {
  // 40 runs of 60 scorers: 12,000 measurements in 300 quantities, judged
  // in pieces on the pool's threads. The odd runs lie in scorers far apart,
  // so in different pieces, one odd run twice over.
  const std::vector<std::pair<int, std::vector<std::pair<int, double>>>> odd = {
      {3, {{4 * 2 + 1, 1.3}}},
      {17, {{4 * 29 + 3, 0.7}}},
      {30, {{4 * 57, 1.25}, {4 * 58 + 2, 1.25}}}};
  for (const bool sound : {true, false}) {
    SCOPED_TRACE(sound ? "a sound campaign" : "three odd runs");
    std::vector<std::string> runs;
    for (int r = 0; r < 40; ++r) {
      std::vector<std::pair<int, double>> scaled;
      for (const auto& [at, entries] : odd) {
        if (!sound && at == r) scaled = entries;
      }
      runs.push_back(ManyScorers(r, 60, scaled));
    }
    // The findings without a pool are the reference. The threaded ones must equal them to the
    // letter, so neither the choice of the entry named nor the order of the runs may depend on
    // which piece ends first.
    const std::vector<std::string> alone = Findings(runs);
    WorkerPool pool(4);
    EXPECT_EQ(Findings(runs, &pool), alone);
    if (sound) {
      EXPECT_THAT(alone, IsEmpty());
    } else {
      EXPECT_THAT(
          alone,
          ElementsAre("3 runs disagree with the rest beyond the errors "
                      "(another geometry, source or binning?): r3 ('det/s2' "
                      "index 1 is 1.29 +- 0.01 times the rest), r17 "
                      "('det/s29' index 3 is 0.707 +- 0.01 times the rest), "
                      "r30 ('det/s57' index 0 is 1.25 +- 0.01 times the "
                      "rest)"));
    }
  }
}

}  // namespace
