#include "G4ios.hh"

// Function-local streams, so that they exist before any static initialiser
// of another translation unit writes to them. They share the standard
// streams' buffers until redirected.
std::ostream& G4cout_p() {
  static std::ostream stream(std::cout.rdbuf());
  return stream;
}

std::ostream& G4cerr_p() {
  static std::ostream stream(std::cerr.rdbuf());
  return stream;
}
