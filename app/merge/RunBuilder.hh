// Turns a checked run into library records, in the order the library needs:
// per block a scorer with its names and entry count, its run's events booked
// (which updates the library's event totals, so this runs on one thread in
// file order), then its entries multiplied by those events, then the scorer
// added to the file.
#ifndef RunBuilder_hh
#define RunBuilder_hh

#include <string>

#include "input/ParsedRun.hh"
#include "merge/RunRecords.hh"

class RunBuilder {
 public:
  // Takes the run's words over instead of copying them.
  static RunRecords Build(ParsedRun&& run);

  // A run read from its file with its records built line by line as the
  // file is parsed, from the numbers the parser read (the ScoreData
  // constructor from values), so that no line's words are kept: what Build
  // makes, but for booking the events. It runs on any thread, and
  // only at verbosity 0, where making records writes nothing and touches
  // nothing shared. Booking the events updates the library's event totals,
  // so that is left to BookEvents, on the merging thread in file order.
  // Meanwhile each scorer holds the run's event count (the value SetNEvents
  // stores) so that its entries are multiplied by it as Build would.
  struct Built {
    ParsedRun run;  // the blocks without their entries
    RunRecords records;
  };
  static Built ReadAndBuild(const std::string& path);

  // Books the events of a run from ReadAndBuild, scorer by scorer in file
  // order, as Build does.
  static void BookEvents(RunRecords& records, G4double nEvents);
};

#endif
