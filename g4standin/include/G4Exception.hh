// Reports an exception to the installed handler, or, with none, prints it
// on G4cerr and aborts for the fatal severities.
#ifndef G4Exception_hh
#define G4Exception_hh

#include "G4ExceptionSeverity.hh"

void G4Exception(const char* originOfException, const char* exceptionCode,
                 G4ExceptionSeverity severity, const char* description);

#endif
