// The reader's grammar where the end-to-end tests cannot see it: the words
// handed on to the records, and what counts as a number.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "input/InputError.hh"
#include "input/ScoreFileParser.hh"

namespace {

std::string RunWithValue(const std::string& value) {
  return "  Number of events processed : 10\n MultiFunctionalDet: det\n"
         " PrimitiveScorer: dose\n Number of entries= 1\n index: 0 = " +
         value + " +-(REL) 0.1\n SUM ALL = 1 +- 1\n";
}

// strtod leaves end at the first character it did not read, or at the start of the word when it
// reads nothing, so "1e" stops at the "e" and "--" at its first dash. An overflow such as 1E400
// still counts as read whole. The word must not be empty, since that would pass as a number.
bool StrtodReadsWhole(const std::string& word) {
  char* end = nullptr;
  std::strtod(word.c_str(), &end);
  return *end == '\0';
}

TEST(ScoreFileParserTest, HandsOnEveryLineAsItsWords) {
  const std::string text =
      "\r\n  Number of events processed : 2500\r\n"
      "\tMultiFunctionalDet:\tphantom\r\n"
      " PrimitiveScorer: dose\n"
      " Number of entries=  2.0\n"
      "\n"
      " SUM ALL = 5 +- 0.5\n"
      " index: 1e-05-2e-05 = 2 +-(REL) 0.25\n"
      "index:   7   =   3   +-(REL)   0\n";
  const ParsedRun run = ScoreFileParser::Parse("run.txt", text);
  EXPECT_EQ(run.file, "run.txt");
  EXPECT_EQ(run.nEvents, 2500);
  EXPECT_EQ(run.eventsLine, 2u);
  ASSERT_EQ(run.blocks.size(), 1u);
  const ParsedRun::Block& block = run.blocks[0];
  EXPECT_EQ(block.line, 3u);
  // The detector line is handed on with its keyword, the scorer as its bare name.
  EXPECT_EQ(block.detectorWords,
            (std::vector<G4String>{"MultiFunctionalDet:", "phantom"}));
  EXPECT_EQ(block.scorerName, "dose");
  EXPECT_EQ(block.nEntries, 2);
  // Two index lines and SUM ALL: the stated count of 2 covers the index lines only. Entries keep
  // the order of the file, so SUM ALL, written first here, is entry 0.
  ASSERT_EQ(block.entries.size(), 3u);
  EXPECT_TRUE(block.entries[0].sumAll);
  EXPECT_EQ(block.entries[0].words,
            (std::vector<G4String>{"SUM", "ALL", "=", "5", "+-", "0.5"}));
  EXPECT_FALSE(block.entries[1].sumAll);
  EXPECT_EQ(block.entries[1].words,
            (std::vector<G4String>{"index:", "1e-05-2e-05", "=", "2", "+-(REL)",
                                   "0.25"}));
  EXPECT_EQ(block.entries[2].words,
            (std::vector<G4String>{"index:", "7", "=", "3", "+-(REL)", "0"}));
  EXPECT_TRUE(run.warnings.empty());
}

TEST(ScoreFileParserTest, ANumberIsWhatStrtodReadsWhole) {
  const struct {
    const char* word;
    bool number;
  } cases[] = {
      {"2", true},     {"+2", true},    {".5", true},    {"5.", true},
      {"1e-5", true},  {"1E400", true}, {"inf", true},   {"-Infinity", true},
      {"nan", true},   {"-nan", true},  {"0x1p3", true}, {"1.5x", false},
      {"1e", false},   {"1,5", false},  {"--", false},   {"e5", false},
      {"nan(", false}, {"0x1p", false}, {"+", false},    {"1e+", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    // The table is checked against the C library first, so a wrong row is not blamed on the
    // parser.
    ASSERT_EQ(StrtodReadsWhole(c.word), c.number) << "the table is wrong";
    if (c.number) {
      EXPECT_NO_THROW(ScoreFileParser::Parse("run.txt", RunWithValue(c.word)));
    } else {
      try {
        ScoreFileParser::Parse("run.txt", RunWithValue(c.word));
        ADD_FAILURE() << "accepted";
      } catch (const InputError& e) {
        EXPECT_EQ(e.Line(), 5u);
        EXPECT_EQ(e.Message(),
                  "value " + InputError::Quote(c.word) + " is not a number");
      }
    }
  }
}

// One block of the given indices, after the four header lines; a "|"
// starts a second block of another scorer.
std::string RunWithIndices(const std::vector<std::string>& indices) {
  std::string blocks;
  std::string block;
  std::size_t n = 0;
  int scorer = 0;
  // Ends the current block. The count goes before the index lines but is known only after them, so
  // the lines are collected in block first. The rising scorer number gives each block its own
  // name: s0, s1 and so on.
  auto close = [&] {
    blocks += " MultiFunctionalDet: det\n PrimitiveScorer: s" +
              std::to_string(scorer++) +
              "\n Number of entries= " + std::to_string(n) + "\n" + block +
              " SUM ALL = 1 +- 1\n";
    block.clear();
    n = 0;
  };
  for (const std::string& index : indices) {
    if (index == "|") {
      close();
      continue;
    }
    block += " index: " + index + " = 1 +-(REL) 0.1\n";
    ++n;
  }
  // The last block has no "|" after it, so it is closed here.
  close();
  return "  Number of events processed : 10\n" + blocks;
}

TEST(ScoreFileParserTest, RefusesABinListedTwiceInOneBlock) {
  const struct {
    std::vector<std::string> indices;
    std::size_t line;       // of the second listing, 0 when accepted
    std::size_t firstLine;  // of the first
  } cases[] = {
      {{"7", "07", "7.0", "+7", "7-8", "7.0-8"}, 10, 9},
      {{"0", "999999", "1", "0"}, 8, 5},
      {{"1000000", "5", "1000000"}, 7, 5},
      {{"3", "2", "1", "2"}, 8, 6},
      {{"5", "6", "|", "6", "5"}, 0, 0},
      {{"0", "1", "2", "3"}, 0, 0},
  };
  for (const auto& c : cases) {
    const std::string text = RunWithIndices(c.indices);
    SCOPED_TRACE(text);
    if (c.line == 0) {
      EXPECT_NO_THROW(ScoreFileParser::Parse("run.txt", text));
      continue;
    }
    try {
      ScoreFileParser::Parse("run.txt", text);
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_EQ(e.Line(), c.line);
      EXPECT_NE(e.Message().find("(first at line " +
                                 std::to_string(c.firstLine) + ")"),
                std::string::npos)
          << e.Message();
    }
  }
}

TEST(ScoreFileParserTest, QuotesFileTextOnOneShortLine) {
  EXPECT_EQ(InputError::Quote("dose"), "'dose'");
  // The length is given because the text holds a NUL, where a plain C string would end. The quote
  // character is escaped like the unprintable bytes, so it cannot be taken for the closing quote.
  EXPECT_EQ(InputError::Quote(std::string("a\0b'\x7f", 5)),
            "'a\\x00b\\x27\\x7f'");
  // Of a long text the first 40 characters are kept, and the dots go inside the quotes.
  EXPECT_EQ(InputError::Quote(std::string(100, 'x')),
            "'" + std::string(40, 'x') + "...'");
}

}  // namespace
