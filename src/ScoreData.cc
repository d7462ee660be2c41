#include "ScoreData.hh"

#include <climits>
#include <cmath>

#include "KvGenUtils.hh"
#include "ScoreNumber.hh"
#include "ScoreStatistics.hh"
#include "ScorerData.hh"

G4int ScoreData::verbosity = 0;

namespace {

// A word of the list, or an empty text where the list is too short.
G4String Word(const std::vector<G4String>& wordlist, std::size_t position) {
  return position < wordlist.size() ? wordlist[position] : G4String();
}

long double WordValue(const std::vector<G4String>& wordlist,
                      std::size_t position) {
  return ScoreNumber::Read(Word(wordlist, position));
}

// The dash between the bounds of a lo-hi range: the first one, after the
// first character, that is not the sign of an exponent.
std::size_t FindRangeSeparator(const G4String& index) {
  for (std::size_t pos = 1; pos < index.size(); ++pos) {
    if (index[pos] == '-' && index[pos - 1] != 'E' && index[pos - 1] != 'e') {
      return pos;
    }
  }
  return G4String::npos;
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

ScoreData::ScoreData(std::vector<G4String> wordlist, G4bool bSumAll) {
  theIsSumAll = bSumAll;
  theScore = WordValue(wordlist, 3);
  theScoreTot = theScore;
  if (bSumAll) {
    theIndex = "SUM ALL";
    theScoreError = WordValue(wordlist, 5);
  } else {
    theIndex = Word(wordlist, 1);
    theScoreError = theScore * WordValue(wordlist, 5);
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
  const G4String& a = theIndex;
  const G4String& b = other.theIndex;
  if (a == b) return true;
  const std::size_t sepA = FindRangeSeparator(a);
  const std::size_t sepB = FindRangeSeparator(b);
  if (sepB == G4String::npos || sepA == G4String::npos) return false;
  const G4String lowA = a.substr(0, sepA);
  const G4String lowB = b.substr(0, sepB);
  const G4String highA = a.substr(sepA + 1);
  const G4String highB = b.substr(sepB + 1);
  if (!KvGenUtils::IsNumber(lowA) || !KvGenUtils::IsNumber(lowB) ||
      !KvGenUtils::IsNumber(highA) || !KvGenUtils::IsNumber(highB)) {
    return false;
  }
  if (KvGenUtils::GetValue(lowA) != KvGenUtils::GetValue(lowB)) return false;
  return KvGenUtils::GetValue(highA) == KvGenUtils::GetValue(highB);
}

G4bool ScoreData::operator!=(const ScoreData& other) const {
  return !(*this == other);
}

ScoreData ScoreData::operator+=(const ScoreData& other) {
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
  return *this;
}

void ScoreData::Print(std::ostream& out) {
  const ScoreStatistics stats(*this);
  if (verbosity >= 2) {
    G4cout << theIndex << " scoreDisp " << stats.theDispersion << " N "
           << stats.theNFiles << " score " << theScore << " scoreSq "
           << theScoreSq << " theScoreSq/nFiles - sqr(theScore/nFiles) "
           << stats.theVariance << " " << theScoreTot << G4endl;
  }

  // The report books a scorer name it prints, with no events if it had
  // none, as the lookup of its event total always has.
  const G4String psName =
      theScorerData != nullptr ? theScorerData->GetPSName() : G4String();
  ScorerData::theNEventsSum.try_emplace(psName, 0.);
  if (theIsSumAll) {
    out << psName << " ";
  } else {
    out << " index: ";
  }
  out << theIndex << "  = " << stats.theMean << " +-(REL) " << stats.theRelError
      << " Average " << stats.theAverage;
  out << " weighted_average " << stats.theWeighted << " +-(REL) "
      << stats.theWeightedRelError << std::endl;
}
