#include "command/Progress.hh"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace {

constexpr std::chrono::milliseconds kRedrawEvery{200};

}  // namespace

Progress::Progress(std::size_t totalFiles)
    : theEnabled(isatty(STDERR_FILENO) == 1),
      theTotalFiles(totalFiles),
      theStart(Clock::now()),
      theLastDraw(theStart) {}

Progress::~Progress() { Erase(); }

void Progress::FileDone(std::uint64_t bytes) {
  ++theFilesDone;
  theBytes += bytes;
  if (!theEnabled) return;
  const Clock::time_point now = Clock::now();
  if (now - theLastDraw < kRedrawEvery) return;
  theLastDraw = now;
  Draw();
}

void Progress::Note(const std::string& line) {
  const bool wasShown = theShown;
  Erase();
  std::cerr << line << '\n' << std::flush;
  if (wasShown) Draw();
}

void Progress::Erase() {
  if (!theShown) return;
  std::cerr << "\r\033[K" << std::flush;
  theShown = false;
}

void Progress::Draw() {
  const std::chrono::duration<double> elapsed = Clock::now() - theStart;
  const double megabytes = static_cast<double>(theBytes) / 1e6;
  const double rate = elapsed.count() > 0 ? megabytes / elapsed.count() : 0;
  char line[128];
  std::snprintf(line, sizeof line, "\rscoremerge: %zu/%zu files, %.1f MB/s",
                theFilesDone, theTotalFiles, rate);
  std::cerr << line << "\033[K" << std::flush;
  theShown = true;
}
