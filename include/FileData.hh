// The content of one score file, its scorers in file order, and the number
// of events processed over all merged runs for the report's first line.
#ifndef FileData_hh
#define FileData_hh

#include <cstddef>
#include <ostream>
#include <vector>

#include "globals.hh"

class ScorerData;

class FileData {
 public:
  FileData() = default;

  void AddScorerData(ScorerData* scorer) {
    theScorerDataList.push_back(scorer);
  }
  // The scorer at a position, or a null pointer past the end.
  ScorerData* GetScorerData(std::size_t position) const;

  // Merges another file's scorers into this file's namesakes; scorers it
  // has that this file lacks are appended.
  FileData operator+=(const FileData& other);

  // Writes the events line and every scorer.
  void Print(std::ostream& out);

  std::vector<ScorerData*> theScorerDataList;

  static G4long theNEventsSum;
};

#endif
