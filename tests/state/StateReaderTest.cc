// The reader's walk of a merge state's records (StateFormat) on the golden
// state of version 1: every line read as the record it is, its fields
// counted, a state cut after any line missing the record that follows, and
// what it reads written back as the same bytes.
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

TEST(StateReaderTest, ReadsTheGoldenStateAndWritesItBackAsItWas) {
  const std::string golden = TestDirectory::ReadFile(kGolden);
  ASSERT_EQ(Sealed(ContentLines(golden)), golden);
  const MergedRuns merged = StateReader::Read("s", golden);
  EXPECT_EQ(merged.runs.size(), 5u);
  EXPECT_EQ(merged.events, 10500);
  std::ostringstream out;
  StateWriter::Write(merged.records.File(), merged.eventTotals, merged.events,
                     merged.runs, merged.extras, out);
  EXPECT_EQ(out.str(), golden);
}

TEST(StateReaderTest, RefusesAFieldMoreOrLessOnEveryLine) {
  const std::vector<std::string> lines =
      ContentLines(TestDirectory::ReadFile(kGolden));
  const std::string malformed =
      ": malformed merge state line: not what this version writes there";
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

TEST(StateReaderTest, ACutStateNamesTheRecordThatIsMissing) {
  const std::vector<std::string> lines =
      ContentLines(TestDirectory::ReadFile(kGolden));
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

}  // namespace
