// Basic numeric types of the toolkit, as a Geant4 user spells them.
#ifndef G4Types_hh
#define G4Types_hh

using G4double = double;
using G4float = float;
using G4int = int;
using G4long = long;
using G4bool = bool;

#endif
