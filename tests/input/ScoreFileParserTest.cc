// The reader's grammar where the end-to-end tests cannot see it: the values
// handed on to the records, and what counts as a number.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Compression.hh"
#include "GeneratedRuns.hh"
#include "SampleRun.hh"
#include "TestDirectory.hh"
#include "input/InputError.hh"
#include "input/InputFile.hh"
#include "input/ScoreFileLine.hh"
#include "input/ScoreFileParser.hh"
#include "input/ScoreFileScan.hh"
#include "system/WorkerPool.hh"

namespace {

using namespace std::string_literals;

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

TEST(ScoreFileParserTest, HandsOnEveryLineAsItsValues) {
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
  const struct {
    const char* index;
    G4double value;
    G4double word5;
    bool sumAll;
  } expected[] = {{"ALL", 5, 0.5, true},
                  {"1e-05-2e-05", 2, 0.25, false},
                  {"7", 3, 0, false}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(block.entries[i].index, expected[i].index);
    EXPECT_EQ(block.entries[i].value, expected[i].value);
    EXPECT_EQ(block.entries[i].word5, expected[i].word5);
    EXPECT_EQ(block.entries[i].sumAll, expected[i].sumAll);
  }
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

// One block of the given indices, after the four header lines; a "|"
// starts a second block of another scorer.
std::string RunWithIndices(const std::vector<std::string>& indices) {
  std::string blocks;
  std::string block;
  std::size_t n = 0;
  int scorer = 0;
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
  close();
  return "  Number of events processed : 10\n" + blocks;
}

// The lines of a block whose two index lines were scanned, as a reader
// that cuts the text itself feeds them: the run.
ParsedRun FeedScannedBlock(ScoreFileParser& parser) {
  static const IndexBins::Key bins[] = {IndexBins::KeyOf("0"),
                                        IndexBins::KeyOf("1.0-2.0")};
  const std::vector<ScoreFileParser::ScannedIndex> scanned = {
      {" index: 0 = 1 +-(REL) 0.5", &bins[0], 1, 0.5, nullptr},
      {" index: 1.0-2.0 = 2 +-(REL) 0.25", &bins[1], 2, 0.25, nullptr}};
  parser.Line(1, "  Number of events processed : 10", true);
  parser.Line(2, " MultiFunctionalDet: det", true);
  parser.Line(3, " PrimitiveScorer: dose", true);
  parser.Line(4, " Number of entries= 2", true);
  parser.ScannedIndexLines(5, scanned, 0, scanned.size());
  parser.Line(7, " SUM ALL = 3 +- 1", true);
  return parser.Finish(7);
}

// A parser fed line by line keeps sinks of its own: those it is made with
// may be temporaries, and a count sink left out is none. Scanned index
// lines then reach the sink it has: counted in one go, or else one by one
// as entry lines.
TEST(ScoreFileParserTest, KeepsItsSinksBeyondTheirMaking) {
  std::vector<std::string> entries;
  std::size_t counted = 0;
  // Each parser gets these as temporary sinks, gone once it is made.
  const auto sink = [&entries](const ParsedRun&,
                               const ScoreFileParser::EntryLine& entry) {
    entries.emplace_back(entry.index);
  };
  ScoreFileParser oneByOne("run.txt", sink);
  ScoreFileParser inRuns(
      "run.txt", sink,
      [&counted](const ParsedRun&, std::size_t lines) { counted += lines; });

  EXPECT_EQ(FeedScannedBlock(oneByOne).blocks.size(), 1u);
  EXPECT_EQ(entries, (std::vector<std::string>{"0", "1.0-2.0", "ALL"}));
  EXPECT_EQ(counted, 0u);
  entries.clear();
  EXPECT_EQ(FeedScannedBlock(inRuns).blocks.size(), 1u);
  EXPECT_EQ(entries, std::vector<std::string>{"ALL"});
  EXPECT_EQ(counted, 2u);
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

// A run whose one block holds only its SUM ALL line, for checks of counts.
std::string WithEvents(const std::string& events) {
  return RunText(events, "0", " SUM ALL = 1 +- 1\n");
}

std::string WithCount(const std::string& count) {
  return RunText("10", count, " SUM ALL = 1 +- 1\n");
}

const std::string kHeader =
    "  Number of events processed : 10\n MultiFunctionalDet: phantom\n"
    " PrimitiveScorer: dose\n";

// Every way a run's text can break the grammar: the line the error names
// (0 for the file as a whole) and how its message begins. How such an error
// ends the command (its status, no output) is checked end to end with the
// files that cannot be read (HostileInputTest).
const struct {
  const char* name;
  std::string text;
  std::size_t line;
  const char* message;
} kMalformedRuns[] = {
    {"empty file", "", 0, "the file is empty"},
    {"blank lines only", "\n \t\r\n", 0, "no events line"},
    {"events line only", "  Number of events processed : 10\n", 1,
     "no scorer block"},
    {"no events line", " MultiFunctionalDet: phantom\n PrimitiveScorer: dose\n",
     1,
     "expected the events line 'Number of events processed : N', found "
     "'MultiFunctionalDet: phantom'"},
    {"two events lines", kSampleRun + "  Number of events processed : 10\n", 7,
     "a second events line (the first is line 1)"},
    {"event count nan", WithEvents("nan"), 1,
     "event count 'nan' is not a finite number"},
    {"event count too large for a double", WithEvents("1e400"), 1,
     "event count '1e400' is not a finite number"},
    {"event count negative", WithEvents("-5"), 1,
     "event count '-5' must be at least 1"},
    {"event count zero", WithEvents("0"), 1,
     "event count '0' must be at least 1"},
    {"event count fractional", WithEvents("2.5"), 1,
     "event count '2.5' must be a whole number"},
    {"event count past 64 bits", WithEvents("1e19"), 1,
     "event count '1e19' is too large"},
    {"event count in digits past 64 bits", WithEvents("9223372036854775808"), 1,
     "event count '9223372036854775808' is too large for a 64-bit count"},
    {"event count of zeros", WithEvents("+000"), 1,
     "event count '+000' must be at least 1"},
    {"event count with trailing text", WithEvents("10k"), 1,
     "event count '10k' is not a number"},
    {"entry count negative", WithCount("-1"), 4,
     "entry count '-1' must be a whole number of at least 0"},
    {"entry count fractional", WithCount("2.5"), 4,
     "entry count '2.5' must be a whole number"},
    {"entry count nan", WithCount("nan"), 4,
     "entry count 'nan' must be a whole number"},
    {"entry count huge, next block follows",
     RunText("10", "1e300", " index: 1 = 1 +-(REL) 1\n SUM ALL = 1 +- 1\n") +
         " MultiFunctionalDet: phantom\n",
     4,
     "'Number of entries= 1e300' but the block of scorer 'dose' has 1 index "
     "lines"},
    // The count is read, but the file ends long before 1e300 lines.
    {"entry count huge, file ends",
     RunText("10", "1e300", " index: 1 = 2 +-(REL) 0.1\n SUM ALL = 2 +- 0.2\n"),
     6,
     "the file ends inside the block of scorer 'dose' begun at line 2 "
     "(truncated?): it has 1 of 1e300 index lines and its SUM ALL line"},
    {"more index lines than counted",
     RunText("10", "1",
             " index: 1 = 1 +-(REL) 1\n index: 2 = 1 +-(REL) 1\n"
             " SUM ALL = 1 +- 1\n") +
         " MultiFunctionalDet: phantom\n",
     4,
     "'Number of entries= 1' but the block of scorer 'dose' has 2 index "
     "lines"},
    {"block cut off at the end",
     RunText("10", "2", " index: 1 = 1 +-(REL) 1\n"), 5,
     "the file ends inside the block of scorer 'dose' begun at line 2 "
     "(truncated?): it has 1 of 2 index lines and no SUM ALL line"},
    {"last line cut off inside a number",
     RunText("10", "0", " SUM ALL = 2 +- 0."), 5,
     "the file ends inside this line, with no end of line (truncated?)"},
    {"last line cut off inside a word",
     kHeader + " Number of entries= 2\n index: 1 = 2 +-(REL) 0.1\n"
               " index: 2 = 2 +-(RE",
     6, "the file ends inside this line, with no end of line (truncated?)"},
    {"header cut off at the end",
     "  Number of events processed : 10\n MultiFunctionalDet: phantom\n", 2,
     "the file ends inside the header of the block begun at line 2"},
    {"no SUM ALL line",
     RunText("10", "1", " index: 1 = 1 +-(REL) 1\n") +
         " MultiFunctionalDet: other\n",
     2, "the block of scorer 'dose' has no SUM ALL line"},
    {"two SUM ALL lines",
     RunText("10", "0", " SUM ALL = 1 +- 1\n SUM ALL = 1 +- 1\n"), 6,
     "a second SUM ALL line in the block (the first is line 5)"},
    {"value read only in part",
     RunText("10", "1", " index: 1 = 1.5x +-(REL) 1\n SUM ALL = 1 +- 1\n"), 5,
     "value '1.5x' is not a number"},
    {"relative error not a number",
     RunText("10", "1", " index: 1 = 1 +-(REL) --\n SUM ALL = 1 +- 1\n"), 5,
     "relative error '--' is not a number"},
    {"SUM ALL error not a number", RunText("10", "0", " SUM ALL = 1 +- e\n"), 5,
     "error 'e' is not a number"},
    {"index line without its error",
     RunText("10", "1", " index: 1 = 1 +-(REL)\n SUM ALL = 1 +- 1\n"), 5,
     "malformed index line: expected 'index: INDEX = VALUE +-(REL) ERROR'"},
    {"line of a merged report",
     RunText("10", "1",
             " index: 1  = 1 +-(REL) 0.1 Average 1 weighted_average 1 +-(REL) "
             "0.1\n"),
     5,
     "malformed index line: expected 'index: INDEX = VALUE +-(REL) ERROR'; "
     "this is a line of a merged report"},
    {"index line before the count", kHeader + " index: 1 = 1 +-(REL) 1\n", 4,
     "expected 'Number of entries= N' after the scorer line, found "
     "'index: 1 = 1 +-(REL) 1'"},
    {"unknown line in a block",
     RunText("10", "0", " SUM ALL = 1 +- 1\n G4WT0 > dose 1\n"), 6,
     "expected an 'index:' line, the 'SUM ALL' line or the next "
     "'MultiFunctionalDet:' line, found 'G4WT0 > dose 1'"},
    // Bytes that are no part of a UTF-8 character are quoted as \xHH,
    // characters that are kept as they are.
    {"binary data for the events line", "\x89PNG\r\n", 1,
     "expected the events line 'Number of events processed : N', found "
     "'\\x89PNG'"},
    {"a character and a stray byte in a block",
     RunText("10", "0", " SUM ALL = 1 +- 1\n d\xc3\xa9j\xe0 vu\n"), 6,
     "expected an 'index:' line, the 'SUM ALL' line or the next "
     "'MultiFunctionalDet:' line, found 'd\xc3\xa9j\\xe0 vu'"},
    {"detector name of two words",
     "  Number of events processed : 10\n MultiFunctionalDet: my det\n", 2,
     "malformed detector line"},
    {"same index twice in a block",
     RunText("10", "2",
             " index: 1 = 1 +-(REL) 1\n index: 1 = 2 +-(REL) 1\n"
             " SUM ALL = 1 +- 1\n"),
     6, "index '1' appears twice in the block (first at line 5)"},
    {"same bin twice in a block, spelled differently",
     RunText("10", "3",
             " index: 1-2 = 1 +-(REL) 1\n index: 3 = 1 +-(REL) 1\n"
             " index: 1.0-2e0 = 2 +-(REL) 1\n SUM ALL = 1 +- 1\n"),
     7,
     "index '1.0-2e0' is the same bin as '1-2' in the block (first at line "
     "5)"},
    {"same block twice",
     kSampleRun + " MultiFunctionalDet: phantom\n PrimitiveScorer: dose\n", 8,
     "scorer 'dose' of detector 'phantom' already has a block at line 2"},
    {"NUL byte in a line", RunText("10", "1", " index: 1 = 1\0 +-(REL) 1\n"s),
     5, "control character '\\x00' in the line (binary data?)"},
    // Control characters anywhere in a well-formed line, past the first
    // eight bytes and in the last ones.
    {"control character in an index",
     RunText("10", "1",
             " index: cell\x01seven = 1 +-(REL) 1\n SUM ALL = 1 +- 1\n"),
     5, "control character '\\x01' in the line (binary data?)"},
    {"DEL in an index",
     RunText("10", "1",
             " index: ab\x7f"
             "cd = 1 +-(REL) 1\n SUM ALL = 1 +- 1\n"),
     5, "control character '\\x7f' in the line (binary data?)"},
    {"DEL at the end of a line", RunText("10", "0", " SUM ALL = 1 +- 1\x7f\n"),
     5, "control character '\\x7f' in the line (binary data?)"},
    {"gzip data read as text", "\x1f\x8b\x08\x00\xff\xfe"s, 1,
     "control character '\\x1f'"},
    {"an executable read as text",
     "\x7f"
     "ELF\x02\x01\x01\0\0\0\xff\xfe\n"s,
     1, "control character '\\x7f' in the line (binary data?)"},
};

TEST(ScoreFileParserTest, RefusesEachMalformedRunAtItsLine) {
  for (const auto& bad : kMalformedRuns) {
    SCOPED_TRACE(bad.name);
    try {
      ScoreFileParser::Parse("bad.txt", bad.text);
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_EQ(e.File(), "bad.txt");
      EXPECT_EQ(e.Line(), bad.line) << e.what();
      EXPECT_EQ(e.Message().rfind(bad.message, 0), 0u) << e.what();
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

// The scan of a large file on a pool must be the plain parser exactly:
// each text is parsed both ways, the scan with windows and pieces small
// enough that lines, blocks and files straddle them, and must give the same
// run or the same error.
struct Outcome {
  std::string error;  // "FILE:LINE: MESSAGE", or empty
  ParsedRun run;
};

// With counting, the scan hands runs of index lines to a count sink, as
// the command's reader has it, and the entries of each block are counted
// instead of kept.
Outcome ParseFile(const std::string& path, ScoreFileScan* scan,
                  bool counting = false) {
  Outcome outcome;
  std::vector<std::size_t> counts;
  const ScoreFileParser::EntrySink sink =
      [&](const ParsedRun& run, const ScoreFileParser::EntryLine&) {
        counts.resize(run.blocks.size());
        ++counts.back();
      };
  const ScoreFileParser::CountSink count = [&](const ParsedRun& run,
                                               std::size_t lines) {
    counts.resize(run.blocks.size());
    counts.back() += lines;
  };
  try {
    InputFile file(path);
    if (scan == nullptr) {
      outcome.run = ScoreFileParser::Parse(file);
    } else if (!counting) {
      outcome.run = scan->Parse(file);
    } else {
      outcome.run = scan->Parse(file, sink, nullptr, count);
      // Entries as many as counted, for the comparison of their number.
      for (std::size_t b = 0; b < outcome.run.blocks.size(); ++b) {
        outcome.run.blocks[b].entries.resize(b < counts.size() ? counts[b] : 0);
      }
    }
  } catch (const InputError& e) {
    outcome.error =
        e.File() + ":" + std::to_string(e.Line()) + ": " + e.Message();
  }
  return outcome;
}

std::uint64_t BitsOf(G4double value) {
  static_assert(sizeof(value) == sizeof(std::uint64_t), "a 64-bit double");
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The profile the checks across runs take from a run, however it was read.
void ExpectSameProfile(const RunProfile& scanned, const RunProfile& plain) {
  EXPECT_EQ(scanned.ScoredNothing(), plain.ScoredNothing());
  EXPECT_EQ(scanned.ChanceLog10(), plain.ChanceLog10());
  ASSERT_EQ(scanned.Blocks().size(), plain.Blocks().size());
  for (std::size_t b = 0; b < plain.Blocks().size(); ++b) {
    const RunProfile::Block& got = scanned.Blocks()[b];
    const RunProfile::Block& want = plain.Blocks()[b];
    EXPECT_EQ(got.rangesKey, want.rangesKey);
    // The content as read and the sample the copy checks compare.
    EXPECT_EQ(got.contentLow, want.contentLow);
    EXPECT_EQ(got.contentHigh, want.contentHigh);
    ASSERT_EQ(got.sample.size(), want.sample.size());
    for (std::size_t i = 0; i < want.sample.size(); ++i) {
      EXPECT_EQ(got.sample[i].key, want.sample[i].key);
      EXPECT_EQ(got.sample[i].index, want.sample[i].index);
      EXPECT_EQ(BitsOf(got.sample[i].value), BitsOf(want.sample[i].value));
    }
    EXPECT_EQ(got.cells, want.cells);
    EXPECT_EQ(got.cellsEnd, want.cellsEnd);
  }
}

void ExpectSameRun(const ParsedRun& scanned, const ParsedRun& plain) {
  EXPECT_EQ(scanned.nEvents, plain.nEvents);
  EXPECT_EQ(scanned.eventCount, plain.eventCount);
  EXPECT_EQ(scanned.eventsLine, plain.eventsLine);
  EXPECT_EQ(scanned.warnings, plain.warnings);
  ExpectSameProfile(scanned.profile, plain.profile);
  ASSERT_EQ(scanned.blocks.size(), plain.blocks.size());
  for (std::size_t b = 0; b < plain.blocks.size(); ++b) {
    const ParsedRun::Block& got = scanned.blocks[b];
    const ParsedRun::Block& want = plain.blocks[b];
    EXPECT_EQ(got.detectorWords, want.detectorWords);
    EXPECT_EQ(got.scorerName, want.scorerName);
    EXPECT_EQ(got.nEntries, want.nEntries);
    EXPECT_EQ(got.line, want.line);
    ASSERT_EQ(got.entries.size(), want.entries.size());
    for (std::size_t e = 0; e < want.entries.size(); ++e) {
      EXPECT_EQ(got.entries[e].index, want.entries[e].index);
      // Bits, not values: NaN must stay NaN, with its sign and payload,
      // and -0 must stay -0.
      EXPECT_EQ(BitsOf(got.entries[e].value), BitsOf(want.entries[e].value));
      EXPECT_EQ(BitsOf(got.entries[e].word5), BitsOf(want.entries[e].word5));
      EXPECT_EQ(got.entries[e].sumAll, want.entries[e].sumAll);
    }
  }
}

void ExpectScanIsPlainParse(const TestDirectory& dir, const std::string& text) {
  const std::string path = dir.Write("run.txt", text);
  const Outcome plain = ParseFile(path, nullptr);
  WorkerPool pool(4);
  const struct {
    std::size_t window;
    std::size_t piece;
  } sizes[] = {{1, 1}, {7, 3}, {64, 16}, {4096, 256}, {1 << 16, 1024}};
  for (const auto& size : sizes) {
    SCOPED_TRACE("window " + std::to_string(size.window));
    ScoreFileScan scan(pool, size.window, size.piece);
    // Twice, as a reader does with file after file, then with the index
    // lines counted in runs.
    for (int again = 0; again < 3; ++again) {
      const bool counting = again == 2;
      const Outcome scanned = ParseFile(path, &scan, counting);
      EXPECT_EQ(scanned.error, plain.error);
      if (!plain.error.empty() || !scanned.error.empty()) continue;
      if (!counting) {
        ExpectSameRun(scanned.run, plain.run);
        continue;
      }
      ASSERT_EQ(scanned.run.blocks.size(), plain.run.blocks.size());
      for (std::size_t b = 0; b < plain.run.blocks.size(); ++b) {
        EXPECT_EQ(scanned.run.blocks[b].entries.size(),
                  plain.run.blocks[b].entries.size());
      }
      // Its index lines hashed for the profile as they were scanned.
      ExpectSameProfile(scanned.run.profile, plain.run.profile);
    }
  }
}

TEST(ScoreFileScanTest, RefusesEveryMalformedRunAsThePlainParser) {
  TestDirectory dir;
  for (const auto& bad : kMalformedRuns) {
    SCOPED_TRACE(bad.name);
    ExpectScanIsPlainParse(dir, bad.text);
  }
}

TEST(ScoreFileScanTest, ReadsGoodRunsAsThePlainParser) {
  TestDirectory dir;
  const std::string crlfAndBlanks =
      "\r\n  Number of events processed : 2500\r\n"
      "\tMultiFunctionalDet:\tphantom\r\n"
      " PrimitiveScorer: dose\n"
      " Number of entries=  4.0\n"
      "\n \t \n"
      " SUM ALL = 5 +- 0.5\r\n"
      " index: 1e-05-2e-05 = 2 +-(REL) 0.25\n"
      "index:   7   =   nan   +-(REL)   inf\n"
      // Values that only their bits tell apart from others.
      " index: 8 = -0 +-(REL) 1.0000000000000002\n"
      " index: 9 = -nan +-(REL) 1e-300\n";
  // Bytes of 0x80 and up (UTF-8) and tabs are no control characters.
  const std::string wideIndex =
      RunText("10", "2",
              " index: \xc2\xb5-cell-\xe2\x82\xac = 1 +-(REL) 0.5\n"
              "\tindex:\t4\t=\t2\t+-(REL)\t0.25\t\n SUM ALL = 3 +- 1\n");
  // One scorer under two detectors: a warning the scan must keep.
  const std::string sharedScorer =
      kSampleRun +
      " MultiFunctionalDet: other\n PrimitiveScorer: dose\n"
      " Number of entries= 0\n SUM ALL = 0 +- 0\n";
  std::vector<std::string> texts = {kSampleRun, crlfAndBlanks, sharedScorer,
                                    wideIndex};
  for (const std::string& generated : GeneratedRuns(2, 3)) {
    texts.push_back(generated);
  }
  for (std::size_t t = 0; t < texts.size(); ++t) {
    SCOPED_TRACE(t);
    ExpectScanIsPlainParse(dir, texts[t]);
  }
}

// Where the line length is drawn (ScoreFileLine::TooLong): a line of
// kMaxLine bytes is read, one of a byte more is refused, with an end of
// line or without, by every reader of a run, however the text reaches it.
TEST(ScoreFileScanTest, EveryReaderRefusesALineForItsLengthAlike) {
  TestDirectory dir;
  const std::size_t max = ScoreFileLine::kMaxLine;
  const std::string sumAll = " SUM ALL = 1 +- 1";
  const auto padded = [](std::string line, std::size_t size) {
    line.resize(size, ' ');
    return line;
  };
  // The longest line where the text buffer of a plain file's reader ends,
  // its end of line not yet read: the lines before it fill the first raw
  // read but for 10 bytes, and the blank line that begins there fills the
  // buffer made anew from it up to the longest line.
  const std::string head = RunText("10", "0", "");
  const std::size_t raw = InputFile::kRawBuffer;
  const std::string atBufferEnd =
      head + padded("", raw - 10 - head.size() - 1) + "\n" +
      padded("", raw - 1) + "\n" + padded(sumAll, max) + "\n";
  const std::string tooLong = "the line is longer than 1048576 bytes";
  const std::string noEnd = "the file ends inside this line";
  const struct {
    const char* name;
    std::string text;
    std::size_t line;   // of the refusal, 0 for none
    std::string error;  // what it says
  } cases[] = {
      {"the longest line", RunText("10", "0", padded(sumAll, max) + "\n"), 0,
       ""},
      {"the longest line where the reader's buffer ends", atBufferEnd, 0, ""},
      {"a byte longer", RunText("10", "0", padded(sumAll, max + 1) + "\n"), 5,
       tooLong},
      // Refused at its line, though it would be right but for its length:
      // its first kMaxLine bytes are an index line cut short.
      {"a long index line",
       RunText("10", "1",
               " index: " + std::string(max, '7') + " = 1 +-(REL) 1\n") +
           sumAll + "\n",
       5, "malformed index line"},
      {"a long line of one word",
       RunText("10", "0", std::string(max + 1, 'x') + "\n"), 5,
       "expected an 'index:' line"},
      {"the longest blank last line without an end of line",
       RunText("10", "0", sumAll + "\n" + std::string(max, ' ')), 0, ""},
      {"the longest last line without an end of line",
       RunText("10", "0", padded(sumAll, max)), 5, noEnd},
      {"a blank last line a byte longer without an end of line",
       RunText("10", "0", sumAll + "\n" + std::string(max + 1, ' ')), 6,
       tooLong},
  };
  WorkerPool pool(3);
  ScoreFileScan scan(pool, 1 << 16, 1 << 12);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string plain = dir.Write("run.txt", c.text);
    const std::string gzip = dir.WriteGzip("run.txt.gz", c.text);
    std::string inMemory;
    try {
      ScoreFileParser::Parse("run.txt", c.text);
    } catch (const InputError& e) {
      inMemory = e.what();
    }
    const std::string outcomes[] = {
        ParseFile(plain, nullptr).error, ParseFile(gzip, nullptr).error,
        ParseFile(plain, &scan).error, ParseFile(gzip, &scan).error, inMemory};
    for (std::size_t o = 0; o < std::size(outcomes); ++o) {
      SCOPED_TRACE(o);
      const std::string& error = outcomes[o];
      if (c.line == 0) {
        EXPECT_EQ(error, "");
        continue;
      }
      EXPECT_NE(error.find(":" + std::to_string(c.line) + ": " + c.error),
                std::string::npos)
          << error.substr(0, 200);
    }
  }
}

// The index lines of the given index texts, and the block's SUM ALL line:
// runs of them long enough to be split between pieces and windows.
std::string EntriesOf(const std::vector<std::string>& indexes) {
  std::string lines;
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    lines += " index: " + indexes[i] + " = " + std::to_string(1 + i % 5) +
             " +-(REL) 0.25\n";
  }
  return lines + " SUM ALL = 1 +- 1\n";
}

std::vector<std::string> Cells(int from, int to) {
  std::vector<std::string> cells;
  for (int c = from; c < to; ++c) cells.push_back(std::to_string(c));
  return cells;
}

std::vector<std::string> Ranges(int from, int to) {
  std::vector<std::string> ranges;
  for (int r = from; r < to; ++r) {
    ranges.push_back(std::to_string(r) + "-" + std::to_string(r + 1));
  }
  return ranges;
}

std::vector<std::string> Joined(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> joined;
  for (const std::vector<std::string>& part : parts) {
    joined.insert(joined.end(), part.begin(), part.end());
  }
  return joined;
}

// The scan sums up each run of index lines of a piece, and the parser takes
// a run whose bins ascend at once: a bin repeated from a run before (in
// another piece or window), or out of order, must still be found at its
// line, with the line and text where it was first seen, as the plain
// parser finds it. Index lines are lines 5 on.
TEST(ScoreFileScanTest, FindsARepeatedBinWhereverTheLinesAreCut) {
  TestDirectory dir;
  const struct {
    const char* name;
    std::vector<std::string> indexes;
    std::size_t line;     // of the refusal, 0 for none
    const char* message;  // how it begins
  } cases[] = {
      {"ascending cells", Cells(0, 60), 0, ""},
      {"ascending cells with gaps, then more",
       Joined({Cells(0, 20), Cells(25, 40), Cells(41, 66)}), 0, ""},
      {"a cell repeated far after",
       Joined({Cells(0, 40), {"7"}, Cells(40, 60)}), 45,
       "index '7' appears twice in the block (first at line 12)"},
      {"cells out of order, then one repeated",
       Joined({Cells(30, 60), Cells(0, 30), {"44"}}), 65,
       "index '44' appears twice in the block (first at line 19)"},
      {"cells descending, none repeated",
       {"9", "8", "7", "6", "5", "4", "3", "2", "1", "0"},
       0,
       ""},
      {"the last cell repeated at once", Joined({Cells(0, 50), {"49"}}), 55,
       "index '49' appears twice in the block (first at line 54)"},
      {"ascending ranges", Ranges(0, 60), 0, ""},
      {"a range repeated far after, spelled otherwise",
       Joined({Ranges(0, 40), {"3.0-4e0"}, Ranges(40, 60)}), 45,
       "index '3.0-4e0' is the same bin as '3-4' in the block (first at line "
       "8)"},
      {"ranges out of order, then one repeated",
       Joined({Ranges(30, 60), Ranges(0, 30), {"45-46"}}), 65,
       "index '45-46' appears twice in the block (first at line 20)"},
      {"cells and ranges mixed, one repeated",
       Joined({Cells(0, 20), Ranges(0, 20), Cells(20, 40), {"2-3"}}), 65,
       "index '2-3' appears twice in the block (first at line 27)"},
      {"a text bin among cells, repeated",
       Joined({Cells(0, 30), {"edge"}, Cells(30, 60), {"edge"}}), 66,
       "index 'edge' appears twice in the block (first at line 35)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string count = std::to_string(c.indexes.size());
    const std::string text = RunText("100", count, EntriesOf(c.indexes));
    std::string plain;
    try {
      ScoreFileParser::Parse("run.txt", text);
    } catch (const InputError& e) {
      plain = std::to_string(e.Line()) + ": " + e.Message();
    }
    if (c.line == 0) {
      EXPECT_EQ(plain, "");
    } else {
      EXPECT_EQ(plain.rfind(std::to_string(c.line) + ": " + c.message, 0), 0u)
          << plain;
    }
    ExpectScanIsPlainParse(dir, text);
    // After a block of the same bins: the second block's bins are its own.
    ExpectScanIsPlainParse(
        dir,
        RunText("100", "60", EntriesOf(Joined({Cells(0, 30), Ranges(0, 30)}))) +
            " MultiFunctionalDet: phantom\n PrimitiveScorer: other\n"
            " Number of entries= " +
            count + "\n" + EntriesOf(c.indexes));
  }
}

// Damaged compressed data is met where the plain parser meets it: after
// the lines read before it, so that an earlier bad line is told first.
TEST(ScoreFileScanTest, TellsDamagedDataAfterTheLinesBeforeIt) {
  TestDirectory dir;
  const std::string run = GeneratedRuns(1, 4, 20)[0];
  std::string badEarly = run;
  badEarly.insert(badEarly.find(" index:", badEarly.size() / 4), " oops\n");
  for (const std::string& text : {run, badEarly}) {
    const std::string whole = Compress(Compression::kGzip, text);
    ExpectScanIsPlainParse(dir, whole.substr(0, whole.size() * 3 / 4));
  }
  // A bad last line, then a damaged check of the data, found only once
  // every line has been read.
  std::string checkDamaged = Compress(Compression::kGzip, run + " oops\n");
  checkDamaged[checkDamaged.size() - 6] ^= 0x55;
  ExpectScanIsPlainParse(dir, checkDamaged);
  const Outcome cut = ParseFile(
      dir.Write("cut.gz", Compress(Compression::kGzip, run).substr(0, 2000)),
      nullptr);
  EXPECT_NE(cut.error.find("ends early"), std::string::npos) << cut.error;
}

}  // namespace
