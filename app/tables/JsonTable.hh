// Writes an entry table as JSON: one object whose "entries" array holds one
// object per entry, keyed by the column names, one entry a line, so that
// pandas loads it with pd.json_normalize(json.load(f)["entries"]). Before
// it, where the numbers came from: "tool", "version", "inputs" (the runs
// in merge order, each with its "file", "events" and "content_hash") and
// "skipped" (each with its "file", "line", null for the file as a whole,
// and "reason").
//
// JSON has no NaN or infinity, so a number that is not finite is written
// as null, and the entry gets a "nonfinite" object that names each such
// column with its value as text ("nan", "inf" or "-inf"). A number the
// entry does not have (the bounds of an index that is no range) is null
// and named nowhere. Texts are escaped as JSON requires; a byte that is not
// part of valid UTF-8 becomes U+FFFD.
#ifndef JsonTable_hh
#define JsonTable_hh

#include <ostream>
#include <vector>

#include "merge/MergedRuns.hh"

class EntryTable;
class Provenance;
class WorkerPool;

namespace JsonTable {

// The inputs are the runs merged, in merge order. With a pool, the rows are
// made and formatted on its threads (EntryTable::Write); the bytes are the
// same.
void Write(const EntryTable& table, const std::vector<MergedRuns::Run>& inputs,
           const Provenance& provenance, std::ostream& out,
           WorkerPool* pool = nullptr);

}  // namespace JsonTable

#endif
