/*
 * Keeps one handler pointer for all callers; each set replaces the last, and null means none.
 */
#include "G4StateManager.hh"

G4StateManager* G4StateManager::GetStateManager() {
  // Built on first call, so a handler constructed during static initialisation can already
  // register.
  static G4StateManager manager;
  return &manager;
}

void G4StateManager::SetExceptionHandler(G4VExceptionHandler* handler) {
  theExceptionHandler = handler;
}

G4VExceptionHandler* G4StateManager::GetExceptionHandler() const {
  return theExceptionHandler;
}
