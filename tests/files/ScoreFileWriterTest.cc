// Writing a run's score file from a Geant4 application's sums: what reads
// back, digit for digit, merges as the runs' events say, and what is
// refused before anything is written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "FileData.hh"
#include "FloatBits.hh"
#include "ScoreData.hh"
#include "ScoreFileReader.hh"
#include "ScoreFileWriter.hh"
#include "ScoreStatistics.hh"
#include "ScorerData.hh"
#include "TestDirectory.hh"

namespace {

using Sums = ScoreFileWriter::Sums;
using Indices = std::map<G4int, Sums>;

// Both event sums are static, so they outlast a test; SetUp empties them so that no test sees what
// an earlier one read. A test that reads several files for separate cases has to clear
// ScorerData's sums itself between them.
class ScoreFileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScorerData::theNEventsSum.clear();
    FileData::theNEventsSum = 0;
  }
  TestDirectory theDirectory;
};

// The lines of a text.
std::vector<std::string> Lines(const std::string& text) {
  // getline drops the line ends, and a text that ends in a newline gives no empty last line, so a
  // file of one scorer and one index counts six: four lines of heading, the index and SUM ALL.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Word n of a line (from 0).
std::string Word(const std::string& line, std::size_t n) {
  // Splits at white space. In " index: 0 = 2 +-(REL) 0" and in " SUM ALL = 2 +- 0" alike, word 3
  // is the value and word 5 its error. Past the last word the extraction fails and the last word
  // read is returned.
  std::istringstream in(line);
  std::string word;
  for (std::size_t i = 0; i <= n; ++i) in >> word;
  return word;
}

// What writing to path is refused with, checked to be "PATH: message";
// none, and a failure, where the file is written.
std::optional<ScoreFileError> Refusal(const ScoreFileWriter& writer,
                                      const std::string& path,
                                      const std::string& message) {
  // Only a ScoreFileError counts as a refusal; any other exception leaves here and fails the test.
  // The error is returned as a copy, so a caller can look at its line and kind.
  try {
    writer.Write(path);
  } catch (const ScoreFileError& error) {
    EXPECT_EQ(std::string(error.what()), path + ": " + message);
    return error;
  }
  ADD_FAILURE() << "written";
  return std::nullopt;
}

// The double a word reads as, as strtod reads it.
double Read(const std::string& word) {
  // strtod stops at the first character that it cannot use, so end must be at the terminator: a
  // word with anything after its number fails. It also takes "inf".
  char* end = nullptr;
  const double value = std::strtod(word.c_str(), &end);
  EXPECT_EQ(*end, '\0') << word;
  return value;
}

// A run of events, each scoring what score gives for an index, kept as a
// Geant4 application keeps it: per index and for each event's total, the
// sum and the sum of squares.
struct SimulatedRun {
  // The total's squares are of each event's whole score, not the indices' squares added up: an
  // event scoring 1 and 2 adds 3 to the sum and 9, not 5, to the sum of squares. An index that
  // scores 0 still gets its entry, since indices[i] makes it.
  G4long events;
  std::map<G4int, Sums> indices;
  Sums total;
  SimulatedRun(G4long n, int indexCount,
               const std::function<double(G4long, int)>& score)
      : events(n) {
    for (G4long e = 0; e < n; ++e) {
      double eventTotal = 0;
      for (int i = 0; i < indexCount; ++i) {
        const double x = score(e, i);
        indices[i].theSum += x;
        indices[i].theSumOfSquares += x * x;
        eventTotal += x;
      }
      total.theSum += eventTotal;
      total.theSumOfSquares += eventTotal * eventTotal;
    }
  }
};

// Each run goes through its own writer and file, is read back and is merged into the first. The
// expected means come from the sums kept here, not from the files.
TEST_F(ScoreFileWriterTest, WritesRunsThatMergeAsTheirEvents) {
  // Index 0 scores in every event, index 1 in every third, index 2 never.
  const auto score = [](G4long e, int i) {
    // Between 0.5 and 1.5, and a function of the event number alone, so the shorter runs repeat
    // the first events of the longest.
    if (i == 0) return 1.0 + 0.5 * std::sin(0.7 * static_cast<double>(e));
    if (i == 1) return e % 3 == 0 ? 2.0 + 0.01 * static_cast<double>(e) : 0.0;
    return 0.0;
  };
  // The sizes differ so that a plain average of the three means, not weighted by events, would not
  // pass.
  const std::vector<G4long> sizes = {100, 250, 40};
  std::vector<ScoreFileRun> runs;
  double allSum[3] = {0, 0, 0};
  for (std::size_t r = 0; r < sizes.size(); ++r) {
    const SimulatedRun run(sizes[r], 3, score);
    ScoreFileWriter writer(run.events);
    writer.AddScorer("phantom", "dose", run.indices, run.total);
    const std::string path =
        theDirectory.Path("run" + std::to_string(r) + ".txt");
    writer.Write(path);
    for (int i = 0; i < 3; ++i) allSum[i] += run.indices.at(i).theSum;
    runs.push_back(ScoreFileReader::Read(path));
    EXPECT_EQ(runs.back().GetNEvents(), sizes[r]);
  }
  // A reference into runs, so runs must not grow from here on; the loop that fills it has ended.
  FileData& merged = runs[0].GetFileData();
  for (std::size_t r = 1; r < runs.size(); ++r) {
    merged += runs[r].GetFileData();
  }
  // 100 + 250 + 40 events, set by hand before the statistics and the report are made.
  FileData::theNEventsSum = 390;
  const ScorerData& dose = *merged.theScorerDataList.at(0);
  // Indices 0, 1 and 2 in order, then the SUM ALL entry.
  ASSERT_EQ(dose.theScoreDataList.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The tolerance below is relative, so for index 2, whose sum is 0, it is 0 too and the merged
    // mean must be exactly 0.
    const ScoreData& entry = *dose.theScoreDataList[i];
    EXPECT_EQ(entry.GetIndex(), std::to_string(i));
    // The mean per event over all 390 events, as one run of them all.
    EXPECT_NEAR(ScoreStatistics(entry).theMean, allSum[i] / 390,
                1e-14 * std::fabs(allSum[i] / 390));
    EXPECT_FALSE(std::isnan(ScoreStatistics(entry).theRelError));
  }
  std::ostringstream report;
  merged.Print(report);
  // The index that never scored is an exact 0 in every run, and so in the
  // merge: no NaN anywhere.
  EXPECT_NE(report.str().find(" index: 2  = 0 +-(REL) 0 Average 0 "
                              "weighted_average 0 +-(REL) 0\n"),
            std::string::npos)
      << report.str();
  EXPECT_EQ(report.str().find("nan"), std::string::npos) << report.str();
}

// The text is compared bit for bit with values worked out here, then the file is read back for the
// same values. A word may have 24 characters at most: a sign, 17 digits, a point and an exponent
// such as e-308.
TEST_F(ScoreFileWriterTest, WritesEveryDigitOfTheMeansAndErrors) {
  struct Case {
    G4long events;
    Sums sums;
  };
  // More than one event in each case, as the error divides by n - 1. The sums reach extremes: for
  // 1e300 in 6 events the squared mean overflows to infinity, and for 1e-300 it underflows to 0.
  const std::vector<Case> cases = {
      {7, {0.1, 0.0015}},
      {3, {1.0, 1.0 / 3}},
      {1000, {2.0 / 3 * 1e-300, 1e-303}},
      {1000, {-2.5, 0.625}},
      {9, {123456789.123456789, 1.7e15}},
      {6, {1e300, 1e300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sums.theSum);
    ScoreFileWriter writer(c.events);
    writer.AddScorer("det", "edep", Indices{{0, c.sums}}, c.sums);
    const std::vector<std::string> lines = Lines(writer.Text("run.txt"));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0],
              "  Number of events processed : " + std::to_string(c.events));
    const double n = static_cast<double>(c.events);
    const double mean = c.sums.theSum / n;
    // The standard error of the mean. The max keeps the root off negative numbers, which come from
    // rounding or, with 1e300, from subtracting infinity; the error is then 0. As the bits are
    // compared, regrouping these operations could change the last digit and fail the test.
    const double error = std::sqrt(
        std::max(0.0, c.sums.theSumOfSquares / n - mean * mean) / (n - 1));
    EXPECT_TRUE(SameBits(Read(Word(lines[4], 3)), mean)) << lines[4];
    // Relative to the size of the mean, so the error stays positive for the case with a sum of
    // -2.5.
    EXPECT_TRUE(SameBits(Read(Word(lines[4], 5)), error / std::fabs(mean)))
        << lines[4];
    EXPECT_TRUE(SameBits(Read(Word(lines[5], 3)), mean)) << lines[5];
    EXPECT_TRUE(SameBits(Read(Word(lines[5], 5)), error)) << lines[5];
    // Shortest texts: no run of digits that the double does not need.
    EXPECT_LE(Word(lines[4], 3).size(), 24u) << lines[4];
    // And through the reader, into the records, the same values.
    const std::string path = theDirectory.Path("run.txt");
    writer.Write(path);
    // The cases have different event counts, and what the last one read must not count towards
    // this one.
    ScorerData::theNEventsSum.clear();
    ScoreFileRun run = ScoreFileReader::Read(path);
    const ScorerData& block = *run.GetFileData().theScorerDataList.at(0);
    // The index's entry, then SUM ALL. The index line holds a relative error and SUM ALL an
    // absolute one, so only the latter's is compared with error below.
    ASSERT_EQ(block.theScoreDataList.size(), 2u);
    EXPECT_EQ(block.theScoreDataList[0]->GetScore(), mean);
    EXPECT_EQ(block.theScoreDataList[1]->GetScore(), mean);
    EXPECT_EQ(block.theScoreDataList[1]->GetScoreError(), error);
  }
}

