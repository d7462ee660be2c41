// How a command ends on an exception: one line "scoremerge: ..." (the
// running program's name, Diagnostics) on standard error and the exit
// status for its kind (ExitStatus, Errors.hh).
#ifndef CommandFailure_hh
#define CommandFailure_hh

namespace CommandFailure {

// Call inside a catch block: reports the exception being handled.
int Report();

}  // namespace CommandFailure

#endif
