#include "command/Progress.hh"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <utility>

#include "system/Diagnostics.hh"

namespace {

constexpr std::chrono::milliseconds kRedrawEvery{200};

// Whole seconds as M:SS, or H:MM:SS from an hour on.
std::string Duration(double seconds) {
  const long long total =
      std::isfinite(seconds) && seconds > 0 ? std::llround(seconds) : 0;
  char text[32];
  if (total < 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600,
                  total / 60 % 60, total % 60);
  }
  return text;
}

}  // namespace

Progress::Progress(std::size_t totalFiles, bool wanted)
    : Progress(totalFiles, std::cerr, Clock::now) {
  theEnabled = wanted && isatty(STDERR_FILENO) == 1;
}

Progress::Progress(std::size_t totalFiles, std::ostream& out,
                   std::function<Clock::time_point()> now)
    : theOut(out),
      theNow(std::move(now)),
      theEnabled(true),
      theTotalFiles(totalFiles),
      theStart(theNow()),
      theLastDraw(theStart) {}

Progress::~Progress() { Erase(); }

void Progress::FileDone(std::uint64_t bytes) {
  ++theFilesDone;
  theBytes += bytes;
  if (!theEnabled) return;
  const Clock::time_point now = theNow();
  // The first file shows the line at once; later ones redraw it only now
  // and then, so that drawing costs nothing beside the reading.
  if (theDrawn && now - theLastDraw < kRedrawEvery) return;
  Draw(now);
}

void Progress::Note(const std::string& line) {
  const bool wasShown = theShown;
  Erase();
  theOut << line << '\n' << std::flush;
  if (wasShown) Draw(theNow());
}

void Progress::Erase() {
  if (!theShown) return;
  theOut << "\r\033[K" << std::flush;
  theShown = false;
}

std::string Progress::Line(std::size_t filesDone, std::size_t totalFiles,
                           std::uint64_t bytes,
                           std::chrono::duration<double> elapsed) {
  const double seconds = elapsed.count();
  const double megabytes = static_cast<double>(bytes) / 1e6;
  const double rate = seconds > 0 ? megabytes / seconds : 0;
  char head[96];
  std::snprintf(head, sizeof head, "%zu/%zu files, %.1f MB/s, ", filesDone,
                totalFiles, rate);
  std::string line = Diagnostics::Line(head) + Duration(seconds) + " elapsed";
  if (filesDone >= kFilesBeforeEstimate && filesDone < totalFiles) {
    // The files still to come are taken to be read as fast as those done.
    const double left = seconds / static_cast<double>(filesDone) *
                        static_cast<double>(totalFiles - filesDone);
    line += ", about " + Duration(left) + " left";
  }
  return line;
}

void Progress::Draw(Clock::time_point now) {
  theLastDraw = now;
  theDrawn = true;
  theOut << '\r' << Line(theFilesDone, theTotalFiles, theBytes, now - theStart)
         << "\033[K" << std::flush;
  theShown = true;
}
