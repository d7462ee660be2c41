/*
 * Reads numbers with strtod under a fixed C locale, reuses that reading to test for plain
 * decimals, and escapes failing input before aborting.
 */
#include "CReference.hh"

#include <locale.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

locale_t CLocale() {
  // Made once, on the first call, and kept until the process ends.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return c;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    // Backslash is escaped too, so a \x in the output always marks an escaped byte.
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

double CReference::Strtod(const std::string& text, std::size_t* consumed) {
  char* stop = nullptr;
  const double value = strtod_l(text.c_str(), &stop, CLocale());
  *consumed = static_cast<std::size_t>(stop - text.c_str());
  return value;
}

bool CReference::IsPlainDecimal(const std::string& text) {
  // Empty text would otherwise pass below: strtod reads 0 characters, equal to its size.
  if (text.empty()) return false;
  if (text.find_first_not_of("0123456789+-.eE") != std::string::npos) {
    return false;
  }
  std::size_t consumed = 0;
  Strtod(text, &consumed);
  // For "1e+" strtod stops after the 1, so 1 against 3 gives false.
  return consumed == text.size();
}

bool CReference::SameValue(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

void CReference::Fail(const std::string& what, const std::string& input) {
  std::fprintf(stderr, "fuzz check failed: %s\n  input: \"%s\"\n", what.c_str(),
               Escaped(input).c_str());
  std::abort();
}
