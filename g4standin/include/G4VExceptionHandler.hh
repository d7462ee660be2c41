// Base of exception handlers. Notify returns true when the program must
// abort, false to let G4Exception return to its caller.
#ifndef G4VExceptionHandler_hh
#define G4VExceptionHandler_hh

#include "G4ExceptionSeverity.hh"
#include "G4Types.hh"

class G4VExceptionHandler {
 public:
  G4VExceptionHandler();
  virtual ~G4VExceptionHandler();
  G4VExceptionHandler(const G4VExceptionHandler&) = delete;
  G4VExceptionHandler& operator=(const G4VExceptionHandler&) = delete;

  virtual G4bool Notify(const char* originOfException,
                        const char* exceptionCode, G4ExceptionSeverity severity,
                        const char* description) = 0;
};

#endif
