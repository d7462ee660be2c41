#include "tables/NumberText.hh"

#include <charconv>
#include <cmath>

std::string NumberText::Of(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Shortest round trip of a double is at most 24 characters.
  char text[32];
  const std::to_chars_result result =
      std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}
