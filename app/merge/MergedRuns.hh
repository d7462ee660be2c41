// Runs merged into one result, with all that is needed to go on merging
// into it as though its runs were read again: the merged records, the event
// totals its runs booked per primitive scorer name (as the library sums
// them and exactly), the events over all of them, which runs they were, in
// merge order, the files skipped as bad on the way, the extras of its
// entries and what the checks across runs know of its runs.
#ifndef MergedRuns_hh
#define MergedRuns_hh

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "globals.hh"
#include "merge/MergedCheckpoints.hh"
#include "merge/MergedExtras.hh"
#include "records/RunRecords.hh"
#include "system/ContentHash.hh"

class CheckedRuns;

struct MergedRuns {
  struct Run {
    std::string file;            // as it was given to the merge that read it
    ContentHash hash;            // of its content
    bool scoredNothing = false;  // every value in it was 0
    G4long events = 0;
  };
  struct Skipped {
    std::string file;      // as it was given to the merge that skipped it
    std::size_t line = 0;  // 0: the file as a whole
    std::string reason;
  };

  RunRecords records;
  std::map<G4String, G4double> eventTotals;
  // The same exactly, -1 where past 64 bits; none at all (known false)
  // where they were not kept.
  std::map<G4String, G4long> exactTotals;
  bool exactTotalsKnown = true;
  G4long events = 0;
  std::vector<Run> runs;
  std::vector<Skipped> skipped;
  MergedExtras extras;  // of the records' entries
  // Of the records' scorers, where the state holds them (version 3).
  MergedCheckpoints checkpoints;
  bool hasCheckpoints = false;
  // What the checks across runs know of the runs (CheckedRuns, of the
  // checks), in their order; none where that was not read.
  std::shared_ptr<CheckedRuns> checks;
};

#endif
