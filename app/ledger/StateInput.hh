// A merge state given among the inputs: it stands for its runs, in their
// order, at the place where it is given. The merge goes on from it as from
// the runs themselves: its records become the result when it comes first,
// or are added into the result otherwise (RunMerger::AddMerged), and its
// event totals are booked as its runs booked them.
#ifndef StateInput_hh
#define StateInput_hh

#include <string>
#include <vector>

#include "checks/DuplicateRuns.hh"
#include "merge/EventTotal.hh"
#include "merge/MergedRuns.hh"
#include "merge/RunMerger.hh"

namespace StateInput {

// Refuses, as an InputError naming the file, a state while the library
// writes diagnostics: those of the state's runs were written by the merge
// that made it and cannot be written again here.
void CheckVerbosity(const std::string& file);
// The same for every input that is a state, by its first line, before any
// run is merged and its diagnostics written; only at verbosity 1 or more.
// Inputs that cannot be read here are left for the merge to report.
void CheckVerbosity(const std::vector<std::string>& paths);

// Reads the state's text and merges it on: records into the merger, its
// events into the total and the library's event totals, and its runs after
// those merged so far. A run of it that was merged already (by content) is
// refused as DuplicateRuns refuses a run given twice.
void Merge(const std::string& file, const std::string& text, RunMerger& merger,
           EventTotal& events, DuplicateRuns& duplicates,
           std::vector<MergedRuns::Run>& runs);

}  // namespace StateInput

#endif
