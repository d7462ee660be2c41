/*
 * Writes numbers through std::to_chars into a small stack buffer and appends the result to the
 * caller's text.
 */
#include "system/NumberText.hh"

#include <charconv>
#include <cmath>

void NumberText::Append(double value, std::string& to) {
  if (std::isnan(value)) {
    // The sign of a nan is dropped here.
    to += "nan";
  } else if (std::isinf(value)) {
    to += value > 0 ? "inf" : "-inf";
  } else {
    char text[kFiniteRoom];
    to.append(text, WriteFinite(value, text));
  }
}

char* NumberText::WriteFinite(double value, char* to) {
  // Shortest round trip of a double is at most 24 characters.
  return std::to_chars(to, to + kFiniteRoom, value).ptr;
}

void NumberText::AppendInteger(long long value, std::string& to) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room.
  char text[24];
  const std::to_chars_result result =
      std::to_chars(text, text + sizeof text, value);
  to.append(text, result.ptr);
}

std::string NumberText::Of(double value) {
  std::string text;
  Append(value, text);
  return text;
}
