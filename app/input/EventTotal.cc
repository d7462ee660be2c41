/*
 * Keeps a running 64-bit total of events: Add passes a double through Problem before converting
 * it, AddMerged brings an integer, and both end in Sum, which alone changes theTotal.
 */
#include "input/EventTotal.hh"

#include <cmath>
#include <limits>

#include "input/InputError.hh"

namespace {

// 2^63, the first double past the range of a signed 64-bit integer.
constexpr G4double kPastLongRange = 9223372036854775808.0;

}  // namespace

const char* EventTotal::Problem(G4double n) {
  if (!std::isfinite(n)) return "is not a finite number";
  if (n < 1) return "must be at least 1";
  if (n != std::floor(n)) return "must be a whole number";
  // Equality is refused too: 2^63 - 1 has no double of its own and rounds to 2^63, which the cast
  // in Add could not hold.
  if (n >= kPastLongRange) return "is too large for a 64-bit count";
  return nullptr;
}

void EventTotal::Add(G4double n, const std::string& file, std::size_t line) {
  if (const char* problem = Problem(n)) {
    throw InputError(file, line, std::string("event count ") + problem);
  }
  Sum(static_cast<G4long>(n), file, line);
}

void EventTotal::AddMerged(G4long events, const std::string& file) {
  Sum(events, file, 0);
}

void EventTotal::Sum(G4long count, const std::string& file, std::size_t line) {
  G4long sum = 0;
  // The sum goes into a local first, so theTotal keeps its old value when the error is thrown.
  if (__builtin_add_overflow(theTotal, count, &sum)) {
    throw InputError(file, line,
                     "the event counts of the runs add up to more than " +
                         std::to_string(std::numeric_limits<G4long>::max()));
  }
  theTotal = sum;
}
