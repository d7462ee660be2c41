#include "ScoreData.hh"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <locale>
#include <string_view>

#include "IndexKey.hh"
#include "ScoreNumber.hh"
#include "ScoreStatistics.hh"
#include "ScorerData.hh"

G4int ScoreData::verbosity = 0;

namespace {

// A word of the list, or an empty text where the list is too short.
G4String Word(const std::vector<G4String>& wordlist, std::size_t position) {
  return position < wordlist.size() ? wordlist[position] : G4String();
}

G4double WordValue(const std::vector<G4String>& wordlist,
                   std::size_t position) {
  if (position >= wordlist.size()) return ScoreNumber::Read(G4String());
  return ScoreNumber::Read(wordlist[position]);
}

// Event counts are kept as int; out-of-range and NaN counts saturate (NaN
// as 0) instead of being undefined.
G4int TruncateToInt(G4double n) {
  if (std::isnan(n)) return 0;
  if (n >= static_cast<G4double>(INT_MAX)) return INT_MAX;
  if (n <= static_cast<G4double>(INT_MIN)) return INT_MIN;
  return static_cast<G4int>(n);
}

}  // namespace

ScoreData::ScoreData(std::vector<G4String> wordlist, G4bool bSumAll)
    : ScoreData(bSumAll ? G4String() : Word(wordlist, 1),
                WordValue(wordlist, 3), WordValue(wordlist, 5), bSumAll) {}

ScoreData::ScoreData(const G4String& index, G4double value, G4double word5,
                     G4bool bSumAll) {
  theIsSumAll = bSumAll;
  theScore = value;
  theScoreTot = theScore;
  if (bSumAll) {
    theIndex = "SUM ALL";
    theScoreError = word5;
  } else {
    theIndex = index;
    theScoreError = theScore * word5;
  }
  if (verbosity >= 2) {
    G4cout << " ScoreData " << static_cast<const void*>(this) << " " << theIndex
           << G4endl;
  }
  theScoreSq = theScore * theScore;
  if (theScoreError != 0) {
    const long double e2 = theScoreError * theScoreError;
    theScoreDivideError = theScore / e2;
    theInvErrorExp2 = 1. / e2;
  } else {
    theScoreDivideError = 0;
    theInvErrorExp2 = 0;
  }
  if (verbosity >= 2) {
    G4cout << " ScoreData " << theIndex << " " << theScore << " " << theScoreTot
           << " +- " << theScoreError << " theScoreDivideError "
           << theScoreDivideError << " theInvErrorExp2 " << theInvErrorExp2
           << G4endl;
  }
  theNFiles = 1;
}

void ScoreData::MultiplyByNEvents() {
  const G4double nEvents = theScorerData->GetNEvents();
  theNEvents = TruncateToInt(nEvents);
  theScoreTot *= nEvents;
  if (verbosity >= 2) {
    G4cout << " SetScorerData " << theIndex << " TOT " << theScoreTot << G4endl;
  }
}

G4bool ScoreData::operator==(const ScoreData& other) const {
  return IndexKey::Match(theIndex, other.theIndex);
}

G4bool ScoreData::operator!=(const ScoreData& other) const {
  return !(*this == other);
}

ScoreData ScoreData::operator+=(const ScoreData& other) {
  Accumulate(other);
  return *this;
}

void ScoreData::Accumulate(const ScoreData& other) {
  theScoreTot += other.GetScoreTot();
  theScore += other.GetScore();
  theNFiles++;
  theScoreSq += other.GetScoreSq();
  const long double error = other.GetScoreError();
  if (error != 0) {
    const long double e2 = error * error;
    theScoreDivideError += other.GetScore() / e2;
    theInvErrorExp2 += 1. / e2;
    if (verbosity >= 2) {
      G4cout << theIsSumAll << " Add ScoreData " << theIndex << " WITH "
             << other.theIndex << " " << theScore << " scoreSq " << theScoreSq
             << " theScoreDivideError " << theScoreDivideError
             << " theInvErrorExp2 " << theInvErrorExp2 << G4endl;
    }
  }
  if (verbosity >= 2) {
    G4cout << " ScoreDataAdd " << theIndex << " " << theScore << " +- "
           << theScoreError << " theScoreSq " << theScoreSq
           << " theScoreDivideError " << theScoreDivideError
           << " theInvErrorExp2 " << theInvErrorExp2 << G4endl;
  }
}

void ScoreData::AddWhole(const ScoreData& other) {
  theScoreTot += other.theScoreTot;
  theScore += other.theScore;
  theScoreSq += other.theScoreSq;
  theScoreDivideError += other.theScoreDivideError;
  theInvErrorExp2 += other.theInvErrorExp2;
  theNFiles += other.theNFiles;
}

