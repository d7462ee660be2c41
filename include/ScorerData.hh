// One scorer block: detector and primitive scorer names, entry count, the
// run's events and the block's entries, plus the library-wide event totals
// per primitive scorer name.
#ifndef ScorerData_hh
#define ScorerData_hh

#include <cstddef>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

#include "globals.hh"

class EntryIndex;
class ScoreData;

class ScorerData {
 public:
  // Word 1 of the block's header line is the detector name.
  explicit ScorerData(std::vector<G4String> wordlist);

  void SetPSName(const G4String& name) { thePSName = name; }
  void SetNEntries(G4double nEntries) { theNEntries = nEntries; }
  // Books the run's events under the primitive scorer name and keeps them.
  void SetNEvents(G4double nEvents);
  // Adopts an entry; with bMultiply its value becomes the run's total.
  void AddScoreData(ScoreData* entry, G4bool bMultiply);
  // The entry at a position; a position not held is a fatal report (and a
  // null pointer should the exception handler return).
  ScoreData* GetScoreData(std::size_t position) const;

  G4String GetMFDName() const { return theMFDName; }
  G4String GetPSName() const { return thePSName; }
  G4double GetNEntries() const { return theNEntries; }
  G4double GetNEvents() const { return theNEvents; }
  G4int GetNFiles() const { return theNFiles; }

  // Different scorers: a detector name or a primitive scorer name differs.
  G4bool operator!=(const ScorerData& other) const;
  // Merges another run's block into this one.
  ScorerData operator+=(const ScorerData& other);

  // Writes the three header lines and every entry's line.
  void Print(std::ostream& out);

  std::vector<ScoreData*> theScoreDataList;
  G4String theMFDName;
  G4String thePSName;
  G4double theNEvents = 0;
  G4double theNEntries = 0;
  G4int theNFiles = 1;

  static std::map<G4String, G4double> theNEventsSum;

 private:
  // The scorer merge in its steps, private to the library.
  friend class ScorerMerge;

  // The diagnostic line of an entry adopted, with the entries held after it.
  void ReportHeld(std::size_t held) const;

  // Owns the index that the merge keeps over this scorer's entries. A copy
  // of the scorer starts without one (the copies the merge operators
  // return stay as cheap as their entry lists), and the merge checks the
  // index against the list before it trusts it.
  class IndexHolder {
   public:
    IndexHolder();
    IndexHolder(const IndexHolder&);
    IndexHolder& operator=(const IndexHolder&);
    ~IndexHolder();
    EntryIndex& Get();
    // The index Get made; null before.
    const EntryIndex* Peek() const { return theIndex.get(); }

   private:
    std::unique_ptr<EntryIndex> theIndex;
  };
  IndexHolder theEntryIndex;
};

#endif
