// How a command ends on an exception: one line "scoremerge: ..." (the
// running program's name, Diagnostics) on standard error and the exit
// status for its kind (ExitStatus, Errors.hh).
#ifndef CommandFailure_hh
#define CommandFailure_hh

#include <iosfwd>

namespace CommandFailure {

// Call inside a catch block: reports the exception being handled, on
// standard error or on the stream given.
int Report();
int Report(std::ostream& err);

}  // namespace CommandFailure

#endif
