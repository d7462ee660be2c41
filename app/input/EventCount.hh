// A run's event count as its events line gives it: checked to be a count
// of events before any total is formed from it.
#ifndef EventCount_hh
#define EventCount_hh

#include <string_view>

#include "globals.hh"

namespace EventCount {

// Why a run's event count, its text and its value as read, cannot be one,
// or nullptr when it can: a whole number of at least 1 that fits a signed
// 64-bit integer. Then count is set to it, exactly for a text of digits
// alone (up to 9223372036854775807).
const char* Problem(std::string_view text, G4double n, G4long& count);

}  // namespace EventCount

#endif
