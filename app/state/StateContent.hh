// What a merge state holds, as its writers (StateWriter, StatePacket) take
// it: the merged file's scorers and entries with their extras, the event
// totals per primitive scorer name as the library sums them and exactly,
// the events over all runs, the runs in merge order, the files skipped on
// the way and what the checks across runs know of the runs; and the
// checkpoints of its scorers when they were kept. It refers to them where
// they are kept.
#ifndef StateContent_hh
#define StateContent_hh

#include <map>
#include <vector>

#include "FileData.hh"
#include "checks/CheckedRuns.hh"
#include "globals.hh"
#include "merge/MergedRuns.hh"

struct StateContent {
  const FileData& file;
  const std::map<G4String, G4double>& eventTotals;
  // -1, or no entry, where a name's total is not known.
  const std::map<G4String, G4long>& exactTotals;
  G4long events;
  const std::vector<MergedRuns::Run>& runs;
  const std::vector<MergedRuns::Skipped>& skipped;
  const MergedExtras& extras;
  // The scorers' checkpoints for the convergence checks, where the merge
  // kept them: then the state is of version 3, and holds them.
  const MergedCheckpoints* checkpoints = nullptr;
  // Of the runs, in their order; none: the checks know nothing of them.
  const CheckedRuns* checks = nullptr;

  // What a state read back holds, to write it again.
  static StateContent Of(const MergedRuns& merged) {
    return {merged.records.File(),
            merged.eventTotals,
            merged.exactTotals,
            merged.events,
            merged.runs,
            merged.skipped,
            merged.extras,
            merged.hasCheckpoints ? &merged.checkpoints : nullptr,
            merged.checks.get()};
  }
};

#endif
