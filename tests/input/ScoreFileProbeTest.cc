// Which existing files an output may replace: a run's score file never,
// plain or compressed; a merged report, a table or anything else it may.
#include <gtest/gtest.h>

#include <string>

#include "Compression.hh"
#include "SampleRun.hh"
#include "TestDirectory.hh"
#include "input/ScoreFileProbe.hh"

namespace {

// The build must define SCOREMERGE_EXAMPLES as a string: the directory that holds run1.txt and
// expected-report.txt.
const std::string kExamples = SCOREMERGE_EXAMPLES;

TEST(ScoreFileProbeTest, TellsARunsScoreFileFromEverythingElse) {
  const std::string events = "  Number of events processed : 10\n";
  // Runs and merged reports share this opening, so the cases built on it differ only in the block
  // that follows: a run has a plain SUM ALL with +-, a report has +-(REL) with Average and
  // weighted_average.
  const std::string header =
      events + " MultiFunctionalDet: d\n PrimitiveScorer: s\n";
  // A malformed or cut-off run still expects true, since a false would let an output replace it.
  const struct {
    const char* name;
    std::string text;
    bool isRun;
  } cases[] = {
      {"a run", kSampleRun, true},
      {"a run with blank lines first", "\n \r\n" + kSampleRun, true},
      {"a run whose first block is empty",
       header + " Number of entries= 0\n SUM ALL = 0 +- 0\n", true},
      {"a run with a malformed count", "Number of events processed : x\n",
       true},
      {"the events line alone", events, true},
      {"a merged report",
       header + " Number of entries= 1\n index: 0  = 3 +-(REL) 0.1 Average 3 "
                "weighted_average 3 +-(REL) 0.05\n",
       false},
      {"a merged report whose first block is empty",
       header + " Number of entries= 0\ns SUM ALL  = 0 +-(REL) 0 Average 0 "
                "weighted_average 0 +-(REL) 0\n",
       false},
      {"a CSV table", "detector,scorer,index\nd,s,0\n", false},
      {"a JSON table", "{\"entries\": []}\n", false},
      {"text that mentions events", "Number of events: 10\n", false},
      {"an empty file", "", false},
  };
  TestDirectory dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScoreFileProbe::IsRunScoreText(c.text), c.isRun);
    EXPECT_EQ(ScoreFileProbe::IsRunScoreFile(dir.Write("plain", c.text)),
              c.isRun);
    // The file is called packed for every format, so no suffix gives the compression away: it has
    // to be recognised from the bytes, and the text inside judged. The empty text matters here
    // too, as its compressed file is not empty yet must give false.
    for (const Compression format : {Compression::kGzip, Compression::kXz,
                                     Compression::kZstd, Compression::kBzip2}) {
      SCOPED_TRACE(static_cast<int>(format));
      EXPECT_EQ(ScoreFileProbe::IsRunScoreFile(
                    dir.Write("packed", Compress(format, c.text))),
                c.isRun);
    }
  }
  EXPECT_TRUE(ScoreFileProbe::IsRunScoreFile(kExamples + "/run1.txt"));
  EXPECT_FALSE(
      ScoreFileProbe::IsRunScoreFile(kExamples + "/expected-report.txt"));
  // A path that cannot be read as a file gives false, not an exception.
  EXPECT_FALSE(ScoreFileProbe::IsRunScoreFile(dir.Path("missing")));
  EXPECT_FALSE(ScoreFileProbe::IsRunScoreFile(dir.Path()));
}

}  // namespace
