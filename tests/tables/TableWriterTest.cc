// The CSV and JSON tables: the numbers' text, quoting and escaping, the
// values that are not finite, and one row per entry in the report's order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ScorerData.hh"
#include "input/ScoreFileParser.hh"
#include "ledger/Provenance.hh"
#include "merge/RunMerger.hh"
#include "records/RunBuilder.hh"
#include "records/RunRecords.hh"
#include "system/NumberText.hh"
#include "tables/CsvTable.hh"
#include "tables/EntryTable.hh"
#include "tables/JsonTable.hh"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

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
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(back));
    } else {
      EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0);
    }
  }
}

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override { ScorerData::theNEventsSum.clear(); }

  void Write(const RunMerger& merger) {
    const EntryTable table(merger.Result(), merger.Extras());
    CsvTable::Write(table, csv);
    JsonTable::Write(table, {}, Provenance(), json);
  }

  // Merges runs given as score-file texts and writes the tables.
  void Merge(const std::vector<std::string>& runs) {
    RunMerger merger;
    for (const std::string& run : runs) {
      merger.Add(RunBuilder::Build(ScoreFileParser::Parse("run", run)));
    }
    Write(merger);
  }

  std::ostringstream csv;
  std::ostringstream json;
};

std::string ScoreFile(const std::string& events, const std::string& detector,
                      const std::string& entries) {
  return "  Number of events processed : " + events +
         "\n MultiFunctionalDet: " + detector +
         "\n PrimitiveScorer: dose\n Number of entries= 1\n" + entries;
}

const char* const kHeader =
    "detector,scorer,index,low,high,number,mean,error,relative_error,"
    "propagated_error,propagated_relative_error,average,weighted_average,"
    "weighted_error,weighted_relative_error,runs,runs_with_entry,events\n";

const char* const kNoProvenance =
    "{\"tool\": \"scoremerge\", \"version\": \"" SCOREMERGE_VERSION
    "\",\n\"inputs\": [],\n\"skipped\": [],\n\"entries\": [";

TEST_F(TableTest, OneRowPerEntryWithTheReportsStatistics) {
  // The weighted errors are 1/sqrt(32) over 3 and 1/sqrt(20) over 3.6, the
  // double error divided by the extended-precision average and rounded.
  // The runs' values of index 3 per event are 2 and 4: the error of their
  // average is 1. Propagated: sqrt((1000 * 0.25)^2 + (3000 * 0.25)^2) over
  // the 4000 events, and over the total 14000 for the relative error; for
  // SUM ALL sqrt((1000 * 0.5)^2 + (3000 * 0.25)^2) over the same.
  Merge({ScoreFile("1000", "phantom",
                   " index: 3 = 2 +-(REL) 0.125\n SUM ALL = 2 +- 0.5\n"),
         ScoreFile("3000", "phantom",
                   " index: 3 = 4 +-(REL) 0.0625\n SUM ALL = 4 +- 0.25\n")});
  EXPECT_EQ(csv.str(),
            std::string(kHeader) +
                "phantom,dose,3,,,3,3.5,1,0.2857142857142857,"
                "0.19764235376052372,0.056469243931578206,3,3,"
                "0.17677669529663687,0.05892556509887895,2,2,4000\n"
                "phantom,dose,SUM ALL,,,,3.5,1,0.2857142857142857,"
                "0.22534695471649932,0.06438484420471409,3,3.6,"
                "0.22360679774997896,0.062112999374994156,2,2,4000\n");
  EXPECT_EQ(json.str(),
            std::string(kNoProvenance) +
                "\n"
                "{\"detector\": \"phantom\", \"scorer\": \"dose\", \"index\": "
                "\"3\", \"low\": null, \"high\": null, \"number\": 3, "
                "\"mean\": 3.5, \"error\": 1, \"relative_error\": "
                "0.2857142857142857, \"propagated_error\": "
                "0.19764235376052372, \"propagated_relative_error\": "
                "0.056469243931578206, \"average\": 3, \"weighted_average\": "
                "3, \"weighted_error\": 0.17677669529663687, "
                "\"weighted_relative_error\": 0.05892556509887895, \"runs\": "
                "2, \"runs_with_entry\": 2, \"events\": 4000},\n"
                "{\"detector\": \"phantom\", \"scorer\": \"dose\", \"index\": "
                "\"SUM ALL\", \"low\": null, \"high\": null, \"number\": null, "
                "\"mean\": 3.5, \"error\": 1, \"relative_error\": "
                "0.2857142857142857, \"propagated_error\": "
                "0.22534695471649932, \"propagated_relative_error\": "
                "0.06438484420471409, \"average\": 3, \"weighted_average\": "
                "3.6, \"weighted_error\": 0.22360679774997896, "
                "\"weighted_relative_error\": 0.062112999374994156, \"runs\": "
                "2, \"runs_with_entry\": 2, \"events\": 4000}\n"
                "]}\n");
}

