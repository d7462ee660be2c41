// What the checks across runs keep of one run, whatever its size: per
// scorer its names, its number of entries, its content as read, its SUM
// ALL and a sample of at most kSample entries; for the run its file, the
// hash of its bytes, its events, whether it scored anything and how likely
// another run is to agree with it by chance. It holds nothing that grows
// with the grid, and it is all that DuplicateRuns, ValueAgreement and the
// pair check of RunConsistency look at (the binning check also walks the
// run's range bins, which it reads from the run itself): the same
// summaries, written out and read back in the same order, give the same
// verdicts.
#ifndef RunSummary_hh
#define RunSummary_hh

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "globals.hh"
#include "input/ParsedRun.hh"
#include "system/ContentHash.hh"

struct RunSummary {
  static constexpr std::size_t kSample = RunProfile::kSample;

  // A sampled entry: its bin's hash (RunProfile::Key), value, absolute
  // error and index text (for the messages), as the profile samples it.
  using Entry = RunProfile::Sampled;

  struct Scorer {
    std::string detector;  // the detector line's name ("" for none)
    std::string scorer;
    G4double entries = 0;  // index lines
    // The content of its index lines as read, as RunProfile sums it.
    std::uint64_t contentLow = 0;
    std::uint64_t contentHigh = 0;
    G4double sumAll = 0;
    G4double sumAllError = 0;
    // At most kSample, as RunProfile::Block::sample says which.
    std::vector<Entry> sample;
  };

  std::string file;   // as given
  ContentHash bytes;  // of its text after decompression
  G4long events = 0;
  G4double nEvents = 0;  // as the library takes it
  bool scoredNothing = true;
  G4double chanceLog10 = 0;     // RunProfile::ChanceLog10
  std::vector<Scorer> scorers;  // in file order

  static RunSummary Of(const ParsedRun& run);
  // The same, the samples taken from the run's profile (TakeSample), which
  // then has none.
  static RunSummary Taking(ParsedRun& run);

 private:
  static RunSummary Made(const ParsedRun& run, RunProfile* taken);
};

#endif