// Cases where the usual formula gives 0/0 or has nothing to divide by. For 10 events with sums 20
// and 40 the mean is 2 and 40/10 - 2 * 2 = 0, so the error is 0. One event leaves n - 1 = 0, and
// the error is written as inf. With sums 0 and 4 in 4 events the error is sqrt(1/3) = 0.577, which
// SUM ALL shows, but relative to a mean of 0 it has no value and the index line gives 0.
TEST_F(ScoreFileWriterTest, WritesWhatTheSumsCannotTellAsAnExactOrNoError) {
  struct Case {
    const char* what;
    G4long events;
    Sums sums;
    const char* indexLine;
    const char* sumLine;
  };
  const std::vector<Case> cases = {
      {"nothing scored",
       50,
       {0, 0},
       " index: 0 = 0 +-(REL) 0",
       " SUM ALL = 0 +- 0"},
      {"the same in every event",
       10,
       {20, 40},
       " index: 0 = 2 +-(REL) 0",
       " SUM ALL = 2 +- 0"},
      {"one event",
       1,
       {4, 16},
       " index: 0 = 4 +-(REL) inf",
       " SUM ALL = 4 +- inf"},
      {"a mean of 0 from both signs",
       4,
       {0, 4},
       " index: 0 = 0 +-(REL) 0",
       " SUM ALL = 0 +- 0.5773502691896257"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScoreFileWriter writer(c.events);
    writer.AddScorer("det", "edep", Indices{{0, c.sums}}, c.sums);
    const std::string path = theDirectory.Path("run.txt");
    writer.Write(path);
    const std::vector<std::string> lines = Lines(TestDirectory::ReadFile(path));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], c.indexLine);
    EXPECT_EQ(lines[5], c.sumLine);
    // The reader takes it, and the entry's error is a number: 0, or
    // infinite where the line says so, never NaN.
    ScoreFileRun run = ScoreFileReader::Read(path);
    ASSERT_EQ(run.GetFileData().theScorerDataList.size(), 1u);
    const double error = static_cast<double>(run.GetFileData()
                                                 .theScorerDataList[0]
                                                 ->theScoreDataList.at(0)
                                                 ->GetScoreError());
    EXPECT_FALSE(std::isnan(error));
    EXPECT_EQ(std::isinf(error), std::strstr(c.indexLine, "inf") != nullptr);
    // The next case has another event count, and SetUp runs once per test, not once per case.
    ScorerData::theNEventsSum.clear();
  }
}

