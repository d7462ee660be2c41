/*
 * Settles whether to abort, by the installed handler's answer or else by severity after printing
 * the report, and then aborts in one place for both.
 */
#include "G4Exception.hh"

#include <cstdlib>

#include "G4StateManager.hh"
#include "G4VExceptionHandler.hh"
#include "G4ios.hh"

namespace {

const char* SeverityName(G4ExceptionSeverity severity) {
  switch (severity) {
    case FatalException:
      return "fatal exception";
    case FatalErrorInArgument:
      return "fatal error in argument";
    case RunMustBeAborted:
      return "run must be aborted";
    case EventMustBeAborted:
      return "event must be aborted";
    case JustWarning:
      return "warning";
  }
  // Reached only by a value that is none of the enumerators, as each of those returns above.
  return "exception";
}

// Asked only when no handler is installed; RunMustBeAborted and EventMustBeAborted are then
// printed and the caller goes on.
bool IsFatal(G4ExceptionSeverity severity) {
  return severity == FatalException || severity == FatalErrorInArgument;
}

}  // namespace

void G4Exception(const char* originOfException, const char* exceptionCode,
                 G4ExceptionSeverity severity, const char* description) {
  G4VExceptionHandler* handler =
      G4StateManager::GetStateManager()->GetExceptionHandler();
  bool abortNow;
  if (handler != nullptr) {
    // The answer overrides the severity: true aborts even for JustWarning, false returns even from
    // FatalException.
    abortNow = handler->Notify(originOfException, exceptionCode, severity,
                               description);
  } else {
    G4cerr << "*** G4Exception (" << SeverityName(severity) << ") in "
           << originOfException << " [" << exceptionCode << "]: " << description
           << G4endl;
    abortNow = IsFatal(severity);
  }
  if (abortNow) {
    G4cerr << "*** G4Exception: aborting" << G4endl;
    std::abort();
  }
}
