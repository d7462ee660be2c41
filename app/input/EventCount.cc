#include "input/EventCount.hh"

#include <charconv>
#include <cmath>

namespace {

// 2^63, the first double past the range of a signed 64-bit integer.
constexpr G4double kPastLongRange = 9223372036854775808.0;

}  // namespace

namespace EventCount {

const char* Problem(std::string_view text, G4double n, G4long& count) {
  // Written in digits alone, the count is read exactly: as a double it
  // would be rounded above 2^53, and 2^63 - 1 would read as 2^63.
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (!digits.empty() &&
      digits.find_first_not_of("0123456789") == std::string_view::npos) {
    const std::from_chars_result read =
        std::from_chars(digits.data(), digits.data() + digits.size(), count);
    if (read.ec == std::errc::result_out_of_range) {
      return "is too large for a 64-bit count";
    }
    if (count < 1) return "must be at least 1";
    return nullptr;
  }
  if (!std::isfinite(n)) return "is not a finite number";
  if (n < 1) return "must be at least 1";
  if (n != std::floor(n)) return "must be a whole number";
  if (n >= kPastLongRange) return "is too large for a 64-bit count";
  count = static_cast<G4long>(n);
  return nullptr;
}

}  // namespace EventCount
