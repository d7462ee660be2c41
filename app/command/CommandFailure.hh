// How a command ends on an exception: one line "scoremerge: ..." on
// standard error and the exit status for its kind (ExitStatus, Errors.hh).
#ifndef CommandFailure_hh
#define CommandFailure_hh

class CommandFailure {
 public:
  // Call inside a catch block: reports the exception being handled.
  static int Report();
};

#endif