TEST_F(TableTest, ValuesThatAreNotFiniteAreNamedInJson) {
  // One run: the dispersion over runs is NaN. An infinite value makes the
  // mean and average infinite, and its error (inf times 0) NaN, and with it
  // the weighted average and the propagated error. The SUM ALL line's error
  // is 0, so no run entered the weighted sums: no weighted average (the
  // report writes 0 +-(REL) 0 for it).
  Merge({ScoreFile("10", "phantom",
                   " index: 3 = inf +-(REL) 0\n SUM ALL = 2 +- 0\n")});
  EXPECT_EQ(csv.str().substr(csv.str().find('\n') + 1),
            "phantom,dose,3,,,3,inf,nan,nan,nan,nan,inf,nan,nan,nan,1,1,10\n"
            "phantom,dose,SUM ALL,,,,2,nan,nan,0,0,2,nan,nan,nan,1,1,10\n");
  EXPECT_EQ(
      json.str(),
      std::string(kNoProvenance) +
          "\n"
          "{\"detector\": \"phantom\", \"scorer\": \"dose\", \"index\": \"3\", "
          "\"low\": null, \"high\": null, \"number\": 3, \"mean\": null, "
          "\"error\": null, \"relative_error\": null, \"propagated_error\": "
          "null, \"propagated_relative_error\": null, \"average\": null, "
          "\"weighted_average\": null, \"weighted_error\": null, "
          "\"weighted_relative_error\": null, \"runs\": 1, "
          "\"runs_with_entry\": 1, \"events\": 10, \"nonfinite\": {\"mean\": "
          "\"inf\", \"error\": \"nan\", \"relative_error\": \"nan\", "
          "\"propagated_error\": \"nan\", \"propagated_relative_error\": "
          "\"nan\", \"average\": \"inf\", \"weighted_average\": \"nan\", "
          "\"weighted_error\": \"nan\", \"weighted_relative_error\": "
          "\"nan\"}},\n"
          "{\"detector\": \"phantom\", \"scorer\": \"dose\", \"index\": "
          "\"SUM ALL\", \"low\": null, \"high\": null, \"number\": null, "
          "\"mean\": 2, \"error\": null, \"relative_error\": null, "
          "\"propagated_error\": 0, \"propagated_relative_error\": 0, "
          "\"average\": 2, \"weighted_average\": null, \"weighted_error\": "
          "null, \"weighted_relative_error\": null, \"runs\": 1, "
          "\"runs_with_entry\": 1, \"events\": 10, \"nonfinite\": {\"error\": "
          "\"nan\", \"relative_error\": \"nan\", \"weighted_average\": "
          "\"nan\", \"weighted_error\": \"nan\", \"weighted_relative_error\": "
          "\"nan\"}}\n"
          "]}\n");
}

// The CSV table's rows, each split at its commas (no text here holds one),
// by column name.
std::vector<std::map<std::string, std::string>> CsvRows(
    const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.emplace_back();
    std::size_t start = 0;
    for (std::size_t comma; (comma = line.find(',', start)) != line.npos;
         start = comma + 1) {
      lines.back().push_back(line.substr(start, comma - start));
    }
    lines.back().push_back(line.substr(start));
  }
  std::vector<std::map<std::string, std::string>> rows;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    rows.emplace_back();
    for (std::size_t k = 0; k < lines[0].size(); ++k) {
      rows.back()[lines[0][k]] = lines[i].at(k);
    }
  }
  return rows;
}

