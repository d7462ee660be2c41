// Writes an entry table as JSON: an array with one object per entry, keyed
// by the column names, one entry a line. JSON has no NaN or infinity, so a
// number that is not finite is written as null, and the entry gets a
// "nonfinite" object that names each such column with its value as text
// ("nan", "inf" or "-inf"). Texts are escaped as JSON requires; a byte that
// is not part of valid UTF-8 becomes U+FFFD.
#ifndef JsonTable_hh
#define JsonTable_hh

#include <ostream>

class EntryTable;

namespace JsonTable {

void Write(const EntryTable& table, std::ostream& out);

}  // namespace JsonTable

#endif
