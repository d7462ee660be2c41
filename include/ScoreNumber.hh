// Text-to-number conversion for score-file words: what strtod does in the C
// locale (leading blanks skipped, the longest numeric prefix taken, 0 when
// there is none), whatever locale the calling process has set.
#ifndef ScoreNumber_hh
#define ScoreNumber_hh

#include "globals.hh"

class ScoreNumber {
 public:
  // Reads a number at the start of [first, last). When end is given it is
  // set one past the last character read, or to first when nothing was.
  static G4double Read(const char* first, const char* last,
                       const char** end = nullptr);

  // The value of a whole word, as the record constructors read it.
  static G4double Read(const G4String& word);
};

#endif
