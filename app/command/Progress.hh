// A progress line on standard error while many files are read: files done
// of the total and the reading speed. Drawn only when standard error is a
// terminal, at most a few times a second, and erased when done, so that
// logs and pipes never see it.
#ifndef Progress_hh
#define Progress_hh

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

class Progress {
 public:
  explicit Progress(std::size_t totalFiles);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void FileDone(std::uint64_t bytes);
  // Writes a line of its own on standard error without mixing it into the
  // progress line.
  void Note(const std::string& line);
  void Erase();

 private:
  using Clock = std::chrono::steady_clock;

  void Draw();

  bool theEnabled;
  bool theShown = false;
  std::size_t theTotalFiles;
  std::size_t theFilesDone = 0;
  std::uint64_t theBytes = 0;
  Clock::time_point theStart;
  Clock::time_point theLastDraw;
};

#endif
