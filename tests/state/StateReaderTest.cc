// The reader's walk of a merge state's records (StateFormat) on the golden
// state of version 1 and on it as this version writes it: every line read
// as the record it is, its fields counted, a state cut after any line
// missing the record that follows, and what it reads written back in this
// version, then as the same bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "TestDirectory.hh"
#include "checks/CheckedRuns.hh"
#include "input/InputError.hh"
#include "state/StateReader.hh"
#include "state/StateWriter.hh"
#include "system/ContentHasher.hh"

namespace {

const std::string kGolden = SCOREMERGE_GOLDEN "/state-v1.state";

// The content's lines, without the checksum line.
std::vector<std::string> ContentLines(const std::string& state) {
  std::vector<std::string> lines;
  std::istringstream in(state);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  lines.pop_back();
  return lines;
}

// The lines with a checksum that matches them.
std::string Sealed(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text + "checksum " +
         ContentHasher::Of(text.data(), text.size()).Hex() + "\n";
}

// "LINE: MESSAGE" of the refusal, or empty.
std::string Refusal(const std::string& text) {
  try {
    StateReader::Read("s", text);
  } catch (const InputError& e) {
    return std::to_string(e.Line()) + ": " + e.Message();
  }
  return "";
}

std::string Written(const MergedRuns& merged) {
  std::ostringstream out;
  StateWriter::Write(StateContent::Of(merged), out);
  return out.str();
}

// The golden state as this version writes it: its lines as they were but
// for the tag, each event total with its exact count unknown (version 1
// did not keep it), the count of skipped files, with the file given, and
// no grids or lists of range bins and no run's checks (which it kept none
// of).
std::vector<std::string> GoldenAsWrittenNow(const std::string& skip = "") {
  std::vector<std::string> lines;
  for (const std::string& line :
       ContentLines(TestDirectory::ReadFile(kGolden))) {
    if (line.rfind("scoremerge-state ", 0) == 0) {
      lines.push_back("scoremerge-state 2");
    } else if (line.rfind("total ", 0) == 0) {
      lines.push_back(line + " -1");
    } else if (line.rfind("scorers ", 0) == 0) {
      lines.push_back(skip.empty() ? "skipped 0" : "skipped 1");
      if (!skip.empty()) lines.push_back(skip);
      lines.push_back(line);
    } else {
      lines.push_back(line);
    }
  }
  // Nothing of its runs for the checks across runs.
  lines.push_back("binnings 0");
  lines.push_back("bin-lists 0");
  lines.push_back("run-checks 0");
  return lines;
}

// The golden state in this version with what the checks keep of its runs
// 1 and 3: a grid of two range bins and a list of both, its run 1's
// scorer of them with one sampled entry, and run 3's two scorers, of no
// range bins and of the same list.
std::vector<std::string> WithChecks(std::vector<std::string> lines) {
  lines.resize(lines.size() - 3);
  for (const char* line :
       {"binnings 1", "binning 2", "bin 0x8p-3 0x8p-2", "bin 0x8p-2 0xcp-2",
        "bin-lists 1", "bin-list 0 1", "stretch 0 2", "run-checks 2",
        "run-check 1 -0x8p-3 0xbb8p+0 1",
        "scorer-check phantom dose 0x8p-2 5 -7 0x9p+1 0x8p-3 0 1",
        "sample -3 0x8p-3 0x8p-6 1-2", "run-check 3 -0x8p-2 0xfap+4 2",
        "scorer-check phantom dose 0x8p-2 1 2 0x9p+1 0x8p-3 -1 0",
        "scorer-check % cellFlux 0x8p-3 3 4 0x8p-3 0x8p-6 0 0"}) {
    lines.push_back(line);
  }
  return lines;
}

// The golden state, and as this version writes it with a skipped file
// and what the checks keep of two of its runs.
std::vector<std::vector<std::string>> EveryVersion() {
  return {ContentLines(TestDirectory::ReadFile(kGolden)),
          WithChecks(GoldenAsWrittenNow("skip bad%20run.txt 3 why"))};
}

TEST(StateReaderTest, ReadsTheGoldenStateAndWritesItInThisVersion) {
  const std::string golden = TestDirectory::ReadFile(kGolden);
  ASSERT_EQ(Sealed(ContentLines(golden)), golden);
  const MergedRuns merged = StateReader::Read("s", golden);
  EXPECT_EQ(merged.runs.size(), 5u);
  EXPECT_EQ(merged.events, 10500);
  EXPECT_FALSE(merged.exactTotalsKnown);
  const std::string now = Written(merged);
  EXPECT_EQ(now, Sealed(GoldenAsWrittenNow()));
  // Read in this version, it is written as it was.
  const MergedRuns again = StateReader::Read("s", now);
  EXPECT_TRUE(again.exactTotalsKnown);
  EXPECT_EQ(Written(again), now);
}

TEST(StateReaderTest, KeepsExactEventTotalsAndSkippedFiles) {
  MergedRuns merged = StateReader::Read("s", TestDirectory::ReadFile(kGolden));
  // Past what a double holds exactly, as runs of 2^62 events book it.
  const G4long big = (G4long{1} << 62) + 1;
  merged.exactTotals = {{"cellFlux", big}, {"dose", -1}};
  merged.skipped = {{"bad 1%.txt", 7, "a reason: with blanks"},
                    {"bad2.txt", 0, ""}};
  const MergedRuns read = StateReader::Read("s", Written(merged));
  EXPECT_TRUE(read.exactTotalsKnown);
  EXPECT_EQ(read.exactTotals, merged.exactTotals);
  ASSERT_EQ(read.skipped.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(read.skipped[i].file, merged.skipped[i].file);
    EXPECT_EQ(read.skipped[i].line, merged.skipped[i].line);
    EXPECT_EQ(read.skipped[i].reason, merged.skipped[i].reason);
  }
}

TEST(StateReaderTest, KeepsWhatTheChecksKnowOfItsRuns) {
  const std::string text =
      Sealed(WithChecks(GoldenAsWrittenNow("skip bad%20run.txt 3 why")));
  const MergedRuns read = StateReader::Read("s", text);
  ASSERT_TRUE(read.checks);
  const std::vector<CheckedRuns::Run>& runs = read.checks->Runs();
  ASSERT_EQ(runs.size(), 5u);
  // Runs 0, 2 and 4 are known by their files and bytes alone.
  for (const std::size_t r : {0, 2, 4}) EXPECT_FALSE(runs[r].summary) << r;
  ASSERT_TRUE(runs[1].summary);
  const RunSummary& second = *runs[1].summary;
  // What its run line says of it, and the rest as written.
  EXPECT_EQ(second.file, "run2.txt");
  EXPECT_EQ(second.events, 3000);
  EXPECT_EQ(second.chanceLog10, -1);
  ASSERT_EQ(second.scorers.size(), 1u);
  EXPECT_EQ(second.scorers[0].contentLow, 5u);
  EXPECT_EQ(second.scorers[0].contentHigh, std::uint64_t(0) - 7);
  ASSERT_EQ(second.scorers[0].sample.size(), 1u);
  EXPECT_EQ(second.scorers[0].sample[0].key, std::uint64_t(0) - 3);
  EXPECT_EQ(second.scorers[0].sample[0].index, "1-2");
  EXPECT_EQ(runs[1].lists, std::vector<std::int64_t>{0});
  EXPECT_EQ(runs[3].lists, (std::vector<std::int64_t>{-1, 0}));
  EXPECT_EQ(runs[3].summary->scorers[1].detector, "");
  ASSERT_EQ(read.checks->Encode().stretches.size(), 1u);
  EXPECT_EQ(read.checks->List(0),
            (std::vector<CheckedRuns::Range>{{1, 2}, {2, 3}}));
  // Written again as it was.
  EXPECT_EQ(Written(read), text);
}

TEST(StateReaderTest, RefusesChecksThatDoNotHoldTogether) {
  const std::vector<std::string> lines =
      WithChecks(GoldenAsWrittenNow("skip bad%20run.txt 3 why"));
  const auto with = [&](const std::string& from, const std::string& to) {
    std::vector<std::string> changed = lines;
    for (std::string& line : changed) {
      if (line == from) line = to;
    }
    return Sealed(changed);
  };
  const struct {
    const char* name;
    std::string text;
    const char* refusal;
  } cases[] = {
      {"bins out of order", with("bin 0x8p-3 0x8p-2", "bin 0xcp-2 0x8p-1"),
       "damaged merge state: a grid of range bins is not in order of their "
       "bounds"},
      {"a bin of no number", with("bin 0x8p-3 0x8p-2", "bin 0x8p-3 nan"),
       "damaged merge state: a grid of range bins is not in order of their "
       "bounds"},
      {"a list of a grid it does not have",
       with("bin-list 0 1", "bin-list 1 1"),
       "damaged merge state: a list of range bins of grid 1 of 1"},
      {"a stretch past its grid", with("stretch 0 2", "stretch 1 2"),
       "damaged merge state: a list of range bins is not stretches of its "
       "grid in order"},
      {"runs out of order",
       with("run-check 3 -0x8p-2 0xfap+4 2", "run-check 1 -0x8p-2 0xfap+4 2"),
       "damaged merge state: a run's checks out of order, or of a run it "
       "does not hold"},
      {"a run it does not hold",
       with("run-check 3 -0x8p-2 0xfap+4 2", "run-check 5 -0x8p-2 0xfap+4 2"),
       "damaged merge state: a run's checks out of order, or of a run it "
       "does not hold"},
      {"more runs checked than held", with("run-checks 2", "run-checks 6"),
       "damaged merge state: it checks 6 runs, more than the state's 5"},
      {"a list of bins it does not have",
       with("scorer-check % cellFlux 0x8p-3 3 4 0x8p-3 0x8p-6 0 0",
            "scorer-check % cellFlux 0x8p-3 3 4 0x8p-3 0x8p-6 1 0"),
       "damaged merge state: a scorer's range bins are list 1 of 1"},
      {"more samples than are kept",
       with("scorer-check % cellFlux 0x8p-3 3 4 0x8p-3 0x8p-6 0 0",
            "scorer-check % cellFlux 0x8p-3 3 4 0x8p-3 0x8p-6 0 " +
                std::to_string(RunSummary::kSample + 1)),
       "malformed merge state line"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(Refusal(c.text), ::testing::HasSubstr(c.refusal)) << c.name;
  }
}

TEST(StateReaderTest, RefusesAFieldMoreOrLessOnEveryLine) {
  const std::string malformed =
      ": malformed merge state line: not what this version writes there";
  for (const std::vector<std::string>& lines : EveryVersion()) {
    // The tag line's version is read before the checksum: line 1 comes
    // first, then every other line.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(lines[i]);
      const std::string at = std::to_string(i + 1);
      std::vector<std::string> changed = lines;
      changed[i] += " 0";
      EXPECT_EQ(Refusal(Sealed(changed)), at + malformed);
      changed[i] = lines[i].substr(0, lines[i].rfind(' '));
      EXPECT_EQ(Refusal(Sealed(changed)), at + malformed);
      changed[i] = "x" + lines[i];
      EXPECT_EQ(Refusal(Sealed(changed)), at + malformed);
    }
  }
}

TEST(StateReaderTest, ACutStateNamesTheRecordThatIsMissing) {
  for (const std::vector<std::string>& lines : EveryVersion()) {
    for (std::size_t kept = 1; kept < lines.size(); ++kept) {
      const std::string next = lines[kept].substr(0, lines[kept].find(' '));
      SCOPED_TRACE(next);
      const std::vector<std::string> cut(lines.begin(), lines.begin() + kept);
      EXPECT_EQ(Refusal(Sealed(cut)),
                std::to_string(kept + 1) +
                    ": the merge state ends early: expected a '" + next +
                    "' line");
    }
  }
}

}  // namespace
