// Owns library records. The library's records hold each other by plain
// pointer and free nothing, so every FileData, ScorerData and ScoreData the
// command creates lives here until it is no longer listed anywhere.
#ifndef RunRecords_hh
#define RunRecords_hh

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "FileData.hh"
#include "ScoreData.hh"
#include "ScorerData.hh"
#include "records/EntryBlocks.hh"
#include "records/SpareTexts.hh"

class RunRecords {
 public:
  RunRecords();

  FileData& File() { return *theFile; }
  const FileData& File() const { return *theFile; }

  ScorerData* NewScorer(std::vector<G4String> words);
  // A long index text is set in room that freed records left (SpareTexts)
  // where making the record writes no diagnostic line; a short one is
  // copied through a text kept for the next record, so that no text is
  // made for the call.
  ScoreData* NewEntry(std::string_view index, G4double value, G4double word5,
                      bool sumAll);

  // Takes over a scorer that other made.
  void TakeScorer(RunRecords& other, const ScorerData* scorer);
  // A copy of an entry, made and kept here.
  ScoreData* CopyEntry(const ScoreData& entry);

  // The scorers in the order they were made.
  const std::vector<std::unique_ptr<ScorerData>>& Scorers() const {
    return theScorers;
  }
  std::size_t ScorerCount() const { return theScorers.size(); }
  std::size_t EntryCount() const { return theEntries.Count(); }
  // The entries' storage, for making many at once in place.
  EntryBlocks& Entries() { return theEntries; }

 private:
  std::unique_ptr<FileData> theFile;
  std::vector<std::unique_ptr<ScorerData>> theScorers;
  EntryBlocks theEntries;
  SpareTexts::Taker theTexts;
  G4String theIndex;  // the room a short index text is copied through
};

#endif
