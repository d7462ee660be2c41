// The CSV and JSON tables: the numbers' text, quoting and escaping, the
// values that are not finite, and one row per entry in the report's order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

#include "ScorerData.hh"
#include "input/ScoreFileParser.hh"
#include "merge/RunBuilder.hh"
#include "merge/RunMerger.hh"
#include "merge/RunRecords.hh"
#include "tables/CsvTable.hh"
#include "tables/EntryTable.hh"
#include "tables/JsonTable.hh"
#include "tables/NumberText.hh"

namespace {

// Drives the table writers from score-file text to finished output and compares the whole text or
// the field at stake. The fixture's Merge parses and builds each run, adds it to one RunMerger and
// passes the result to Write, which turns it into a single EntryTable read by both the CSV and the
// JSON writer. Tests that need content no score file can carry skip the parser and call Write on
// records of their own. The number tests stand apart and check the text that the cells are made
// of.
const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// A third needs sixteen digits to read back as the same double, while 0.1 needs one. The sign of a
// zero is kept, the sign of a NaN is dropped.
TEST(NumberTextTest, ShortestTextThatReadsBackTheSameDouble) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},      {1.0 / 3, "0.3333333333333333"},
      {3.5, "3.5"},      {4000, "4000"},
      {1e300, "1e+300"}, {5e-324, "5e-324"},
      {-0.0, "-0"},      {kNan, "nan"},
      {-kNan, "nan"},    {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = NumberText::Of(c.value);
    EXPECT_EQ(text, c.text);
    const double back = std::strtod(text.c_str(), nullptr);
    // A NaN equals nothing, itself included, and "nan" stands for both signs, so neither a
    // comparison nor the bytes could be used here.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(back));
    } else {
      // Bytes are compared since -0.0 == 0.0 holds, and a lost minus sign would pass unnoticed.
      EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0);
    }
  }
}

// GoogleTest makes a new fixture for each test, so both streams start empty, but within one test a
// second Write appends to the first.
class TableTest : public ::testing::Test {
 protected:
  // The sums are static and outlive a test, so what an earlier merge left there has to go before
  // the next one starts.
  void SetUp() override { ScorerData::theNEventsSum.clear(); }

  // Both writers read the same table, so the two formats are checked against the same rows in the
  // same order.
  void Write(const FileData& file) {
    const EntryTable table(file);
    CsvTable::Write(table, csv);
    JsonTable::Write(table, json);
  }

  // Merges runs given as score-file texts and writes the tables.
  void Merge(const std::vector<std::string>& runs) {
    // One merger takes all the runs, in the order given, before its result is read.
    RunMerger merger;
    for (const std::string& run : runs) {
      merger.Add(RunBuilder::Build(ScoreFileParser::Parse("run", run)));
    }
    Write(merger.Result());
  }

  std::ostringstream csv;
  std::ostringstream json;
};

// The text always announces one entry, so entries should hold one index line followed by the SUM
// ALL line.
std::string ScoreFile(const std::string& events, const std::string& detector,
                      const std::string& entries) {
  return "  Number of events processed : " + events +
         "\n MultiFunctionalDet: " + detector +
         "\n PrimitiveScorer: dose\n Number of entries= 1\n" + entries;
}

// The mean weighs runs by events: (1000 * 2 + 3000 * 4) / 4000 = 3.5, while the plain average is
// 3. The weighted average uses one over the squared absolute error. For index 3 the relative
// errors give 0.25 in both runs, so the weights are equal and the result is 3. SUM ALL states
// absolute errors 0.5 and 0.25, so the weights are 4 and 16 and the result is (4 * 2 + 16 * 4) /
// 20 = 3.6.
TEST_F(TableTest, OneRowPerEntryWithTheReportsStatistics) {
  // The weighted errors are 1/sqrt(32) over 3 and 1/sqrt(20) over 3.6, the
  // double error divided by the extended-precision average and rounded.
  Merge({ScoreFile("1000", "phantom",
                   " index: 3 = 2 +-(REL) 0.125\n SUM ALL = 2 +- 0.5\n"),
         ScoreFile("3000", "phantom",
                   " index: 3 = 4 +-(REL) 0.0625\n SUM ALL = 4 +- 0.25\n")});
  EXPECT_EQ(csv.str(),
            "detector,scorer,index,mean,relative_error,average,"
            "weighted_average,weighted_relative_error,runs,events\n"
            "phantom,dose,3,3.5,0.2857142857142857,3,3,0.05892556509887895,2,"
            "4000\n"
            "phantom,dose,SUM ALL,3.5,0.2857142857142857,3,3.6,"
            "0.062112999374994156,2,4000\n");
  EXPECT_EQ(json.str(),
            "[\n"
            "{\"detector\": \"phantom\", \"scorer\": \"dose\", \"index\": "
            "\"3\", \"mean\": 3.5, \"relative_error\": 0.2857142857142857, "
            "\"average\": 3, \"weighted_average\": 3, "
            "\"weighted_relative_error\": 0.05892556509887895, \"runs\": 2, "
            "\"events\": 4000},\n"
            "{\"detector\": \"phantom\", \"scorer\": \"dose\", \"index\": "
            "\"SUM ALL\", \"mean\": 3.5, \"relative_error\": "
            "0.2857142857142857, \"average\": 3, \"weighted_average\": 3.6, "
            "\"weighted_relative_error\": 0.062112999374994156, \"runs\": 2, "
            "\"events\": 4000}\n"
            "]\n");
}

