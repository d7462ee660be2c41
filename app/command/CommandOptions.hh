// What the command line asks for.
#ifndef CommandOptions_hh
#define CommandOptions_hh

#include <cstdint>
#include <string>
#include <vector>

#include "command/SkipLimit.hh"
#include "merge/ParallelMerge.hh"
#include "read/ReadAhead.hh"

struct CommandOptions {
  std::vector<std::string> files;
  std::string filesFrom;  // empty for none, "-" for standard input
  std::string output;     // empty or "-" for standard output
  std::string csv;        // empty for none
  std::string json;       // empty for none
  std::string stateOut;   // the merge state; empty for none
  int verbosity = 0;
  bool force = false;
  bool skipBad = false;  // skip unreadable or malformed files, with a warning
  SkipLimit maxSkipped;  // with skipBad: how many files may be skipped
  bool strict = false;   // runs that do not fit together are errors
  bool allowDuplicates = false;  // merge runs identical to an earlier one
  bool quiet = false;            // no summary and no progress on standard error
  bool noProgress = false;       // no progress line on standard error
  bool check = false;            // check the files instead of merging them
  // The convergence checks: printed per scorer, and columns of the tables.
  bool checkConvergence = false;
  double convergeBelow = 0.1;  // the relative error an entry must be below
  double targetError = 0.05;   // that the events still needed would reach
  unsigned jobs = 0;           // threads in all; 0 for the CPUs it may run on
  // Text read ahead of the merge, at most.
  unsigned readAheadMiB = ReadAhead::kDefaultMiB;
  // Across processes (scoremerge-mpi): how long one waits for word from
  // another before the job fails, naming it.
  unsigned peerWaitSeconds = 600;

  std::uint64_t ReadAheadBytes() const {
    return ReadAhead::Bytes(readAheadMiB);
  }
  // How each run is merged when not the library's way: the reference build
  // of the command sets the nested-loop merge here.
  ParallelMerge::PlainMerge plainMerge = nullptr;

  // The names in the list of filesFrom end at NUL bytes, not line ends.
  bool nulSeparated = false;
};

#endif
