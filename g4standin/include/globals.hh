// What every toolkit source includes first: the basic types, the text type,
// the output streams and the exception report.
#ifndef globals_hh
#define globals_hh

#include "G4Exception.hh"
#include "G4String.hh"
#include "G4Types.hh"
#include "G4ios.hh"

#endif
