#include "KvGenUtils.hh"

#include <fast_float/fast_float.h>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsSign(char c) { return c == '+' || c == '-'; }

// Moves past a run of digits and tells how many there were.
std::size_t SkipDigits(const G4String& text, std::size_t& pos) {
  std::size_t start = pos;
  while (pos < text.size() && IsDigit(text[pos])) ++pos;
  return pos - start;
}

}  // namespace

G4bool KvGenUtils::IsNumber(const G4String& text) {
  std::size_t pos = 0;
  if (pos < text.size() && IsSign(text[pos])) ++pos;
  std::size_t digits = SkipDigits(text, pos);
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    digits += SkipDigits(text, pos);
  }
  if (digits == 0) return false;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && IsSign(text[pos])) ++pos;
    if (SkipDigits(text, pos) == 0) return false;
  }
  return pos == text.size();
}

G4double KvGenUtils::GetValue(const G4String& text) {
  if (!IsNumber(text)) return 0.;
  const char* first = text.data();
  const char* last = first + text.size();
  // The parser takes a leading minus but no leading plus.
  if (*first == '+') ++first;
  double value = 0.;
  fast_float::from_chars(first, last, value);
  return value;
}
