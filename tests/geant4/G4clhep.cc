/*
 * Defines the length unit behind G4UnitOfLength: a constant 1.0.
 */
#include "G4clhep.hh"

double G4clhepMillimetre() { return 1.0; }
