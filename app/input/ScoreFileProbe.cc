#include "input/ScoreFileProbe.hh"

#include <optional>
#include <sstream>
#include <vector>

#include "input/InputError.hh"
#include "input/InputFile.hh"

namespace {

// Lines enough for blank ones, the header of the first block and its first
// entry line.
constexpr int kLines = 1000;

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

// Takes the lines from the start of a file until they decide: nullopt while
// they do not yet.
class Verdict {
 public:
  std::optional<bool> Line(std::string_view line) {
    const std::vector<std::string> words = Words(line);
    if (words.empty()) return std::nullopt;
    if (!theSeenEvents) {
      if (!IsEventsLine(words)) return false;
      theSeenEvents = true;
      return std::nullopt;
    }
    // A report's index line goes on with "Average A weighted_average".
    if (words[0] == "index:") return words.size() < 7 || words[6] != "Average";
    if (words[0] == "SUM") return true;
    if (words.size() > 1 && words[1] == "SUM") return false;  // "NAME SUM ALL"
    return std::nullopt;
  }
  // When the lines ran out first.
  bool AtEnd() const { return theSeenEvents; }

 private:
  bool theSeenEvents = false;
};

}  // namespace

namespace ScoreFileProbe {

bool IsRunScoreText(std::string_view start) {
  Verdict verdict;
  while (!start.empty()) {
    const std::size_t end = start.find('\n');
    if (const std::optional<bool> is = verdict.Line(start.substr(0, end))) {
      return *is;
    }
    if (end == std::string_view::npos) break;
    start.remove_prefix(end + 1);
  }
  return verdict.AtEnd();
}

bool IsRunScoreFile(const std::string& path) {
  Verdict verdict;
  try {
    // Decompressed as a merge reads it, whatever the compression.
    InputFile file(path);
    std::string_view line;
    InputFile::End end = InputFile::End::kNewline;
    for (int n = 0; n < kLines && file.NextLine(line, end); ++n) {
      if (const std::optional<bool> is = verdict.Line(line)) return *is;
    }
  } catch (const InputError&) {
    return false;  // what cannot be read is no run's file for a merge
  }
  return verdict.AtEnd();
}

}  // namespace ScoreFileProbe
