// The rules for one line of a score file, shared by its readers: where the
// eight-bytes-at-a-time search finds a control character, and what is read
// whole as an entry line.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ScoreNumber.hh"
#include "input/ScoreFileLine.hh"

namespace {

TEST(ScoreFileLineTest, FindsTheFirstControlCharacterAnywhere) {
  const struct {
    char byte;
    bool control;
  } bytes[] = {{'\0', true},   {'\x1f', true},  {'\r', true},
               {'\x7f', true}, {'\t', false},   {' ', false},
               {'~', false},   {'\x80', false}, {'\xff', false}};
  for (const auto& b : bytes) {
    for (std::size_t size = 1; size <= 24; ++size) {
      for (std::size_t at = 0; at < size; ++at) {
        std::string text(size, 'a');
        text[at] = b.byte;
        // A second one later is never the one found.
        if (at + 1 < size) text[size - 1] = '\x01';
        const char* found = ScoreFileLine::FirstControl(text);
        const char* expected = b.control       ? text.data() + at
                               : at + 1 < size ? text.data() + size - 1
                                               : nullptr;
        EXPECT_EQ(found, expected)
            << "byte " << int(static_cast<unsigned char>(b.byte)) << " at "
            << at << " of " << size;
      }
    }
  }
}

TEST(ScoreFileLineTest, ReadsAWellFormedEntryLineWhole) {
  using Entry = ScoreFileLine::Entry;
  const struct {
    const char* line;
    Entry kind;
    const char* index;
    G4double value;
    G4double word5;
  } cases[] = {
      {" index: 1-2 = 0.5 +-(REL) 0.1", Entry::kIndex, "1-2", 0.5, 0.1},
      {"\tindex:\t7\t=\t-3e2\t+-(REL)\t0\t", Entry::kIndex, "7", -300, 0},
      {" SUM ALL = 4 +- 0.35", Entry::kSumAll, "ALL", 4, 0.35},
      {" index: 1 = 2 +- 0.1", Entry::kNone, "", 0, 0},
      {" SUM ALL = 4 +-(REL) 0.35", Entry::kNone, "", 0, 0},
      {" index: 1 = 2 +-(REL) 0.1 x", Entry::kNone, "", 0, 0},
      {" index: 1 = 2 +-(REL)", Entry::kNone, "", 0, 0},
      {" index: 1 : 2 +-(REL) 0.1", Entry::kNone, "", 0, 0},
      {" index: 1 = 2x +-(REL) 0.1", Entry::kNone, "", 0, 0},
      {" index: 1 = 2 +-(REL) 0.1\x7f", Entry::kNone, "", 0, 0},
      {" SUM all = 4 +- 0.35", Entry::kNone, "", 0, 0},
      {"", Entry::kNone, "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ScoreFileLine::EntryWords entry = ScoreFileLine::ReadEntry(c.line);
    EXPECT_EQ(entry.kind, c.kind);
    if (c.kind == Entry::kNone) continue;
    EXPECT_EQ(entry.index, c.index);
    EXPECT_EQ(entry.value, c.value);
    EXPECT_EQ(entry.word5, c.word5);
  }
}

// What the line's words make of it, taken one by one: the reading that
// ReadEntry does in one pass.
ScoreFileLine::EntryWords ReadBySplitting(std::string_view line) {
  ScoreFileLine::EntryWords entry;
  if (ScoreFileLine::FirstControl(line) != nullptr) return entry;
  std::vector<std::string_view> words;
  ScoreFileLine::Split(line, words);
  const ScoreFileLine::Entry kind =
      ScoreFileLine::EntryOf(words.data(), words.size());
  if (!ScoreFileLine::Shaped(kind, words.data(), words.size()) ||
      !ScoreFileLine::ReadWhole(words[3], entry.value) ||
      !ScoreFileLine::ReadWhole(words[5], entry.word5)) {
    return {};
  }
  entry.kind = kind;
  entry.index = words[1];
  return entry;
}

TEST(ScoreFileLineTest, ReadsAnEntryLineAsItsWordsOneByOne) {
  // Every line of up to seven words drawn from these, each position's
  // right word among them, joined by these blanks: lines that are entry
  // lines and lines that miss being one by a word, a blank or a byte.
  const std::vector<std::string> words[] = {
      {"index:", "SUM", "index", "index:x", "SUM:", ""},
      {"ALL", "1-2", "7", "ALLx", "=", ""},
      {"=", "==", "=1", ""},
      {"0.5", "-3e2", "inf", "nan", "0x1p3", "1e", "2x", "nan(", "+-",
       "0.5+-(REL)", "4+-", ""},
      {"+-(REL)", "+-", "+-(REL)x", "+", ""},
      {"0.1", "0", "1e400", "-nan", ".5", "5.", "1.2.3", ""},
      {"", "x", "0.1", "\x01"},
  };
  const char* const blanks[] = {" ", "\t", "  \t "};
  std::size_t lines = 0;
  std::size_t entries = 0;
  std::vector<std::size_t> at(7, 0);
  for (;;) {
    for (const char* blank : blanks) {
      std::string line = blank;
      for (std::size_t w = 0; w < 7; ++w) {
        if (words[w][at[w]].empty()) continue;
        line += words[w][at[w]];
        line += blank;
      }
      // With and without blanks after the last word.
      for (const std::string& text : {line, line.substr(0, line.size() - 1)}) {
        SCOPED_TRACE(text);
        const ScoreFileLine::EntryWords expected = ReadBySplitting(text);
        const ScoreFileLine::EntryWords entry = ScoreFileLine::ReadEntry(text);
        ++lines;
        ASSERT_EQ(entry.kind, expected.kind);
        if (expected.kind == ScoreFileLine::Entry::kNone) continue;
        ++entries;
        EXPECT_EQ(entry.index, expected.index);
        // The same bits, NaN included.
        EXPECT_EQ(std::memcmp(&entry.value, &expected.value, sizeof(G4double)),
                  0);
        EXPECT_EQ(std::memcmp(&entry.word5, &expected.word5, sizeof(G4double)),
                  0);
      }
    }
    std::size_t w = 0;
    while (w < 7 && ++at[w] == words[w].size()) at[w++] = 0;
    if (w == 7) break;
  }
  // Both kinds of line, and many that are neither, were read.
  EXPECT_GT(entries, 100u);
  EXPECT_GT(lines, 10 * entries);
}

TEST(ScoreFileLineTest, ReadsANumberAsTheLibraryDoes) {
  // Numbers of every shape a score file may hold, and many it does not:
  // up to 20 digits with the point anywhere or nowhere, powers of ten far
  // past what is read exactly, signs, and what may follow a number.
  std::mt19937_64 random(7);
  std::vector<std::string> texts = {"0",
                                    "-0",
                                    "+0",
                                    "0.",
                                    ".5",
                                    "5.",
                                    "-.5e-3",
                                    ".",
                                    "-",
                                    "+",
                                    "e5",
                                    "1e",
                                    "1e+",
                                    "1e-x",
                                    "1e5x",
                                    "0x1p3",
                                    "inf",
                                    "-nan",
                                    "9007199254740993",
                                    "9007199254740992",
                                    "1e22",
                                    "1e23",
                                    "1e-22",
                                    "1e-23",
                                    "4.9e-324",
                                    "1.7976931348623157e308",
                                    "1e1000",
                                    "1e-99999",
                                    "12 34",
                                    "1\t2"};
  const char* const follows[] = {"", " ", "\t", "x", ".", "e", " 1"};
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    if (random() % 4 == 0) text += random() % 2 ? "-" : "+";
    const std::size_t digits = 1 + random() % 20;
    const std::size_t point = random() % (digits + 2);
    for (std::size_t d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    if (random() % 3 != 0) {
      text += random() % 2 ? "e" : "E";
      if (random() % 2) text += random() % 2 ? "-" : "+";
      text += std::to_string(random() % 40);
    }
    text += follows[random() % 7];
    texts.push_back(text);
  }
  std::size_t numbers = 0;
  for (const std::string& text : texts) {
    const char* first = text.data();
    const char* last = first + text.size();
    const char* stop = nullptr;
    const char* expectedStop = nullptr;
    const G4double value = ScoreFileLine::ReadNumber(first, last, &stop);
    const G4double expected = ScoreNumber::Read(first, last, &expectedStop);
    ASSERT_EQ(stop - first, expectedStop - first) << text;
    ASSERT_EQ(std::memcmp(&value, &expected, sizeof value), 0)
        << text << ": " << value << " against " << expected;
    if (stop != first) ++numbers;
  }
  EXPECT_GT(numbers, texts.size() / 2);
}

TEST(ScoreFileLineTest, DrawsTheLengthAtTheLongestLine) {
  EXPECT_FALSE(ScoreFileLine::TooLong(0));
  EXPECT_FALSE(ScoreFileLine::TooLong(ScoreFileLine::kMaxLine));
  EXPECT_TRUE(ScoreFileLine::TooLong(ScoreFileLine::kMaxLine + 1));
  EXPECT_EQ(ScoreFileLine::kMaxLine, std::size_t(1) << 20);
}

}  // namespace
