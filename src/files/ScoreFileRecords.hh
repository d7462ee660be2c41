// What a ScoreFileRun owns: the records of the run as the command makes
// them (RunRecords), behind the installed interface.
#ifndef ScoreFileRecords_hh
#define ScoreFileRecords_hh

#include <utility>

#include "ScoreFileRun.hh"
#include "records/RunRecords.hh"

class ScoreFileRun::Records {
 public:
  explicit Records(RunRecords&& run) : theRun(std::move(run)) {}
  RunRecords theRun;
};

#endif
