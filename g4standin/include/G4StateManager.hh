// Process-wide holder of the exception handler that G4Exception consults.
#ifndef G4StateManager_hh
#define G4StateManager_hh

class G4VExceptionHandler;

class G4StateManager {
 public:
  static G4StateManager* GetStateManager();

  void SetExceptionHandler(G4VExceptionHandler* handler);
  G4VExceptionHandler* GetExceptionHandler() const;

 private:
  G4StateManager() = default;
  G4VExceptionHandler* theExceptionHandler = nullptr;
};

#endif
