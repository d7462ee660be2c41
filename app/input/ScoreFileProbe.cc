#include "input/ScoreFileProbe.hh"

#include <zlib.h>

#include <sstream>
#include <vector>

namespace {

// Enough for the header of the first block and its first entry line.
constexpr int kStart = 1 << 16;

std::vector<std::string> Words(std::string_view line) {
  std::istringstream stream{std::string(line)};
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// A run's events line begins with these words; what follows them (the
// count, well formed or not) does not matter here.
bool IsEventsLine(const std::vector<std::string>& words) {
  static const char* const kExpected[] = {"Number", "of", "events", "processed",
                                          ":"};
  if (words.size() < 5) return false;
  for (std::size_t i = 0; i < 5; ++i) {
    if (words[i] != kExpected[i]) return false;
  }
  return true;
}

}  // namespace

namespace ScoreFileProbe {

bool IsRunScoreText(std::string_view start) {
  bool seenEvents = false;
  while (!start.empty()) {
    const std::size_t end = start.find('\n');
    const std::vector<std::string> words = Words(start.substr(0, end));
    if (!words.empty()) {
      if (!seenEvents) {
        if (!IsEventsLine(words)) return false;
        seenEvents = true;
      } else if (words[0] == "index:") {
        // A report's index line goes on with "Average A weighted_average".
        return words.size() < 7 || words[6] != "Average";
      } else if (words[0] == "SUM") {
        return true;
      } else if (words.size() > 1 && words[1] == "SUM") {
        return false;  // a report's "NAME SUM ALL" line
      }
    }
    if (end == std::string_view::npos) break;
    start.remove_prefix(end + 1);
  }
  return seenEvents;
}

bool IsRunScoreFile(const std::string& path) {
  // Reads plain files as they are and gzip files decompressed.
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::string start(kStart, '\0');
  const int n = gzread(file, &start[0], kStart);
  gzclose_r(file);
  if (n <= 0) return false;
  start.resize(static_cast<std::size_t>(n));
  return IsRunScoreText(start);
}

}  // namespace ScoreFileProbe
