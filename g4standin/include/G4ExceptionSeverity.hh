// How serious a reported exception is; the fatal kinds end the program
// unless an installed handler decides otherwise.
#ifndef G4ExceptionSeverity_hh
#define G4ExceptionSeverity_hh

enum G4ExceptionSeverity {
  FatalException,
  FatalErrorInArgument,
  RunMustBeAborted,
  EventMustBeAborted,
  JustWarning
};

#endif