// JSON has no literal for infinity or NaN, so such a member is null and its text goes to a
// "nonfinite" object at the end of the row, which rows with finite values do without. The SUM ALL
// row shows that an error of exactly 0 gives 0 in both weighted columns, not a NaN.
TEST_F(TableTest, ValuesThatAreNotFiniteAreNamedInJson) {
  // One run: the dispersion over runs is NaN. An infinite value makes the
  // mean and average infinite, and its error (inf times 0) NaN, and with it
  // the weighted average.
  Merge({ScoreFile("10", "phantom",
                   " index: 3 = inf +-(REL) 0\n SUM ALL = 2 +- 0\n")});
  // The header ends at the first line break, so the rest is the rows.
  EXPECT_EQ(csv.str().substr(csv.str().find('\n') + 1),
            "phantom,dose,3,inf,nan,inf,nan,nan,1,10\n"
            "phantom,dose,SUM ALL,2,nan,2,0,0,1,10\n");
  EXPECT_EQ(json.str(),
            "[\n"
            "{\"detector\": \"phantom\", \"scorer\": \"dose\", \"index\": "
            "\"3\", \"mean\": null, \"relative_error\": null, \"average\": "
            "null, \"weighted_average\": null, \"weighted_relative_error\": "
            "null, \"runs\": 1, \"events\": 10, \"nonfinite\": {\"mean\": "
            "\"inf\", \"relative_error\": \"nan\", \"average\": \"inf\", "
            "\"weighted_average\": \"nan\", \"weighted_relative_error\": "
            "\"nan\"}},\n"
            "{\"detector\": \"phantom\", \"scorer\": \"dose\", \"index\": "
            "\"SUM ALL\", \"mean\": 2, \"relative_error\": null, \"average\": "
            "2, \"weighted_average\": 0, \"weighted_relative_error\": 0, "
            "\"runs\": 1, \"events\": 10, \"nonfinite\": {\"relative_error\": "
            "\"nan\"}}\n"
            "]\n");
}

TEST_F(TableTest, TextsAreQuotedForCsvAndEscapedForJson) {
  // Texts a score file cannot hold (a control character) are made here
  // directly as records.
  const struct {
    const char* detector;
    const char* csv;   // the detector field
    const char* json;  // the detector string
  } cases[] = {
      {"plain", "plain", "\"plain\""},
      {"a,b", "\"a,b\"", "\"a,b\""},
      {"say\"hi\"", "\"say\"\"hi\"\"\"", "\"say\\\"hi\\\"\""},
      {"back\\slash", "back\\slash", "\"back\\\\slash\""},
      {"line\nbreak", "\"line\nbreak\"", "\"line\\u000abreak\""},
      {"bell\a", "bell\a", "\"bell\\u0007\""},
      {"caf\xc3\xa9", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"euro\xe2\x82\xac", "euro\xe2\x82\xac", "\"euro\xe2\x82\xac\""},
      {"bad\xff", "bad\xff", "\"bad\\ufffd\""},
      {"cut\xe2\x82", "cut\xe2\x82", "\"cut\\ufffd\\ufffd\""},
      {"overlong\xc0\xaf", "overlong\xc0\xaf", "\"overlong\\ufffd\\ufffd\""},
      {"surrogate\xed\xa0\x80", "surrogate\xed\xa0\x80",
       "\"surrogate\\ufffd\\ufffd\\ufffd\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.csv);
    RunRecords records;
    ScorerData* scorer = records.NewScorer({"MultiFunctionalDet:", c.detector});
    scorer->SetPSName("dose");
    scorer->SetNEvents(10);
    scorer->AddScoreData(records.NewEntry("SUM ALL", 2, 0.2, true), true);
    records.File().AddScorerData(scorer);
    // Write appends, and the searches below stop at the first row they find, so without emptying
    // the streams each case would look at the first case's row again.
    csv.str("");
    json.str("");
    Write(records.File());
    const std::string csvRow = csv.str().substr(csv.str().find('\n') + 1);
    // The comma after the field is compared too, so a field that goes on past the expected text
    // fails.
    EXPECT_EQ(csvRow.substr(0, std::strlen(c.csv) + 1),
              std::string(c.csv) + ",");
    // The 12 is the length of the key with its quotes, colon and space, which leaves the row
    // starting at the value's opening quote.
    const std::string jsonRow =
        json.str().substr(json.str().find("\"detector\": ") + 12);
    EXPECT_EQ(jsonRow.substr(0, std::strlen(c.json) + 1),
              std::string(c.json) + ",");
  }
}

// With no entries the CSV still names its columns, and the JSON is still a valid document.
TEST_F(TableTest, AnEmptyResultIsAHeaderAndAnEmptyArray) {
  Write(FileData());
  EXPECT_EQ(csv.str(),
            "detector,scorer,index,mean,relative_error,average,"
            "weighted_average,weighted_relative_error,runs,events\n");
  EXPECT_EQ(json.str(), "[]\n");
}

}  // namespace
