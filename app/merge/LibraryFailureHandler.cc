/*
 * Stores the first fatal report under a mutex and lets the library carry on, so the failure
 * surfaces only when ThrowIfFailed is called. Reports of lesser severity are not kept.
 */
#include "merge/LibraryFailureHandler.hh"

#include <stdexcept>

G4bool LibraryFailureHandler::Notify(const char* originOfException,
                                     const char* exceptionCode,
                                     G4ExceptionSeverity severity,
                                     const char* description) {
  const bool fatal =
      severity == FatalException || severity == FatalErrorInArgument;
  const std::lock_guard<std::mutex> lock(theMutex);
  if (fatal && theFailure.empty()) {
    theFailure = std::string(originOfException) + " [" + exceptionCode +
                 "]: " + description;
  }
  // False tells the library not to abort the program, for fatal reports too.
  return false;
}

void LibraryFailureHandler::ThrowIfFailed() const {
  const std::lock_guard<std::mutex> lock(theMutex);
  // The report is not cleared, so later calls throw again.
  if (!theFailure.empty()) {
    throw std::logic_error("the library reported " + theFailure);
  }
}
