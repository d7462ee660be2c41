#include "ScoreData.hh"

#include <climits>
#include <cmath>

#include "EntryIndex.hh"
#include "KvGenUtils.hh"
#include "ScoreNumber.hh"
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
  const std::size_t sepA = scoremerge::FindRangeSeparator(a);
  const std::size_t sepB = scoremerge::FindRangeSeparator(b);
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

void ScoreData::Print(std::ostream& out) {
  // An entry printed on its own, outside any scorer, counts its own runs.
  const G4int nFiles =
      theScorerData != nullptr ? theScorerData->GetNFiles() : theNFiles;
  const G4String psName =
      theScorerData != nullptr ? theScorerData->GetPSName() : G4String();

  long double weighted = 0;
  long double weightedError = 0;
  if (theInvErrorExp2 != 0) {
    weighted = theScoreDivideError / theInvErrorExp2;
    if (weighted != 0) {
      weightedError = 1. / std::sqrt(static_cast<G4double>(theInvErrorExp2));
    }
  }
  const long double average = theScore / nFiles;
  long double variance = theScoreSq / nFiles - average * average;
  // Runs that agree exactly can leave a rounding residue below zero, which
  // would turn the dispersion into NaN.
  if (variance < 0) variance = 0;
  const G4double dispersion =
      std::sqrt(static_cast<G4double>(variance / (nFiles - 1)));
  if (verbosity >= 2) {
    G4cout << theIndex << " scoreDisp " << dispersion << " N " << nFiles
           << " score " << theScore << " scoreSq " << theScoreSq
           << " theScoreSq/nFiles - sqr(theScore/nFiles) " << variance << " "
           << theScoreTot << G4endl;
  }

  if (theIsSumAll) {
    out << psName << " ";
  } else {
    out << " index: ";
  }
  const G4double totalEvents = ScorerData::theNEventsSum[psName];
  const G4double mean = static_cast<G4double>(theScoreTot / totalEvents);
  G4double relError = 0.;
  if (mean != 0) relError = dispersion / mean;
  out << theIndex << "  = " << mean << " +-(REL) " << relError << " Average "
      << average;
  G4double weightedRelError = 0.;
  if (weighted != 0) {
    weightedRelError = static_cast<G4double>(weightedError / weighted);
  }
  out << " weighted_average " << weighted << " +-(REL) " << weightedRelError
      << std::endl;
}
