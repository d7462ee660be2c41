// A progress line on standard error while many files are read: files done
// of the total, the reading speed, the time taken so far and, once a few
// files are done, an estimate of the time left. Drawn only when it is
// wanted and standard error is a terminal, on the first file and then at
// most a few times a second, and erased when done, so that logs and pipes
// never see it. On a terminal it is cut to the terminal's width, read at
// each drawing (a line that wrapped could not be redrawn in place), and
// erased too when a signal ends the process.
#ifndef Progress_hh
#define Progress_hh

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  // On standard error, when `wanted` and standard error is a terminal.
  Progress(std::size_t totalFiles, bool wanted);
  // Always drawn, on `out`, at the times `now` gives, within the width
  // `columns` gives (0: any width).
  Progress(
      std::size_t totalFiles, std::ostream& out,
      std::function<Clock::time_point()> now,
      std::function<std::size_t()> columns = [] { return 0; });
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void FileDone(std::uint64_t bytes);
  // Writes a line of its own without mixing it into the progress line.
  void Note(const std::string& line);
  void Erase();

  // The text of the line after `filesDone` of `totalFiles` files holding
  // `bytes` bytes were read in `elapsed`.
  static std::string Line(std::size_t filesDone, std::size_t totalFiles,
                          std::uint64_t bytes,
                          std::chrono::duration<double> elapsed);
  // The line shortened to leave the last of `columns` columns free (a
  // terminal may wrap once it is written): the speed left out first, then
  // the time taken, then cut. The whole line when `columns` is 0.
  static std::string Fitted(std::size_t filesDone, std::size_t totalFiles,
                            std::uint64_t bytes,
                            std::chrono::duration<double> elapsed,
                            std::size_t columns);

  // Files done before the time left is estimated from them.
  static constexpr std::size_t kFilesBeforeEstimate = 3;

 private:
  void Draw(Clock::time_point now);

  std::ostream& theOut;
  std::function<Clock::time_point()> theNow;
  std::function<std::size_t()> theColumns;
  bool theEnabled;
  bool theOnStandardError = false;
  bool theShown = false;
  bool theDrawn = false;
  std::size_t theTotalFiles;
  std::size_t theFilesDone = 0;
  std::uint64_t theBytes = 0;
  Clock::time_point theStart;
  Clock::time_point theLastDraw;
};

#endif
