// The progress line: its text, when it is drawn and how it gives way to
// other lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "command/Progress.hh"

namespace {

using Clock = Progress::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::IsEmpty;

// Speed counts a megabyte as 1000000 bytes: 5000000 bytes in 2 seconds are 2.5 MB/s, and no time
// taken gives 0.0 rather than a division by zero. The time left is the time taken times the files
// left over the files done: 6 * 7 / 3 = 14 seconds, or 1500 * 600 / 400 = 2250 seconds, shown as
// 37:30. Hours appear only once there are some.
TEST(ProgressTest, LineTellsFilesSpeedTimeTakenAndTimeLeft) {
  const struct {
    std::size_t done, total;
    std::uint64_t bytes;
    double seconds;
    const char* line;
  } cases[] = {
      {0, 4, 0, 0, "scoremerge: 0/4 files, 0.0 MB/s, 0:00 elapsed"},
      {1, 4, 5000000, 2, "scoremerge: 1/4 files, 2.5 MB/s, 0:02 elapsed"},
      {2, 10, 1000000, 4.4, "scoremerge: 2/10 files, 0.2 MB/s, 0:04 elapsed"},
      // From the third file on, the rest is estimated at the same pace.
      {3, 10, 3000000, 6,
       "scoremerge: 3/10 files, 0.5 MB/s, 0:06 elapsed, about 0:14 left"},
      {400, 1000, 0, 1500,
       "scoremerge: 400/1000 files, 0.0 MB/s, 25:00 elapsed, about 37:30 "
       "left"},
      {5, 10, 0, 3725,
       "scoremerge: 5/10 files, 0.0 MB/s, 1:02:05 elapsed, about 1:02:05 "
       "left"},
      // Nothing is left once every file is done.
      {10, 10, 10000000, 4, "scoremerge: 10/10 files, 2.5 MB/s, 0:04 elapsed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Progress::Line(c.done, c.total, c.bytes,
                             std::chrono::duration<double>(c.seconds)),
              c.line);
  }
}

// A line fits when it is shorter than the width. The whole line has 63 characters, so 64 columns
// take it and 63 do not; without the speed it has 53 and needs 54, and without the time taken 39
// and needs 40. A width of 0 sets no limit.
TEST(ProgressTest, FittedLineLeavesTheLastColumnFree) {
  const auto fitted = [](std::size_t columns) {
    return Progress::Fitted(3, 10, 3000000, seconds(6), columns);
  };
  const std::string whole =
      "scoremerge: 3/10 files, 0.5 MB/s, 0:06 elapsed, about 0:14 left";
  const struct {
    std::size_t columns;
    std::string line;
  } cases[] = {
      {0, whole},
      {200, whole},
      {whole.size() + 1, whole},
      // The speed goes first, then the time taken, then the rest is cut.
      {whole.size(), "scoremerge: 3/10 files, 0:06 elapsed, about 0:14 left"},
      {54, "scoremerge: 3/10 files, 0:06 elapsed, about 0:14 left"},
      {53, "scoremerge: 3/10 files, about 0:14 left"},
      {40, "scoremerge: 3/10 files, about 0:14 left"},
      {39, "scoremerge: 3/10 files, about 0:14 lef"},
      {12, "scoremerge:"},
      {1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    EXPECT_EQ(fitted(c.columns), c.line);
    // Width 0 returns the whole line, so the bound holds only for real widths.
    if (c.columns > 0) {
      EXPECT_LT(fitted(c.columns).size(), c.columns);
    }
  }
  // Without an estimate the time taken stays where it fits.
  EXPECT_EQ(Progress::Fitted(1, 4, 5000000, seconds(2), 40),
            "scoremerge: 1/4 files, 0:02 elapsed");
}

// A clock the test moves by hand.
struct FakeClock {
  Clock::time_point now{};
  // The function returned points back at this object, so the clock must outlive the Progress that
  // reads it and must not be moved meanwhile.
  std::function<Clock::time_point()> Reader() {
    return [this] { return now; };
  }
};

// Each drawing starts with a carriage return and ends with the code that clears to the end of the
// line, so a shorter line leaves nothing of a longer one behind.
TEST(ProgressTest, DrawsAtTheFirstFileThenAtMostEveryFifthOfASecond) {
  std::ostringstream out;
  FakeClock clock;
  {
    // The inner block ends the Progress before the last check, which looks at what its destructor
    // writes.
    Progress progress(4, out, clock.Reader());
    clock.now += seconds(1);
    progress.FileDone(2000000);
    const std::string first =
        "\rscoremerge: 1/4 files, 2.0 MB/s, 0:01 elapsed\033[K";
    EXPECT_EQ(out.str(), first);

    // Only 0.1 seconds after the last drawing, so the second file is counted but not shown; the
    // next line jumps from 1/4 to 3/4.
    clock.now += milliseconds(100);
    progress.FileDone(0);
    EXPECT_EQ(out.str(), first);

    clock.now += milliseconds(900);
    progress.FileDone(2000000);
    const std::string third =
        "\rscoremerge: 3/4 files, 2.0 MB/s, 0:02 elapsed, about 0:01 "
        "left\033[K";
    EXPECT_EQ(out.str(), first + third);

    // A note clears the line, prints itself with a line break and draws the line again, whatever
    // the time since the last drawing.
    progress.Note("scoremerge: warning: a note");
    EXPECT_EQ(out.str(),
              first + third + "\r\033[Kscoremerge: warning: a note\n" + third);
    out.str("");
  }
  EXPECT_EQ(out.str(), "\r\033[K");
}

// At 30 columns neither the speed nor the time taken fits beside the file count; at 80 both are
// back.
TEST(ProgressTest, WidthIsReadAtEachDrawing) {
  std::ostringstream out;
  FakeClock clock;
  std::size_t columns = 30;
  Progress progress(4, out, clock.Reader(), [&] { return columns; });
  progress.FileDone(0);
  EXPECT_EQ(out.str(), "\rscoremerge: 1/4 files\033[K");
  out.str("");
  columns = 80;
  // Without this second the next drawing would not be due yet.
  clock.now += seconds(1);
  progress.FileDone(0);
  EXPECT_EQ(out.str(), "\rscoremerge: 2/4 files, 0.0 MB/s, 0:01 elapsed\033[K");
}

// Nothing is shown yet, so neither the note nor Erase sends any clearing codes.
TEST(ProgressTest, NoteWithoutALineShownIsTheLineAlone) {
  std::ostringstream out;
  FakeClock clock;
  Progress progress(2, out, clock.Reader());
  progress.Note("scoremerge: first");
  progress.Erase();
  EXPECT_EQ(out.str(), "scoremerge: first\n");
}

TEST(ProgressTest, UnwantedDrawsNothingButNotes) {
  std::ostringstream err;
  std::streambuf* const saved = std::cerr.rdbuf(err.rdbuf());
  {
    Progress progress(3, false);
    for (int i = 0; i < 3; ++i) progress.FileDone(100);
    progress.Note("scoremerge: a warning");
  }
  // Restored only after the Progress has ended, so its destructor still writes to the capture, and
  // before err goes out of scope, which would leave std::cerr with a dead buffer.
  std::cerr.rdbuf(saved);
  EXPECT_EQ(err.str(), "scoremerge: a warning\n");
}

}  // namespace
