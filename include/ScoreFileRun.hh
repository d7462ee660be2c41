// One run's score file as ScoreFileReader read it: its records, which this
// object owns and frees with itself, its event count and the reader's
// warnings about it.
//
// The records point at each other, and a merge makes one file's records
// list another's: after first.GetFileData() += second.GetFileData(), the
// merged file holds scorers and entries of second. Keep every run merged in
// alive for as long as the merged file is used. A run moves without its
// records moving.
#ifndef ScoreFileRun_hh
#define ScoreFileRun_hh

#include <memory>
#include <vector>

#include "globals.hh"

class FileData;

class ScoreFileRun {
 public:
  ~ScoreFileRun();
  ScoreFileRun(ScoreFileRun&& other) noexcept;
  ScoreFileRun& operator=(ScoreFileRun&& other) noexcept;
  ScoreFileRun(const ScoreFileRun&) = delete;
  ScoreFileRun& operator=(const ScoreFileRun&) = delete;

  // The run's scorers in file order, each with its entries and the run's
  // events, as the library merges and prints them.
  FileData& GetFileData();
  const FileData& GetFileData() const;
  // The events line's count, exactly as written.
  G4long GetNEvents() const { return theNEvents; }
  // The file as messages name it ("standard input" for "-").
  const G4String& GetFileName() const { return theFileName; }
  // One line each, "FILE:LINE: warning: ...": what the file holds that a
  // merge takes but the user should know (a primitive scorer name under two
  // detectors, whose event total then counts the run twice).
  const std::vector<G4String>& GetWarnings() const { return theWarnings; }

 private:
  friend class ScoreFileReader;
  // The records themselves, of a type private to the library.
  class Records;
  ScoreFileRun(std::unique_ptr<Records> records, G4String fileName,
               G4long nEvents, std::vector<G4String> warnings);

  std::unique_ptr<Records> theRecords;
  G4String theFileName;
  G4long theNEvents = 0;
  std::vector<G4String> theWarnings;
};

#endif
