// What the checks across runs need of one run, gathered while its file is
// parsed so that they cost the merge almost nothing: per block the range
// bins it lists and the extent of its whole-number cells, its content as
// read (a hash of its entries that does not depend on their order or
// spelling, a range's bounds taken as the numbers they are), its SUM ALL
// and a sample of its entries; for the run, whether it scored anything at
// all and how likely another run is to agree with it by chance.
//
// An entry is known by the hash of its bin (Key): a range by the values
// of its bounds, so that 0.1-0.2 and 1e-1-2.0e-1 are one bin, any other
// index by its text.
#ifndef RunProfile_hh
#define RunProfile_hh

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "globals.hh"
#include "input/IndexBins.hh"

class RunProfile {
 public:
  // An index line in a sample: its bin's hash and its index text, its
  // value and its absolute error.
  struct Sampled {
    std::uint64_t key = 0;
    G4double value = 0;
    G4double error = 0;
    std::string index;
    bool operator<(const Sampled& other) const { return key < other.key; }
  };

  struct Block {
    // The lo-hi range bins by value, sorted, and a hash of that list, so
    // that runs binned alike are recognised by the hash alone.
    std::vector<std::pair<G4double, G4double>> ranges;
    std::uint64_t rangesKey = 0;
    // Index texts that are whole numbers (cells), and the largest plus
    // one: when the two are equal the run lists every cell of a grid.
    std::size_t cells = 0;
    std::uint64_t cellsEnd = 0;

    bool FullGrid() const { return cells > 0 && cells == cellsEnd; }

    // The sums over its index lines of two hashes of each line's index
    // text, value and error as numbers: the same for the same entries in
    // any order and however the numbers are spelled.
    std::uint64_t contentLow = 0;
    std::uint64_t contentHigh = 0;
    // The SUM ALL line's value and absolute error.
    G4double sumAll = 0;
    G4double sumAllError = 0;
    // The entries of value other than 0 of the kSample smallest bin
    // hashes, sorted by hash: runs that list the same bins sample the same
    // ones, whatever the order or spelling of their lines, and which are
    // sampled does not depend on the values but for being 0. A bin below
    // the last sampled one that the sample lacks is 0 in this run (or not
    // listed), and so is every bin the sample lacks when it holds fewer
    // than kSample.
    std::vector<Sampled> sample;
  };

  static constexpr std::size_t kSample = 8;
  // Below this chance of agreeing (as a log10), a run is not worked out
  // further: no campaign has that many pairs of runs.
  static constexpr G4double kImplausible = -30;

  // The hash of a block's sorted range bins (Block::rangesKey).
  static std::uint64_t RangesKey(
      const std::vector<std::pair<G4double, G4double>>& ranges);
  // A block read whole, with the bins of its index lines.
  void AddBlock(const IndexBins& bins, std::size_t indexLines);
  // The hash that knows an index line's bin, from its bin as IndexBins
  // works it out.
  static std::uint64_t Key(const IndexBins::Key& bin);
  // The bits of a number as the content as read takes it: the two zeros
  // as one.
  static std::uint64_t Bits(G4double value);
  // What Index works out of an index line from its bin and its two
  // numbers alone, which any thread can do beforehand: its bin's Key, and
  // the hash of the line that the block's content sums.
  struct Hashed {
    std::uint64_t key = 0;
    std::uint64_t line = 0;
  };
  static Hashed Hash(const IndexBins::Key& bin, G4double value,
                     G4double relative);
  // An index line of the block being read, of a run of the given events,
  // with its bin's Key, or with both of its hashes.
  void Index(std::uint64_t key, std::string_view index, G4double value,
             G4double relative, G4double events);
  void Index(const Hashed& hashed, std::string_view index, G4double value,
             G4double relative, G4double events);
  // The block's SUM ALL line.
  void SumAll(G4double value, G4double error);

  // What Index takes of a stretch of the block's index lines but for the
  // chance of agreeing, summed up apart (on another thread) and joined to
  // the block in the stretch's place: the same content sums and sample as
  // the lines give one by one, since neither depends on their order. The
  // index texts are views, valid until Join.
  class Part {
   public:
    void Add(const Hashed& hashed, std::string_view index, G4double value,
             G4double relative);

   private:
    friend class RunProfile;
    struct Sampled {
      std::uint64_t key;
      G4double value;
      G4double error;
      std::string_view index;
      bool operator<(const Sampled& other) const { return key < other.key; }
    };
    std::uint64_t theContentLow = 0;
    std::uint64_t theContentHigh = 0;
    bool theScored = false;
    std::vector<Sampled>
        theSample;  // its largest hash in front, as the block's
  };
  void Join(const Part& part);
  // The chance of agreeing of the index lines of a joined part, taken in
  // their order (the sum of logarithms is rounded line by line): only
  // while Chancing, since it stops there.
  bool Chancing() const { return theChanceLog10 > kImplausible; }
  void Chance(G4double value, G4double relative, G4double events) {
    if (Chancing()) theChanceLog10 += ChanceOf(value, value * relative, events);
  }

  const std::vector<Block>& Blocks() const { return theBlocks; }
  // Gives up a block's sample, which it then lacks: for the one summary of
  // the run that keeps it (RunSummary), so that it is not copied.
  std::vector<Sampled> TakeSample(std::size_t block) {
    return std::move(theBlocks[block].sample);
  }
  // Every value in the file, SUM ALL lines included, is 0.
  bool ScoredNothing() const { return theScoredNothing; }
  // The log10 of the chance that another run of the same events agrees
  // with this one in every index line's value to 5 significant digits by
  // chance: the product over its lines of the chance that two draws of a
  // value with its error land on the same printed or counted value (1 for
  // a value of 0 or without an error). Not below kImplausible.
  G4double ChanceLog10() const { return theChanceLog10; }

 private:
  // The chance of one line's value, as ChanceLog10 multiplies them.
  static G4double ChanceOf(G4double value, G4double error, G4double events);

  std::vector<Block> theBlocks;
  Block theOpen;  // the block being read: its content, SUM ALL and sample
  bool theScoredNothing = true;
  G4double theChanceLog10 = 0;
};

#endif
