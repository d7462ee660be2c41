/*
 * Reads a floating-point number from a character range without depending on the process locale.
 * Plain decimal text goes to fast_float; other text, or a conversion that fails there, is read
 * again from the start by strtod_l. Either way the end is reported as a position in the caller's
 * range.
 */
#include "ScoreNumber.hh"

#include <fast_float/fast_float.h>
#include <locale.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return c;
}

// Everything the fast path leaves alone (hex, inf, nan and texts that are
// no number at all) goes to strtod under a C locale object, which the
// process-wide locale cannot change.
G4double ReadWithCLocale(const char* first, const char* last,
                         const char** end) {
  // strtod_l needs a terminating null, which the range may lack; the stop offset in the copy is
  // then mapped back onto first.
  const std::string text(first, last);
  char* stop = nullptr;
  const G4double value = strtod_l(text.c_str(), &stop, CLocale());
  if (end != nullptr) *end = first + (stop - text.c_str());
  return value;
}

}  // namespace

G4double ScoreNumber::Read(const char* first, const char* last,
                           const char** end) {
  const char* p = first;
  while (p < last && IsCSpace(*p)) ++p;
  const char* digits = p;
  const bool negative = digits < last && *digits == '-';
  // Takes one sign only: in "+-5" a minus follows, so the text goes to strtod_l.
  if (digits < last && (*digits == '+' || *digits == '-')) ++digits;
  // "0x1A" is kept out because from_chars would stop after the 0 and return 0.
  const bool decimal = digits < last && (IsDigit(*digits) || *digits == '.') &&
                       !(digits + 1 < last && digits[0] == '0' &&
                         (digits[1] == 'x' || digits[1] == 'X'));
  if (decimal) {
    G4double value = 0.;
    const auto result = fast_float::from_chars(digits, last, value);
    if (result.ec == std::errc()) {
      if (end != nullptr) *end = result.ptr;
      return negative ? -value : value;
    }
  }
  return ReadWithCLocale(first, last, end);
}

G4double ScoreNumber::Read(const G4String& word) {
  return Read(word.data(), word.data() + word.size());
}