G4int ScoreData::FastPrecision(std::ostream& out) {
  // What a stream in its default state does with a number under the classic
  // locale is printf's %.*g (%.*Lg for long double), and so is
  // std::to_chars with that precision: same digits, same inf and nan.
  if (out.flags() != (std::ios_base::skipws | std::ios_base::dec) ||
      out.width() != 0 || !(out.getloc() == std::locale::classic())) {
    return -1;
  }
  const std::streamsize precision = out.precision();
  if (precision > kMaxFastPrecision) return -1;
  return precision < 0 ? 6 : static_cast<G4int>(precision);
}

void ScoreData::Print(std::ostream& out) {
  // An entry printed on its own, outside any scorer, counts its own runs.
  const G4int nFiles =
      theScorerData != nullptr ? theScorerData->GetNFiles() : theNFiles;
  const G4String psName =
      theScorerData != nullptr ? theScorerData->GetPSName() : G4String();
  // The report books a scorer name it prints, with no events if it had
  // none, as the lookup of its event total always has.
  const G4double totalEvents =
      ScorerData::theNEventsSum.try_emplace(psName, 0.).first->second;
  PrintLine(out, nFiles, psName, totalEvents, FastPrecision(out));
}

namespace {

// Builds a report line in a buffer on the stack, formatting its numbers as
// a stream in its default state under the classic locale does.
class LineBuffer {
 public:
  LineBuffer(std::ostream& out, G4int precision)
      : theOut(out), thePrecision(precision) {}
  void Text(std::string_view text) {
    std::memcpy(theEnd, text.data(), text.size());
    theEnd += text.size();
  }
  template <class Number>
  void Value(Number value) {
    theEnd = std::to_chars(theEnd, theLine + sizeof theLine, value,
                           std::chars_format::general, thePrecision)
                 .ptr;
  }
  // Writes the line with its end of line, and flushes.
  void End() {
    Text("\n");
    theOut.write(theLine, theEnd - theLine);
    theOut.flush();
  }

  // Room for the texts of a line besides the names: five numbers of at
  // most kMaxFastPrecision digits with sign, point and exponent, and the
  // fixed pieces.
  static constexpr std::size_t kRoomForNumbers = 5 * 64 + 128;
  static constexpr std::size_t kRoomForNames = 512;

 private:
  std::ostream& theOut;
  G4int thePrecision;
  char theLine[kRoomForNumbers + kRoomForNames];
  char* theEnd = theLine;
};

// The same line written into the stream piece by piece, with the stream's
// own formatting.
class StreamLine {
 public:
  explicit StreamLine(std::ostream& out) : theOut(out) {}
  void Text(std::string_view text) { theOut << text; }
  template <class Number>
  void Value(Number value) {
    theOut << value;
  }
  void End() { theOut << std::endl; }

 private:
  std::ostream& theOut;
};

// The report line of an entry, into either kind of line.
template <class Line>
void WriteLine(Line&& line, const ScoreData& entry, const G4String& psName,
               const ScoreStatistics& stats) {
  if (entry.theIsSumAll) {
    line.Text(psName);
    line.Text(" ");
  } else {
    line.Text(" index: ");
  }
  line.Text(entry.theIndex);
  line.Text("  = ");
  line.Value(stats.theMean);
  line.Text(" +-(REL) ");
  line.Value(stats.theRelError);
  line.Text(" Average ");
  line.Value(stats.theAverage);
  line.Text(" weighted_average ");
  line.Value(stats.theWeighted);
  line.Text(" +-(REL) ");
  line.Value(stats.theWeightedRelError);
  line.End();
}

}  // namespace

void ScoreData::PrintLine(std::ostream& out, G4int nFiles,
                          const G4String& psName, G4double totalEvents,
                          G4int fastPrecision) {
  const ScoreStatistics stats(*this, nFiles, totalEvents);
  if (verbosity >= 2) {
    G4cout << theIndex << " scoreDisp " << stats.theDispersion << " N "
           << stats.theNFiles << " score " << theScore << " scoreSq "
           << theScoreSq << " theScoreSq/nFiles - sqr(theScore/nFiles) "
           << stats.theVariance << " " << theScoreTot << G4endl;
  }

  if (fastPrecision >= 0 &&
      psName.size() + theIndex.size() < LineBuffer::kRoomForNames) {
    // The same bytes as the stream gives, in one write.
    WriteLine(LineBuffer(out, fastPrecision), *this, psName, stats);
  } else {
    WriteLine(StreamLine(out), *this, psName, stats);
  }
}
