// libG4global's use of libG4clhep, so that the linker records the need.
#include "G4clhep.hh"

double G4UnitOfLength() { return G4clhepMillimetre(); }
