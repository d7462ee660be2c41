// Reading a run's score file from a program: the records it makes, the
// compressed forms, and the one-line errors the caller catches.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "Compression.hh"
#include "FileData.hh"
#include "SampleRun.hh"
#include "ScoreData.hh"
#include "ScoreFileReader.hh"
#include "ScorerData.hh"
#include "TestDirectory.hh"
#include "globals.hh"

namespace {

const std::string kExamples = SCOREMERGE_EXAMPLES;

// The event totals are the library's, kept across reads: each test starts
// from none.
class ScoreFileReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScorerData::theNEventsSum.clear();
    FileData::theNEventsSum = 0;
  }
  TestDirectory theDirectory;
};

// The file's text as the library prints a file of one run, read alone.
std::string Printed(ScoreFileRun& run) {
  FileData::theNEventsSum = run.GetNEvents();
  ScorerData::theNEventsSum.clear();
  for (const ScorerData* scorer : run.GetFileData().theScorerDataList) {
    ScorerData::theNEventsSum[scorer->GetPSName()] += scorer->GetNEvents();
  }
  std::ostringstream out;
  run.GetFileData().Print(out);
  return out.str();
}

TEST_F(ScoreFileReaderTest, MakesTheRecordsOfEveryBlockAndLine) {
  ScoreFileRun run = ScoreFileReader::Read(kExamples + "/run1.txt");
  EXPECT_EQ(run.GetFileName(), kExamples + "/run1.txt");
  EXPECT_EQ(run.GetNEvents(), 1000);
  EXPECT_TRUE(run.GetWarnings().empty());
  const FileData& file = run.GetFileData();
  ASSERT_EQ(file.theScorerDataList.size(), 2u);
  const ScorerData& dose = *file.theScorerDataList[0];
  EXPECT_EQ(dose.GetMFDName(), "phantom");
  EXPECT_EQ(dose.GetPSName(), "dose");
  EXPECT_EQ(dose.GetNEntries(), 3);
  EXPECT_EQ(dose.GetNEvents(), 1000);
  ASSERT_EQ(dose.theScoreDataList.size(), 4u);
  // Values per event become the run's totals, as a merge needs them.
  EXPECT_EQ(dose.theScoreDataList[0]->GetIndex(), "0");
  EXPECT_EQ(dose.theScoreDataList[0]->GetScoreTot(), 2000);
  EXPECT_EQ(dose.theScoreDataList[2]->GetIndex(), "1-2");
  EXPECT_EQ(dose.theScoreDataList[3]->GetScoreTot(), 4000);
  EXPECT_EQ(file.theScorerDataList[1]->GetPSName(), "cellFlux");
  // Reading books the run's events under each primitive scorer name.
  EXPECT_EQ(ScorerData::theNEventsSum["dose"], 1000);
  EXPECT_EQ(ScorerData::theNEventsSum["cellFlux"], 1000);
}

TEST_F(ScoreFileReaderTest, ReadsEveryCompressionAsThePlainText) {
  const std::string plain = TestDirectory::ReadFile(kExamples + "/run2.txt");
  ScoreFileRun expected = ScoreFileReader::Read(kExamples + "/run2.txt");
  const std::string text = Printed(expected);
  for (const Compression format : {Compression::kGzip, Compression::kXz,
                                   Compression::kZstd, Compression::kBzip2}) {
    SCOPED_TRACE(SuffixOf(format));
    // Told by the first bytes, not by the name.
    const std::string path =
        theDirectory.Write("run2.data", Compress(format, plain));
    ScoreFileRun run = ScoreFileReader::Read(path);
    EXPECT_EQ(run.GetNEvents(), 3000);
    EXPECT_EQ(Printed(run), text);
  }
}

TEST_F(ScoreFileReaderTest, PassesOnTheWarningsOfAMerge) {
  const std::string path =
      theDirectory.Write("shared.txt",
                         "  Number of events processed : 10\n"
                         " MultiFunctionalDet: front\n PrimitiveScorer: dose\n"
                         " Number of entries= 0\n SUM ALL = 1 +- 0.1\n"
                         " MultiFunctionalDet: back\n PrimitiveScorer: dose\n"
                         " Number of entries= 0\n SUM ALL = 2 +- 0.1\n");
  const ScoreFileRun run = ScoreFileReader::Read(path);
  ASSERT_EQ(run.GetWarnings().size(), 1u);
  EXPECT_EQ(run.GetWarnings()[0],
            path +
                ":7: warning: primitive scorer 'dose' also appears under "
                "detector 'front' (line 2); both share one event total, "
                "which then counts this run's events once for each");
}

// A bad file: its text (or none, for a path that is not there), the line
// and the message the command gives for it.
struct BadFile {
  const char* name;
  std::string text;
  std::size_t line;
  const char* message;
};

