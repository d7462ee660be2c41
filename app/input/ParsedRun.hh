// One run's score file after reading and checking, before any library
// record exists: plain data that a reader thread can produce on its own.
// Every block holds its entry count plus one entries, exactly one of them
// the SUM ALL line, so building records from it cannot fail.
#ifndef ParsedRun_hh
#define ParsedRun_hh

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "globals.hh"
#include "input/RunProfile.hh"
#include "system/ContentHash.hh"

struct ParsedRun {
  // An entry line as its record takes it (the ScoreData constructor from
  // values).
  struct Entry {
    G4String index;      // "ALL" for the SUM ALL line, whose record ignores it
    G4double value = 0;  // the value per event
    G4double word5 = 0;  // the relative error, or SUM ALL's absolute error
    bool sumAll = false;
  };

  struct Block {
    std::vector<G4String> detectorWords;  // the MultiFunctionalDet: line
    G4String scorerName;
    G4double nEntries = 0;
    std::size_t line = 0;        // of the MultiFunctionalDet: line
    std::vector<Entry> entries;  // in file order, SUM ALL where it stood;
                                 // none when a sink took them
  };

  std::string file;
  G4double nEvents = 0;   // as the library takes it
  G4long eventCount = 0;  // the same, exact
  std::size_t eventsLine = 0;
  std::uint64_t bytesRead = 0;  // as stored, so compressed for .gz
  ContentHash contentHash;      // of the text after decompression
  std::vector<Block> blocks;
  RunProfile profile;                 // for the checks across runs
  std::vector<std::string> warnings;  // "FILE:LINE: warning: ..."
  // A file that is a merge state (StateSignature): it has no blocks, and is
  // read by the state's own reader.
  bool mergeState = false;
};

#endif