TEST_F(TableTest, BinsAsNumbers) {
  const struct {
    const char* index;
    const char* low;
    const char* high;
    const char* number;
  } cases[] = {
      {"0-0.25", "0", "0.25", ""},
      {"4.100000000e+01-4.125000000e+01", "41", "41.25", ""},
      {"-5--3", "-5", "-3", ""},
      {"1e-05-2e-05", "1e-05", "2e-05", ""},
      {"-0-1", "0", "1", ""},
      {"7", "", "", "7"},
      {"03", "", "", "3"},
      {"-2.5", "", "", "-2.5"},
      {"+4", "", "", "4"},
      {".5e1", "", "", "5"},
      {"a-b", "", "", ""},
      {"1-b", "", "", ""},
      {"x7", "", "", ""},
      {"7x", "", "", ""},
      {"inf", "", "", ""},
      {"0x10", "", "", ""},
      {"+-4", "", "", ""},
      {"-", "", "", ""},
  };
  std::string lines;
  for (const auto& c : cases) {
    lines += std::string(" index: ") + c.index + " = 1 +-(REL) 0.1\n";
  }
  Merge(
      {"  Number of events processed : 10\n MultiFunctionalDet: d\n"
       " PrimitiveScorer: dose\n Number of entries= " +
       std::to_string(std::size(cases)) + "\n" + lines +
       " SUM ALL = 1 +- 0.1\n"});
  const auto rows = CsvRows(csv.str());
  ASSERT_EQ(rows.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].index);
    EXPECT_EQ(rows[i].at("index"), cases[i].index);
    EXPECT_EQ(rows[i].at("low"), cases[i].low);
    EXPECT_EQ(rows[i].at("high"), cases[i].high);
    EXPECT_EQ(rows[i].at("number"), cases[i].number);
  }
  EXPECT_EQ(
      rows.back().at("low") + rows.back().at("high") + rows.back().at("number"),
      "");
}

TEST_F(TableTest, RunsWithTheEntryAndThePropagatedErrorWhenRunsLackIt) {
  // Run A (100 events) has bins 0 and 1, run B (300 events) bins 0 and 2;
  // bin 2 comes after the SUM ALL line, where the report has it. The
  // propagated error is over the 400 events of both runs, whichever had
  // the bin; by hand (events times absolute error, squared and summed):
  // bin 0: (100 * 0.2)^2 + (300 * 0.2)^2 = 4000; bin 1: (100 * 0.5)^2;
  // SUM ALL: (100 * 0.3)^2 + (300 * 0.6)^2 = 33300; bin 2: (300 * 2)^2.
  Merge(
      {"  Number of events processed : 100\n MultiFunctionalDet: d\n"
       " PrimitiveScorer: dose\n Number of entries= 2\n"
       " index: 0 = 2 +-(REL) 0.1\n index: 1 = 1 +-(REL) 0.5\n"
       " SUM ALL = 3 +- 0.3\n",
       "  Number of events processed : 300\n MultiFunctionalDet: d\n"
       " PrimitiveScorer: dose\n Number of entries= 2\n"
       " index: 0 = 4 +-(REL) 0.05\n index: 2 = 8 +-(REL) 0.25\n"
       " SUM ALL = 12 +- 0.6\n"});
  const struct {
    const char* index;
    int runsWithEntry;
    double mean;  // events times value, over 400
    double propagated;
  } cases[] = {
      {"0", 2, (200.0 + 1200) / 400, std::sqrt(4000.0) / 400},
      {"1", 1, 100.0 / 400, 50.0 / 400},
      {"SUM ALL", 2, (300.0 + 3600) / 400, std::sqrt(33300.0) / 400},
      {"2", 1, 2400.0 / 400, 600.0 / 400},
  };
  const auto rows = CsvRows(csv.str());
  ASSERT_EQ(rows.size(), std::size(cases));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.index);
    const auto& row = rows[i];
    EXPECT_EQ(row.at("index"), c.index);
    EXPECT_EQ(row.at("runs"), "2");
    EXPECT_EQ(std::stoi(row.at("runs_with_entry")), c.runsWithEntry);
    EXPECT_DOUBLE_EQ(std::stod(row.at("mean")), c.mean);
    EXPECT_NEAR(std::stod(row.at("propagated_error")) / c.propagated, 1, 1e-15);
    EXPECT_NEAR(std::stod(row.at("propagated_relative_error")) /
                    (c.propagated / c.mean),
                1, 1e-15);
  }
}

// A number of a CSV row against the value expected: NaN for NaN, an
// infinity or 0 exactly, anything else to the last digits.
void ExpectFigure(const std::string& text, double expected) {
  const double value = std::stod(text);
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(value)) << text;
  } else if (std::isinf(expected) || expected == 0) {
    EXPECT_EQ(value, expected) << text;
  } else {
    EXPECT_NEAR(value / expected, 1, 1e-15) << text;
  }
}

