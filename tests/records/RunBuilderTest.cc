// A run's records built while its file is scanned on the pool are those
// that the plain parse builds: the same scorers, each with its entries in
// the same order and with the same sums; and a bad line after many good
// ones is refused alike, with its line and message.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TestDirectory.hh"
#include "input/InputError.hh"
#include "input/InputFile.hh"
#include "input/ScoreFileScan.hh"
#include "records/RunBuilder.hh"
#include "system/WorkerPool.hh"

namespace {

// A bin of a spectrum, spelled too long to be held inside a record.
std::string LongRange(int e) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9e-%.9e", 0.25 * e, 0.25 * (e + 1));
  return text;
}

// Blocks of entries, every seventh line split by tabs, then what ends;
// with longRanges, every other block a spectrum's.
std::string RunWithTabs(int blocks, int entries, const std::string& end,
                        bool longRanges = false) {
  std::string text = "  Number of events processed : 400\n";
  for (int b = 0; b < blocks; ++b) {
    text += " MultiFunctionalDet: det" + std::to_string(b) +
            "\n PrimitiveScorer: dose\n Number of entries= " +
            std::to_string(entries) + "\n";
    for (int e = 0; e < entries; ++e) {
      const std::string value = std::to_string(e % 13) + ".5";
      const std::string index =
          longRanges && b % 2 == 1 ? LongRange(e) : std::to_string(e);
      text += e % 7 == 3
                  ? "\tindex:\t" + index + "\t=\t" + value + "\t+-(REL)\t0.25\n"
                  : " index: " + index + " = " + value + " +-(REL) 0.125\n";
    }
    text += " SUM ALL = 9 +- 1\n";
  }
  return text + end;
}

struct Built {
  std::string error;                              // "LINE: MESSAGE", or empty
  std::vector<std::vector<std::string>> scorers;  // each entry as text
};

Built Build(const std::string& path, ScoreFileScan* scan) {
  Built built;
  try {
    InputFile file(path);
    const RunBuilder::Built run = RunBuilder::ParseAndBuild(file, scan);
    for (const auto& scorer : run.records.Scorers()) {
      built.scorers.emplace_back();
      built.scorers.back().push_back(scorer->GetMFDName());
      for (const ScoreData* entry : scorer->theScoreDataList) {
        built.scorers.back().push_back(
            entry->GetIndex() + " " +
            std::to_string(double(entry->GetScore())) + " " +
            std::to_string(double(entry->GetScoreSq())) + " " +
            std::to_string(double(entry->GetScoreTot())));
      }
    }
  } catch (const InputError& e) {
    built.error = std::to_string(e.Line()) + ": " + e.Message();
  }
  return built;
}

TEST(RunBuilderTest, RecordsBuiltOnThePoolAreThePlainParsesRecords) {
  TestDirectory dir;
  const struct {
    const char* name;
    std::string text;
  } runs[] = {
      {"good", RunWithTabs(5, 3000, "")},
      // Long index texts, whose room the records freed by each build
      // leave to the next.
      {"good, with long texts", RunWithTabs(5, 3000, "", true)},
      {"the last line without its end",
       RunWithTabs(2, 3000,
                   " MultiFunctionalDet: last\n PrimitiveScorer: dose"
                   "\n Number of entries= 0\n SUM ALL = 0 +- 0")},
      {"a bin twice at the end",
       RunWithTabs(3, 3000, " index: 5 = 1 +-(REL) 0.5\n")},
      {"a bad line at the end",
       RunWithTabs(3, 3000, "\tindex:\tx\t=\t1\t+-(REL)\t0.5\n")},
  };
  WorkerPool pool(4);
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    const std::string path = dir.Write("run.txt", run.text);
    const Built plain = Build(path, nullptr);
    EXPECT_EQ(plain.error.empty(), std::string(run.name).rfind("good", 0) == 0)
        << plain.error;
    if (run.text.find(LongRange(0)) != std::string::npos) {
      // Each entry of a spectrum's block holds its own text.
      ASSERT_GT(plain.scorers.size(), 1u);
      ASSERT_EQ(plain.scorers[1].size(), 3002u);
      for (int e = 0; e < 3000; e += 997) {
        const std::string& entry = plain.scorers[1][1 + e];
        EXPECT_EQ(entry.substr(0, entry.find(' ')), LongRange(e));
      }
    }
    for (const std::size_t window : {std::size_t(700), std::size_t(1) << 16}) {
      SCOPED_TRACE(window);
      ScoreFileScan scan(pool, window, window / 8);
      const Built scanned = Build(path, &scan);
      EXPECT_EQ(scanned.error, plain.error);
      EXPECT_EQ(scanned.scorers, plain.scorers);
    }
  }
}

}  // namespace
