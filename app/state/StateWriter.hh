// Writes a merge's result as a merge state (StateFormat) to a stream, with
// the checksum of its content on the last line.
#ifndef StateWriter_hh
#define StateWriter_hh

#include <map>
#include <ostream>
#include <vector>

#include "FileData.hh"
#include "globals.hh"
#include "merge/MergedRuns.hh"

class WorkerPool;

namespace StateWriter {

// The merged file's scorers and entries in list order. Every entry must be
// listed by the scorer that owns it and by no other, as a merge of runs
// leaves them; anything else is a std::logic_error. With a pool, the
// entries' lines are made on its threads (WorkerPool::InOrder); the bytes
// are the same.
void Write(const FileData& file,
           const std::map<G4String, G4double>& eventTotals, G4long events,
           const std::vector<MergedRuns::Run>& runs, const MergedExtras& extras,
           std::ostream& out, WorkerPool* pool = nullptr);

}  // namespace StateWriter

#endif
