// Owns library records. The library's records hold each other by plain
// pointer and free nothing, so every FileData, ScorerData and ScoreData the
// command creates lives here until it is no longer listed anywhere.
#ifndef RunRecords_hh
#define RunRecords_hh

#include <cstddef>
#include <memory>
#include <unordered_set>
#include <vector>

#include "FileData.hh"
#include "ScoreData.hh"
#include "ScorerData.hh"

class RunRecords {
 public:
  RunRecords();

  FileData& File() { return *theFile; }
  const FileData& File() const { return *theFile; }

  ScorerData* NewScorer(std::vector<G4String> words);
  ScoreData* NewEntry(std::vector<G4String> words, bool sumAll);

  // Takes over the scorers and entries of other that are in keep; the rest
  // stay with other and are freed with it.
  void TakeOver(RunRecords& other, const std::unordered_set<const void*>& keep);

  std::size_t ScorerCount() const { return theScorers.size(); }
  std::size_t EntryCount() const { return theEntries.size(); }

 private:
  std::unique_ptr<FileData> theFile;
  std::vector<std::unique_ptr<ScorerData>> theScorers;
  std::vector<std::unique_ptr<ScoreData>> theEntries;
};

#endif
