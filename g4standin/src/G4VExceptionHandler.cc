#include "G4VExceptionHandler.hh"

#include "G4StateManager.hh"

// A new handler takes over at once, as the toolkit's handlers do.
G4VExceptionHandler::G4VExceptionHandler() {
  G4StateManager::GetStateManager()->SetExceptionHandler(this);
}

G4VExceptionHandler::~G4VExceptionHandler() {
  G4StateManager* manager = G4StateManager::GetStateManager();
  if (manager->GetExceptionHandler() == this) {
    manager->SetExceptionHandler(nullptr);
  }
}
