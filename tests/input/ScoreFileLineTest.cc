// The rules for one line of a score file, shared by its readers: where the
// eight-bytes-at-a-time search finds a control character, and what is read
// whole as an entry line.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

TEST(ScoreFileLineTest, DrawsTheLengthAtTheLongestLine) {
  EXPECT_FALSE(ScoreFileLine::TooLong(0));
  EXPECT_FALSE(ScoreFileLine::TooLong(ScoreFileLine::kMaxLine));
  EXPECT_TRUE(ScoreFileLine::TooLong(ScoreFileLine::kMaxLine + 1));
  EXPECT_EQ(ScoreFileLine::kMaxLine, std::size_t(1) << 20);
}

}  // namespace