TEST_F(ScoreFileReaderTest, RefusesABadFileWithTheCommandsLine) {
  const std::vector<BadFile> cases = {
      {"empty.txt", "", 0, "the file is empty"},
      {"cut.txt",
       RunText("10", "2", " index: 0 = 1 +-(REL) 0.1\n SUM ALL = 1 +- 0.1\n"),
       6,
       "the file ends inside the block of scorer 'dose' begun at line 2 "
       "(truncated?): it has 1 of 2 index lines and its SUM ALL line"},
      {"word.txt",
       RunText("10", "1", " index: 0 = 1,5 +-(REL) 0.1\n SUM ALL = 1 +- 1\n"),
       5, "value '1,5' is not a number"},
      {"noevents.txt",
       RunText("0", "1", " index: 0 = 1 +-(REL) 0.1\n SUM ALL = 1 +- 1\n"), 1,
       "event count '0' must be at least 1"},
      {"report.txt",
       RunText("10", "1",
               " index: 0  = 1 +-(REL) 0.1 Average 1 weighted_average 1 "
               "+-(REL) 0.1\n"),
       5,
       "malformed index line: expected 'index: INDEX = VALUE +-(REL) "
       "ERROR'; this is a line of a merged report, not of a run's score "
       "file"},
      {"unended.txt",
       RunText("10", "1", " index: 0 = 1 +-(REL) 0.1\n SUM ALL = 1 +- 1"), 6,
       "the file ends inside this line, with no end of line (truncated?)"},
      {"plain.gz", kSampleRun, 0,
       "the name ends in .gz but the file is not gzip data"},
      {"broken.gz", Compress(Compression::kGzip, kSampleRun).substr(0, 30), 0,
       "the compressed data ends early (truncated .gz file)"},
      {"absent.txt", "", 0, "cannot open: No such file or directory"},
  };
  for (const BadFile& bad : cases) {
    SCOPED_TRACE(bad.name);
    const std::string path = std::string(bad.name) == "absent.txt"
                                 ? theDirectory.Path(bad.name)
                                 : theDirectory.Write(bad.name, bad.text);
    try {
      ScoreFileReader::Read(path);
      ADD_FAILURE() << "read without an error";
    } catch (const ScoreFileError& error) {
      EXPECT_EQ(error.GetFile(), path);
      EXPECT_EQ(error.GetLine(), bad.line);
      EXPECT_EQ(error.GetMessage(), bad.message);
      EXPECT_TRUE(error.IsFileFault());
      const std::string where =
          bad.line == 0 ? path : path + ":" + std::to_string(bad.line);
      EXPECT_EQ(std::string(error.what()), where + ": " + bad.message);
    }
  }
  // A file that fails books no events.
  EXPECT_TRUE(ScorerData::theNEventsSum.empty());
}

TEST_F(ScoreFileReaderTest, NamesAFileAsTheCommandShowsIt) {
  // A control character in a name would break the message's one line.
  const std::string path = theDirectory.Path("run\n1.txt");
  try {
    ScoreFileReader::Read(path);
    ADD_FAILURE() << "read without an error";
  } catch (const ScoreFileError& error) {
    EXPECT_EQ(error.GetFile(), path);
    EXPECT_EQ(std::string(error.what()),
              theDirectory.Path("run\\x0a1.txt") +
                  ": cannot open: No such file or directory");
  }
}

TEST_F(ScoreFileReaderTest, TellsAMachineThatFailedFromABadFile) {
#ifdef SCOREMERGE_SANITIZED
  // The sanitizers' runtime opens a pipe to check memory it reports on,
  // and without a descriptor it reports valid objects as bad.
  GTEST_SKIP() << "the sanitizers' runtime needs a free descriptor";
#endif
  // No descriptor left for the file: the machine's shortage, which the
  // same file would not meet another time.
  const int next = open("/dev/null", O_RDONLY);
  ASSERT_GE(next, 0);
  close(next);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit none = saved;
  none.rlim_cur = static_cast<rlim_t>(next);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  const std::string path = kExamples + "/run1.txt";
  try {
    ScoreFileReader::Read(path);
    setrlimit(RLIMIT_NOFILE, &saved);
    ADD_FAILURE() << "read without an error";
  } catch (const ScoreFileError& error) {
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_FALSE(error.IsFileFault());
    EXPECT_EQ(error.GetLine(), 0u);
    EXPECT_EQ(std::string(error.what()),
              path + ": cannot open: Too many open files");
  }
  // With descriptors again, the same file reads.
  EXPECT_EQ(ScoreFileReader::Read(path).GetNEvents(), 1000);
}

// What the library writes on G4cout while a file is read at a verbosity.
std::string DiagnosticsOfReading(int verbosity, std::string& printed) {
  ScoreData::verbosity = verbosity;
  std::ostringstream captured;
  std::streambuf* const saved = G4cout.rdbuf(captured.rdbuf());
  ScoreFileRun run = ScoreFileReader::Read(kExamples + "/run1.txt");
  G4cout.rdbuf(saved);
  ScoreData::verbosity = 0;
  printed = Printed(run);
  return captured.str();
}

TEST_F(ScoreFileReaderTest, MakesTheSameRecordsAtEveryVerbosity) {
  std::string quiet, verbose;
  EXPECT_EQ(DiagnosticsOfReading(0, quiet), "");
  // From verbosity 2 on, making each record writes its lines, in file
  // order, as the command's do.
  const std::string lines = DiagnosticsOfReading(2, verbose);
  EXPECT_EQ(verbose, quiet);
  const std::size_t dose = lines.find("ScorerData::AddScoreData dose");
  const std::size_t flux = lines.find("ScorerData::AddScoreData cellFlux");
  EXPECT_NE(dose, std::string::npos) << lines;
  EXPECT_NE(flux, std::string::npos) << lines;
  EXPECT_LT(dose, flux) << lines;
}

TEST_F(ScoreFileReaderTest, KeepsTheRecordsWhereTheyAreWhenARunMoves) {
  std::vector<ScoreFileRun> runs;
  runs.push_back(ScoreFileReader::Read(kExamples + "/run1.txt"));
  const FileData* first = &runs[0].GetFileData();
  const ScorerData* scorer = first->theScorerDataList[0];
  for (int i = 0; i < 8; ++i) {
    runs.push_back(ScoreFileReader::Read(kExamples + "/run2.txt"));
  }
  EXPECT_EQ(&runs[0].GetFileData(), first);
  EXPECT_EQ(runs[0].GetFileData().theScorerDataList[0], scorer);
  ScoreFileRun moved = std::move(runs[0]);
  EXPECT_EQ(&moved.GetFileData(), first);
  EXPECT_EQ(moved.GetNEvents(), 1000);
}

}  // namespace
