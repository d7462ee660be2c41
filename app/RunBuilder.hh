// Turns a checked run into library records, in the order the library needs:
// per block a scorer with its names and entry count, its run's events booked
// (which updates the library's event totals, so this runs on one thread in
// file order), then its entries multiplied by those events, then the scorer
// added to the file.
#ifndef RunBuilder_hh
#define RunBuilder_hh

#include "ParsedRun.hh"
#include "RunRecords.hh"

class RunBuilder {
 public:
  // Takes the run's words over instead of copying them.
  static RunRecords Build(ParsedRun&& run);
};

#endif
