// Catches the library's fatal report instead of letting it end the program.
// The reader checks every file so that the library never has cause to
// raise it; should it all the same, the command stops with an internal
// error of its own and writes no report, rather than aborting. The merge's
// threads may report at once: the first report kept is one of theirs.
#ifndef LibraryFailureHandler_hh
#define LibraryFailureHandler_hh

#include <mutex>
#include <string>

#include "G4VExceptionHandler.hh"

class LibraryFailureHandler : public G4VExceptionHandler {
 public:
  G4bool Notify(const char* originOfException, const char* exceptionCode,
                G4ExceptionSeverity severity, const char* description) override;

  // A std::logic_error describing the first fatal report, if there was one.
  void ThrowIfFailed() const;

 private:
  mutable std::mutex theMutex;
  std::string theFailure;
};

#endif
