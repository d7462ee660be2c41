// A merge state cannot be merged while the library writes diagnostics
// (-v 1 and more): those of its runs were written by the merge that made
// it and cannot be written again here.
#ifndef StateVerbosity_hh
#define StateVerbosity_hh

#include <string>
#include <vector>

namespace StateVerbosity {

// Refuses the state as an InputError naming its file at verbosity 1 or
// more.
void Check(const std::string& file);
// The same for every input that is a state, by its first line, before any
// run is merged and its diagnostics written; only at verbosity 1 or more.
// Inputs that cannot be read here are left for the merge to report.
void CheckInputs(const std::vector<std::string>& paths);

}  // namespace StateVerbosity

#endif
