// The one thing libG4global takes from libG4clhep here: enough for the
// loader to need libG4clhep whenever libG4global is loaded.
#ifndef G4clhep_hh
#define G4clhep_hh

double G4clhepMillimetre();

#endif
