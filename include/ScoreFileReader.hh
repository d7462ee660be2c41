// Reads a run's score file into records that the caller owns, with the
// checks and the messages of the scoremerge command: what the command
// merges, this reads, and what it refuses, this refuses with the same line.
//
//   std::vector<ScoreFileRun> runs;
//   for (const G4String& path : paths) {
//     runs.push_back(ScoreFileReader::Read(path));  // throws ScoreFileError
//   }
//
// The file may be plain text or compressed (gzip, xz, Zstandard, bzip2,
// told by its first bytes); "-" reads standard input. Every fault of the
// file (it cannot be opened, a line breaks the grammar, the compressed data
// is damaged, it is a merged report rather than a run) is a ScoreFileError
// naming the file and the line; nothing is kept of a file that fails.
//
// Reading a run books its events under each of its primitive scorer names
// in ScorerData::theNEventsSum, as ScorerData::SetNEvents does: that is
// what the merged statistics divide by. So the runs of one merge are read
// on one thread, and a program that merges a second time clears that map
// first. The diagnostics of ScoreData::verbosity come as the records are
// made.
#ifndef ScoreFileReader_hh
#define ScoreFileReader_hh

#include "ScoreFileError.hh"
#include "ScoreFileRun.hh"
#include "globals.hh"

class ScoreFileReader {
 public:
  static ScoreFileRun Read(const G4String& path);
};

#endif
