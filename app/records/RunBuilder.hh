// Turns a checked run into library records, in the order the library needs:
// per block a scorer with its names and entry count, added to the file, its
// run's events booked (which updates the library's event totals, so that
// runs on one thread in file order), then its entries, each multiplied by
// those events as it is added.
//
// Records are made one way, entry line by entry line in file order, from
// the values the parser read: either while the file is parsed, or after,
// from the entries the parsed run kept.
#ifndef RunBuilder_hh
#define RunBuilder_hh

#include "input/InputFile.hh"
#include "input/ParsedRun.hh"
#include "records/RunRecords.hh"

class ScoreFileScan;

namespace RunBuilder {

// The records of a run parsed with its entries, made here with the events
// booked: the library's calls, and so its diagnostics, come in the order of
// the file, between the merges of the runs before and after it.
RunRecords Build(const ParsedRun& run);

// A run's file parsed with its records made line by line as it is read, so
// that no entry is kept but in its record. Runs on any thread, and only at
// verbosity 0, where making records writes nothing and touches nothing
// shared. Booking the events updates the library's event totals, so that
// is left to BookEvents, on the merging thread in file order; meanwhile
// each scorer holds the run's event count (the value SetNEvents stores) so
// that its entries are multiplied by it as Build does.
struct Built {
  ParsedRun run;  // the blocks without their entries
  RunRecords records;
};
// With a scan, the file is scanned on its pool; the records and messages
// are the same.
Built ParseAndBuild(InputFile& file, ScoreFileScan* scan = nullptr);

// Books the events of a run from ParseAndBuild, scorer by scorer in file
// order, as Build does.
void BookEvents(RunRecords& records, G4double nEvents);

}  // namespace RunBuilder

#endif
