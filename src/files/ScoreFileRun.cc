/*
 * Keeps a read run's records behind an owning pointer and gives access to their file data.
 */
#include "ScoreFileRun.hh"

#include <utility>

#include "files/ScoreFileRecords.hh"

ScoreFileRun::ScoreFileRun(std::unique_ptr<Records> records, G4String fileName,
                           G4long nEvents, std::vector<G4String> warnings)
    : theRecords(std::move(records)),
      theFileName(std::move(fileName)),
      theNEvents(nEvents),
      theWarnings(std::move(warnings)) {}

// Defaulted here, where Records is complete: unique_ptr cannot delete a type that is only
// declared.
ScoreFileRun::~ScoreFileRun() = default;
ScoreFileRun::ScoreFileRun(ScoreFileRun&& other) noexcept = default;
ScoreFileRun& ScoreFileRun::operator=(ScoreFileRun&& other) noexcept = default;

// Not to be called on a moved-from run, whose theRecords is null.
FileData& ScoreFileRun::GetFileData() { return theRecords->theRun.File(); }

const FileData& ScoreFileRun::GetFileData() const {
  return theRecords->theRun.File();
}