// A writer given something a score file cannot hold, and the message.
struct Refused {
  const char* what;
  // Called on a writer newly made with events, before anything is written.
  std::function<void(ScoreFileWriter&)> add;
  G4long events;
  std::string message;
};

TEST_F(ScoreFileWriterTest, RefusesWhatTheReaderWouldWithoutWriting) {
  const Sums one{1, 1};
  const std::map<G4int, Sums> indices{{0, one}};
  // The inner lambda copies the names, indices and one, as it is called after this lambda's own
  // parameters are gone.
  const auto scorer = [&](G4String detector, G4String name) {
    return
        [=](ScoreFileWriter& w) { w.AddScorer(detector, name, indices, one); };
  };
  // A list, unlike a map keyed by G4int, can hold the same index twice and names that are not
  // whole numbers.
  const auto named = [&](std::vector<std::pair<G4String, Sums>> list) {
    return [=](ScoreFileWriter& w) { w.AddScorer("det", "edep", list, one); };
  };
  const std::vector<Refused> cases = {
      {"no events", scorer("det", "edep"), 0,
       "event count '0' must be at least 1"},
      {"no scorer", [](ScoreFileWriter&) {}, 10,
       "no scorer given: a score file holds one block or more"},
      {"a detector of two words", scorer("my det", "edep"), 10,
       "detector name 'my det' must be one word of printable text"},
      {"an empty scorer name", scorer("det", ""), 10,
       "primitive scorer name '' must be one word of printable text"},
      {"a line end in a name", scorer("det", "e\ndep"), 10,
       "primitive scorer name 'e\\x0adep' must be one word of printable "
       "text"},
      {"a tab in an index", named({{"1\t2", one}}), 10,
       "index '1\\x092' of scorer 'edep' must be one word of printable text"},
      {"a scorer twice",
       [&](ScoreFileWriter& w) {
         w.AddScorer("det", "edep", indices, one);
         w.AddScorer("det", "edep", indices, one);
       },
       10, "scorer 'edep' of detector 'det' is given twice"},
      {"an index twice", named({{"1", one}, {"1", one}}), 10,
       "the text would not read back: line 6: index '1' appears twice in the "
       "block (first at line 5)"},
      {"a bin in two spellings", named({{"1-2", one}, {"1.0-2.0", one}}), 10,
       "the text would not read back: line 6: index '1.0-2.0' is the same bin "
       "as '1-2' in the block (first at line 5)"},
  };
  const std::string kept = theDirectory.Write("kept.txt", "an earlier run\n");
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.what);
    ScoreFileWriter writer(c.events);
    // Outside the try of Refusal, so adding must not throw: the refusal has to come from Write.
    c.add(writer);
    // The same writer is tried on a new name and on a file that exists, so a refusal must leave it
    // fit to be asked again.
    for (const std::string& name : {std::string("new.txt"), kept}) {
      const std::string path = name == kept ? kept : theDirectory.Path(name);
      const std::optional<ScoreFileError> error =
          Refusal(writer, path, c.message);
      if (error) {
        EXPECT_EQ(error->GetLine(), 0u);
        EXPECT_TRUE(error->IsFileFault());
      }
    }
    // Nothing new, and what was there is as it was.
    EXPECT_EQ(theDirectory.Names(), std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(TestDirectory::ReadFile(kept), "an earlier run\n");
  }
}

