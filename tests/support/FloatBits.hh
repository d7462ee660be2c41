// Floating-point values by their bits, for the tests that show a value
// carried through unchanged: NaNs of a given payload and sign, and the
// comparison that tells them (and -0 from 0) apart.
#ifndef FloatBits_hh
#define FloatBits_hh

#include <cstdint>
#include <cstring>
#include <limits>

// The bytes of a long double that hold its value: the x87 format's ten,
// the rest padding.
constexpr std::size_t kLongDoubleValueBytes =
    std::numeric_limits<long double>::digits == 64 ? 10 : sizeof(long double);

inline bool SameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

inline bool SameBits(long double a, long double b) {
  return std::memcmp(&a, &b, kLongDoubleValueBytes) == 0;
}

// A quiet NaN whose significand also holds payload (in the x87 format;
// elsewhere the plain quiet NaN), of the given sign.
inline long double NaNWithPayload(std::uint64_t payload, bool negative) {
  long double value = std::numeric_limits<long double>::quiet_NaN();
  if (std::numeric_limits<long double>::digits == 64) {
    std::uint64_t significand;
    std::memcpy(&significand, &value, 8);
    significand |= payload;
    std::memcpy(&value, &significand, 8);
  }
  return negative ? -value : value;
}

#endif
