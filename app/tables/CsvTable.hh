// Writes an entry table as CSV: a header line, then one line per entry,
// each ended by a line feed. Texts are quoted as RFC 4180 has it, only when
// they hold a comma, a quote or a line break; numbers are written as
// NumberText gives them, and a number an entry does not have (the bounds
// of an index that is no range) as an empty field.
#ifndef CsvTable_hh
#define CsvTable_hh

#include <cstddef>
#include <ostream>

class EntryTable;
class WorkerPool;

namespace CsvTable {

// The rows formatted as one piece.
constexpr std::size_t kRowsAtOnce = 4096;

// With a pool, the rows are formatted on its threads (WorkerPool::InOrder);
// the bytes are the same.
void Write(const EntryTable& table, std::ostream& out,
           WorkerPool* pool = nullptr);

}  // namespace CsvTable

#endif