TEST_F(ScoreFileWriterTest, RefusesATargetTheReaderTakesForAnother) {
  // The scorer is one that other tests write without trouble, so only the target can be the reason
  // for a refusal.
  ScoreFileWriter writer(5);
  writer.AddScorer("det", "edep", Indices{{0, {1, 1}}}, {1, 1});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"-", "'-' is standard input to a reader: give the file a name"},
      {theDirectory.Path("run.txt.gz"),
       "the name ends in .gz, which a reader refuses for plain text: name it "
       "without .gz, or compress it once written"},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path);
    Refusal(writer, path, message);
  }
  EXPECT_TRUE(theDirectory.Names().empty());
}

// Only the text is made, no file, which keeps 2000 rounds quick.
TEST_F(ScoreFileWriterTest, WritesAnyDoubleSoThatItReadsBackTheSame) {
  // Means across the whole range, subnormal to near the largest, of both
  // signs, with as many significant digits as a double holds.
  std::mt19937_64 random(20261221);
  // The mantissa stays below 10, so a sum stays below 1e308 and is finite; the lower end gives
  // subnormal numbers.
  std::uniform_real_distribution<double> exponent(-320, 307);
  std::uniform_real_distribution<double> mantissa(1, 10);
  for (int i = 0; i < 2000; ++i) {
    double sum = mantissa(random) * std::pow(10.0, exponent(random));
    if (i % 2 == 1) sum = -sum;
    const G4long events = 1 + static_cast<G4long>(random() % 100000);
    ScoreFileWriter writer(events);
    // sum * sum overflows to infinity above about 1.3e154 and underflows to 0 for very small sums,
    // so the means are checked and the errors are not.
    writer.AddScorer("det", "edep", Indices{{i, {sum, sum * sum}}},
                     {sum, sum * sum});
    const std::vector<std::string> lines = Lines(writer.Text("run.txt"));
    ASSERT_EQ(lines.size(), 6u);
    const double mean = sum / static_cast<double>(events);
    ASSERT_TRUE(SameBits(Read(Word(lines[4], 3)), mean)) << lines[4];
    ASSERT_TRUE(SameBits(Read(Word(lines[5], 3)), mean)) << lines[5];
  }
}

