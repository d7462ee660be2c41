// The reader's walk of a merge state's records (StateFormat) on the golden
// state of version 1 and on it as this version writes it: every line read
// as the record it is, its fields counted, a state cut after any line
// missing the record that follows, and what it reads written back in this
// version, then as the same bytes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "TestDirectory.hh"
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
// did not keep it) and the count of skipped files, with the file given.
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
  return lines;
}

// The golden state, and as this version writes it with a skipped file.
std::vector<std::vector<std::string>> EveryVersion() {
  return {ContentLines(TestDirectory::ReadFile(kGolden)),
          GoldenAsWrittenNow("skip bad%20run.txt 3 why")};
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
