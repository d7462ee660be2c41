// Text utilities of the host simulation framework, as far as the score
// merge needs them. A host that provides its own KvGenUtils builds the
// library against that one instead of this folder.
#ifndef KvGenUtils_hh
#define KvGenUtils_hh

#include "globals.hh"

class KvGenUtils {
 public:
  // True for a plain decimal number and nothing else: an optional sign,
  // digits with an optional decimal point (at least one digit in all) and
  // an optional exponent with its own optional sign. No blanks, no hex, no
  // inf or nan, no trailing text.
  static G4bool IsNumber(const G4String& text);

  // The value of a text that IsNumber accepts, correctly rounded and
  // independent of the process locale. Other texts give 0.
  static G4double GetValue(const G4String& text);
};

#endif