// The indices come out in the order given, not sorted. For "0.5-1" the mean is 1/5 = 0.2 and the
// error sqrt((1/5 - 0.04) / 4) = 0.2, so the relative error is 1; SUM ALL has 3/5 = 0.6 and
// sqrt((5/5 - 0.36) / 4) = 0.4.
TEST_F(ScoreFileWriterTest, ReplacesAFileWholeAndLeavesNothingBeside) {
  const std::string path = theDirectory.Write("run.txt", "an earlier run\n");
  ScoreFileWriter writer(5);
  writer.AddScorer(
      "det", "edep",
      std::vector<std::pair<G4String, Sums>>{{"0.5-1", {1, 1}}, {"-3", {2, 4}}},
      {3, 5});
  writer.Write(path);
  EXPECT_EQ(TestDirectory::ReadFile(path),
            "  Number of events processed : 5\n"
            " MultiFunctionalDet: det\n"
            " PrimitiveScorer: edep\n"
            " Number of entries= 2\n"
            " index: 0.5-1 = 0.2 +-(REL) 1\n"
            " index: -3 = 0.4 +-(REL) 1\n"
            " SUM ALL = 0.6 +- 0.4\n");
  // The .partial file that the text is first written to must be gone as well.
  EXPECT_EQ(theDirectory.Names(), std::vector<std::string>{"run.txt"});
}

TEST_F(ScoreFileWriterTest, SaysWhereItCannotWrite) {
  ScoreFileWriter writer(5);
  writer.AddScorer("det", "edep", Indices{{0, {1, 1}}}, {1, 1});
  const std::string missing = theDirectory.Path("missing/run.txt");
  const std::string folder = theDirectory.Path("folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  // The first fails as the temporary file is created, its folder not being there; the second only
  // when the finished file is to take the place of a folder. The ends of both messages are the
  // system's own error texts.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {missing,
       "cannot create '" + missing + ".partial': No such file or directory"},
      {folder, "cannot replace the file: Is a directory"},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path);
    Refusal(writer, path, message);
  }
  // The folder as it was, and no temporary file left beside it.
  EXPECT_EQ(theDirectory.Names(), std::vector<std::string>{"folder"});
  EXPECT_TRUE(theDirectory.Names("folder").empty());
}

}  // namespace
