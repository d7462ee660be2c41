// The toolkit's output streams. They write to the process's standard output
// and error until a caller redirects them (rdbuf), as tests do to capture
// diagnostics.
#ifndef G4ios_hh
#define G4ios_hh

#include <iostream>

std::ostream& G4cout_p();
std::ostream& G4cerr_p();

#define G4cout G4cout_p()
#define G4cerr G4cerr_p()
#define G4endl std::endl

#endif
