// A merge state cannot be merged while the library writes diagnostics
// (-v 1 and more): those of its runs were written by the merge that made
// it and cannot be written again here. The state is refused where the
// merge reaches it, before any of it is merged: its inputs are read once,
// in order, so none is looked at ahead of its turn (a pipe read twice
// would lose what the first look took).
#ifndef StateVerbosity_hh
#define StateVerbosity_hh

#include <string>

namespace StateVerbosity {

// Refuses the state as an InputError naming its file at verbosity 1 or
// more.
void Check(const std::string& file);

}  // namespace StateVerbosity

#endif
