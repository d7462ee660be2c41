// A run of index lines that follow one another in a piece of a large file,
// summed up by the thread that scanned the piece: whether its bins can
// repeat one another, and what the run's profile takes of its lines. The
// parser, which goes through the file's lines in order, then takes the run
// at once (ScoreFileParser::SummedIndexLines) when none of its bins can
// repeat one seen before in the block either, and line by line, with every
// check and message of its own, when that is not sure.
//
// Its bins cannot repeat one another when they are all whole numbers in
// strictly ascending order (a grid's cells, as scorers write them) or all
// ranges in ascending order (a spectrum's): then only the run's first bin
// needs to be compared with what the block held before it.
#ifndef IndexRun_hh
#define IndexRun_hh

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "globals.hh"
#include "input/IndexBins.hh"
#include "input/RunProfile.hh"

class IndexRun {
 public:
  // Shorter runs are left to the parser line by line: summing them up
  // would cost more than it saves, and a file whose index lines come one
  // at a time between other lines would hold a summary a line.
  static constexpr std::size_t kLeastLines = 8;

  enum class Bins : unsigned char {
    kNone,    // no line yet
    kWhole,   // whole numbers, strictly ascending
    kRanges,  // ranges, ascending
    kOther,   // anything else: taken line by line
  };

  // Starts at the line at this place of the piece, its whole-number bins
  // from this place of the piece's list of them on.
  IndexRun(std::size_t begin, std::size_t wholeBegin)
      : theBegin(begin), theEnd(begin), theWholeBegin(wholeBegin) {}

  // The next line of the run; a whole-number bin is added to wholes.
  void Add(const IndexBins::Key& bin, const RunProfile::Hashed& hashed,
           G4double value, G4double relative,
           std::vector<std::uint32_t>& wholes);

  std::size_t Begin() const { return theBegin; }
  std::size_t End() const { return theEnd; }
  std::size_t Count() const { return theEnd - theBegin; }
  Bins BinsOf() const { return theBins; }
  // Of a run of kWhole, its bins' place in the piece's list.
  std::size_t WholeBegin() const { return theWholeBegin; }
  // Of a run of kRanges, its ranges, and their texts one after the other
  // (which IndexBins::TakeRanges may take away).
  const std::vector<IndexBins::Range>& Ranges() const { return theRanges; }
  std::vector<char>& Texts() { return theTexts; }
  const RunProfile::Part& Profile() const { return theProfile; }

 private:
  // Whether a range comes after the one before it as the block's
  // ascending ranges must (IndexBins::FirstOf).
  static bool After(G4double low, G4double high, G4double lastLow,
                    G4double lastHigh) {
    return low > lastLow || (low == lastLow && high > lastHigh);
  }

  std::size_t theBegin;
  std::size_t theEnd;
  std::size_t theWholeBegin;
  Bins theBins = Bins::kNone;
  std::int32_t theLastWhole = -1;
  std::vector<IndexBins::Range> theRanges;
  std::vector<char> theTexts;
  RunProfile::Part theProfile;
};

inline void IndexRun::Add(const IndexBins::Key& bin,
                          const RunProfile::Hashed& hashed, G4double value,
                          G4double relative,
                          std::vector<std::uint32_t>& wholes) {
  theProfile.Add(hashed, bin.text, value, relative);
  const bool first = theBins == Bins::kNone;
  ++theEnd;
  if (theBins == Bins::kOther) return;
  if (bin.whole >= 0) {
    if (first || (theBins == Bins::kWhole && bin.whole > theLastWhole)) {
      theBins = Bins::kWhole;
      theLastWhole = bin.whole;
      wholes.push_back(static_cast<std::uint32_t>(bin.whole));
      return;
    }
  } else if (bin.IsRange()) {
    if (first || (theBins == Bins::kRanges &&
                  After(bin.low, bin.high, theRanges.back().low,
                        theRanges.back().high))) {
      theBins = Bins::kRanges;
      theRanges.push_back({static_cast<std::uint32_t>(theTexts.size()),
                           static_cast<std::uint32_t>(bin.text.size()), bin.low,
                           bin.high});
      theTexts.insert(theTexts.end(), bin.text.begin(), bin.text.end());
      return;
    }
  }
  theBins = Bins::kOther;
}

#endif
