// The reader's grammar where the end-to-end tests cannot see it: the words
// handed on to the records, and what counts as a number.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "InputError.hh"
#include "ScoreFileParser.hh"

namespace {

std::string RunWithValue(const std::string& value) {
  return "  Number of events processed : 10\n MultiFunctionalDet: det\n"
         " PrimitiveScorer: dose\n Number of entries= 1\n index: 0 = " +
         value + " +-(REL) 0.1\n SUM ALL = 1 +- 1\n";
}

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
  EXPECT_EQ(block.detectorWords,
            (std::vector<G4String>{"MultiFunctionalDet:", "phantom"}));
  EXPECT_EQ(block.scorerName, "dose");
  EXPECT_EQ(block.nEntries, 2);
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

TEST(ScoreFileParserTest, QuotesFileTextOnOneShortLine) {
  EXPECT_EQ(InputError::Quote("dose"), "'dose'");
  EXPECT_EQ(InputError::Quote(std::string("a\0b'\x7f", 5)),
            "'a\\x00b\\x27\\x7f'");
  EXPECT_EQ(InputError::Quote(std::string(100, 'x')),
            "'" + std::string(40, 'x') + "...'");
}

}  // namespace
