// Writes an entry table as CSV: a header line, then one line per entry,
// each ended by a line feed. Texts are quoted as RFC 4180 has it, only when
// they hold a comma, a quote or a line break; numbers are written as
// NumberText gives them, and a number an entry does not have (the bounds
// of an index that is no range) as an empty field.
#ifndef CsvTable_hh
#define CsvTable_hh

#include <ostream>

class EntryTable;
class WorkerPool;

namespace CsvTable {

// With a pool, the rows are made and formatted on its threads
// (EntryTable::Write); the bytes are the same.
void Write(const EntryTable& table, std::ostream& out,
           WorkerPool* pool = nullptr);

}  // namespace CsvTable

#endif
