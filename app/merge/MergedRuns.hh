// Runs merged into one result, with all that is needed to go on merging
// into it as though its runs were read again: the merged records, the event
// totals its runs booked per primitive scorer name, the events over all of
// them, which runs they were, in merge order, and the extras of its entries.
#ifndef MergedRuns_hh
#define MergedRuns_hh

#include <map>
#include <string>
#include <vector>

#include "globals.hh"
#include "merge/MergedExtras.hh"
#include "records/RunRecords.hh"
#include "system/ContentHash.hh"

struct MergedRuns {
  struct Run {
    std::string file;            // as it was given to the merge that read it
    ContentHash hash;            // of its content
    bool scoredNothing = false;  // every value in it was 0
    G4long events = 0;
  };

  RunRecords records;
  std::map<G4String, G4double> eventTotals;
  G4long events = 0;
  std::vector<Run> runs;
  MergedExtras extras;  // of the records' entries
};

#endif
