/*
 * Splits a line into views of its words, drops leading blanks and reads a whole word as a number,
 * copying no text.
 */
#include "input/ScoreFileLine.hh"

#include "ScoreNumber.hh"

void ScoreFileLine::Split(std::string_view text,
                          std::vector<std::string_view>& words) {
  words.clear();
  ForEachWord(text, [&words](std::string_view word) {
    words.push_back(word);
    return true;
  });
}

std::string_view ScoreFileLine::TrimLeft(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  return text.substr(pos);
}

bool ScoreFileLine::ReadWhole(std::string_view word, G4double& value) {
  if (word.empty()) return false;
  const char* first = word.data();
  const char* last = first + word.size();
  const char* end = nullptr;
  value = ScoreNumber::Read(first, last, &end);
  // Anything after the number refuses the word: reading 12x stops at the x, one short of last.
  return end == last;
}
