// The number of events processed over all merged runs, for the report's
// first line. Runs hand their counts to the library as double; the total
// is a 64-bit integer, so every count is checked before it is converted and
// the sum is checked for overflow.
#ifndef EventTotal_hh
#define EventTotal_hh

#include <cstddef>
#include <string>

#include "globals.hh"

class EventTotal {
 public:
  // Why n cannot be a run's event count, or nullptr when it can: a whole
  // number of at least 1 that fits a signed 64-bit integer.
  static const char* Problem(G4double n);

  // Adds a run's count; a count that Problem rejects or a total that
  // overflows is an InputError naming the run's file and events line.
  void Add(G4double n, const std::string& file, std::size_t line);
  // Adds the events of runs merged elsewhere, from the file that holds
  // their result; a total that overflows is an InputError naming it.
  void AddMerged(G4long events, const std::string& file);

  G4long Total() const { return theTotal; }

 private:
  void Sum(G4long count, const std::string& file, std::size_t line);

  G4long theTotal = 0;
};

#endif
