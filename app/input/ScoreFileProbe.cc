#include "input/ScoreFileProbe.hh"

#include <zlib.h>

#include <sstream>
#include <string_view>

namespace {

// A run's events line begins with these words; what follows them (the
// count, well formed or not) does not matter here.
bool IsEventsLine(std::string_view line) {
  std::istringstream words{std::string(line)};
  for (const char* expected : {"Number", "of", "events", "processed", ":"}) {
    std::string word;
    if (!(words >> word) || word != expected) return false;
  }
  return true;
}

}  // namespace

namespace ScoreFileProbe {

bool IsRunScoreFile(const std::string& path) {
  // Reads plain files as they are and gzip files decompressed.
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char start[4096];
  const int n = gzread(file, start, sizeof start);
  gzclose_r(file);
  if (n <= 0) return false;
  std::string_view text(start, static_cast<std::size_t>(n));
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
      return IsEventsLine(line);
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace ScoreFileProbe
