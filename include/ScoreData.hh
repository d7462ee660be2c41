// One line of a scorer block: an indexed entry or the block's SUM ALL line,
// with the running sums that merging adds to and the report reads.
#ifndef ScoreData_hh
#define ScoreData_hh

#include <ostream>
#include <vector>

#include "globals.hh"

class ScorerData;

class ScoreData {
 public:
  // Reads word 3 as the value per event and word 5 as the relative error
  // (the absolute error for a SUM ALL line); word 1 is an indexed entry's
  // index. Missing words read as empty texts.
  ScoreData(std::vector<G4String> wordlist, G4bool bSumAll);
  // The same record from what that constructor reads, for a caller that
  // has split the line and read its numbers already: the index text (not
  // read for a SUM ALL line), the value of word 3 and the value of word 5,
  // each as ScoreNumber reads a word.
  ScoreData(const G4String& index, G4double value, G4double word5,
            G4bool bSumAll);

  void SetScorerData(ScorerData* scorer) { theScorerData = scorer; }
  long double GetScoreTot() const { return theScoreTot; }
  long double GetScore() const { return theScore; }
  long double GetScoreSq() const { return theScoreSq; }
  long double GetScoreError() const { return theScoreError; }
  G4String GetIndex() const { return theIndex; }

  // Turns the value per event into the run's total, using the owner's
  // event count. Each call multiplies again.
  void MultiplyByNEvents();

  // Same index: identical texts, or two lo-hi ranges with equal bounds.
  G4bool operator==(const ScoreData& other) const;
  G4bool operator!=(const ScoreData& other) const;

  // Adds another run's entry into this one.
  ScoreData operator+=(const ScoreData& other);

  // Writes the entry's statistics line.
  void Print(std::ostream& out);

  long double theScoreDivideError = 0;
  long double theInvErrorExp2 = 0;
  G4int theNFiles = 1;
  long double theScoreTot = 0;
  long double theScore = 0;
  long double theScoreSq = 0;
  long double theScoreError = 0;
  G4int theNEvents = 0;
  G4String theIndex;
  G4bool theIsSumAll = false;
  ScorerData* theScorerData = nullptr;

  static G4int verbosity;

 private:
  // The scorer merge's steps and the report's parts, private to the
  // library.
  friend class ReportParts;
  friend class ScorerMerge;
  // operator+= without the copy it returns, for the scorer merge.
  void Accumulate(const ScoreData& other);
  // Adds another entry's sums whole, its run count included, for an entry
  // of a result merged elsewhere: the sums as though its runs were added
  // one by one, but for the rounding of the last bits.
  void AddWhole(const ScoreData& other);

  // Print with the owner's run count, name and event total given, and the
  // precision at which the line may be formatted without the stream (-1 if
  // the stream's state or locale asks for the stream's own formatting).
  void PrintLine(std::ostream& out, G4int nFiles, const G4String& psName,
                 G4double totalEvents, G4int fastPrecision);
  static G4int FastPrecision(std::ostream& out);
  static constexpr G4int kMaxFastPrecision = 40;
};

#endif
