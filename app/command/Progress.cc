#include "command/Progress.hh"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <utility>

#include "output/SignalCleanup.hh"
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

// The width of the terminal on standard error, 0 when it is not known.
std::size_t TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// The parts of the line, the first always shown.
struct LineParts {
  std::string files, rate, elapsed, left;

  std::string Joined(bool withRate, bool withElapsed) const {
    std::string line = files;
    if (withRate) line += ", " + rate;
    if (withElapsed) line += ", " + elapsed;
    if (!left.empty()) line += ", " + left;
    return line;
  }
};

LineParts Parts(std::size_t filesDone, std::size_t totalFiles,
                std::uint64_t bytes, std::chrono::duration<double> elapsed) {
  const double seconds = elapsed.count();
  const double megabytes = static_cast<double>(bytes) / 1e6;
  const double rate = seconds > 0 ? megabytes / seconds : 0;
  char text[96];
  LineParts parts;
  std::snprintf(text, sizeof text, "%zu/%zu files", filesDone, totalFiles);
  parts.files = Diagnostics::Line(text);
  std::snprintf(text, sizeof text, "%.1f MB/s", rate);
  parts.rate = text;
  parts.elapsed = Duration(seconds) + " elapsed";
  if (filesDone >= Progress::kFilesBeforeEstimate && filesDone < totalFiles) {
    // The files still to come are taken to be read as fast as those done.
    const double left = seconds / static_cast<double>(filesDone) *
                        static_cast<double>(totalFiles - filesDone);
    parts.left = "about " + Duration(left) + " left";
  }
  return parts;
}

}  // namespace

Progress::Progress(std::size_t totalFiles, bool wanted)
    : Progress(totalFiles, std::cerr, Clock::now, TerminalColumns) {
  theEnabled = wanted && isatty(STDERR_FILENO) == 1;
  theOnStandardError = true;
}

Progress::Progress(std::size_t totalFiles, std::ostream& out,
                   std::function<Clock::time_point()> now,
                   std::function<std::size_t()> columns)
    : theOut(out),
      theNow(std::move(now)),
      theColumns(std::move(columns)),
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
  // One write, so that the line stays whole beside other processes'.
  theOut << line + '\n' << std::flush;
  if (wasShown) Draw(theNow());
}

void Progress::Erase() {
  if (!theShown) return;
  theOut << "\r\033[K" << std::flush;
  theShown = false;
  if (theOnStandardError) SignalCleanup::LineShown(false);
}

std::string Progress::Line(std::size_t filesDone, std::size_t totalFiles,
                           std::uint64_t bytes,
                           std::chrono::duration<double> elapsed) {
  return Parts(filesDone, totalFiles, bytes, elapsed).Joined(true, true);
}

std::string Progress::Fitted(std::size_t filesDone, std::size_t totalFiles,
                             std::uint64_t bytes,
                             std::chrono::duration<double> elapsed,
                             std::size_t columns) {
  const LineParts parts = Parts(filesDone, totalFiles, bytes, elapsed);
  std::string line = parts.Joined(true, true);
  if (columns == 0) return line;
  const std::size_t room = columns - 1;
  if (line.size() > room) line = parts.Joined(false, true);
  if (line.size() > room) line = parts.Joined(false, false);
  if (line.size() > room) line.resize(room);
  return line;
}

void Progress::Draw(Clock::time_point now) {
  theLastDraw = now;
  theDrawn = true;
  // Marked before it is written, so that a signal in between erases
  // whatever part of it was written.
  if (theOnStandardError) SignalCleanup::LineShown(true);
  theOut << '\r'
         << Fitted(theFilesDone, theTotalFiles, theBytes, now - theStart,
                   theColumns())
         << "\033[K" << std::flush;
  theShown = true;
}