TEST_F(TableTest, RelativeAndWeightedFiguresMeanWhatTheySay) {
  // Runs of 100 events each. Every relative column is |error / value|, so
  // never negative; where the value is 0 it is infinite for an error that
  // is not 0 and NaN for 0 / 0. The weighted error is 1 / sqrt(sum of the
  // weights 1 / e^2) whatever the weighted average, and a run's entry of
  // value 0 adds 0 to the propagated error whatever its relative error.
  // Propagated: sqrt(sum of (100 e)^2) over the 100 events of each run.
  const double nan = kNan;
  const struct {
    const char* name;
    std::vector<const char*> lines;  // index 0 of each run
    double error, relative, propagated, propagatedRelative, weightedError,
        weightedRelative;
  } cases[] = {
      // Mean 0 from a net charge of +1 and -1: the runs' spread is 1, the
      // weighted average 0 with weights 100 and 100.
      {"values that cancel",
       {"1 +-(REL) 0.1", "-1 +-(REL) 0.1"},
       1,
       kInf,
       std::sqrt(200.) / 200,
       kInf,
       1 / std::sqrt(200.),
       kInf},
      // No run scored: every relative figure is 0 / 0, and no run entered
      // the weighted sums.
      {"an all-zero entry",
       {"0 +-(REL) 0", "0 +-(REL) 0"},
       0,
       nan,
       0,
       nan,
       nan,
       nan},
      // One run: no spread, so the error is NaN and so is the relative one.
      {"a single run of zero", {"0 +-(REL) 0.1"}, nan, nan, 0, nan, nan, nan},
      {"a single run of zero at NaN",
       {"0 +-(REL) nan"},
       nan,
       nan,
       0,
       nan,
       nan,
       nan},
      // The zero adds nothing: (100 * 0.1)^2 alone, over a mean of 0.5.
      // The library's weighted sums take the NaN error (0 times NaN).
      {"a zero at NaN beside a run that scored",
       {"0 +-(REL) nan", "1 +-(REL) 0.1"},
       0.5,
       1,
       10. / 200,
       0.1,
       nan,
       nan},
      {"a zero at inf beside a run that scored",
       {"0 +-(REL) inf", "2 +-(REL) 0.1"},
       1,
       1,
       20. / 200,
       0.1,
       nan,
       nan},
      // Mean -2.5; weights 25 and 100/9, weighted average -30/13.
      {"negative values",
       {"-2 +-(REL) 0.1", "-3 +-(REL) 0.1"},
       0.5,
       0.2,
       std::sqrt(1300.) / 200,
       std::sqrt(1300.) / 500,
       1 / std::sqrt(325. / 9),
       13 / (30 * std::sqrt(325. / 9))},
      {"positive values",
       {"2 +-(REL) 0.1", "3 +-(REL) 0.1"},
       0.5,
       0.2,
       std::sqrt(1300.) / 200,
       std::sqrt(1300.) / 500,
       1 / std::sqrt(325. / 9),
       13 / (30 * std::sqrt(325. / 9))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScorerData::theNEventsSum.clear();
    csv.str("");
    json.str("");
    std::vector<std::string> runs;
    for (const char* line : c.lines) {
      runs.push_back(ScoreFile(
          "100", "det",
          std::string(" index: 0 = ") + line + "\n SUM ALL = 1 +- 0.1\n"));
    }
    Merge(runs);
    const auto rows = CsvRows(csv.str());
    ASSERT_EQ(rows.size(), 2u);
    const auto& row = rows[0];
    ExpectFigure(row.at("error"), c.error);
    ExpectFigure(row.at("relative_error"), c.relative);
    ExpectFigure(row.at("propagated_error"), c.propagated);
    ExpectFigure(row.at("propagated_relative_error"), c.propagatedRelative);
    ExpectFigure(row.at("weighted_error"), c.weightedError);
    ExpectFigure(row.at("weighted_relative_error"), c.weightedRelative);
  }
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
    csv.str("");
    json.str("");
    RunMerger merger;
    merger.Add(std::move(records));
    Write(merger);
    const std::string csvRow = csv.str().substr(csv.str().find('\n') + 1);
    EXPECT_EQ(csvRow.substr(0, std::strlen(c.csv) + 1),
              std::string(c.csv) + ",");
    const std::string jsonRow =
        json.str().substr(json.str().find("\"detector\": ") + 12);
    EXPECT_EQ(jsonRow.substr(0, std::strlen(c.json) + 1),
              std::string(c.json) + ",");
  }
}

TEST_F(TableTest, AnEmptyResultIsAHeaderAndAnEmptyArray) {
  RunMerger merger;
  merger.Add(RunRecords());
  Write(merger);
  EXPECT_EQ(csv.str(), kHeader);
  EXPECT_EQ(json.str(), std::string(kNoProvenance) + "]}\n");
}

}  // namespace
