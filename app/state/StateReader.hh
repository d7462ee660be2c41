// Reads a merge state (StateFormat) back into records that merge on as the
// written ones would. A state of another version, written with another
// extended format, damaged (its checksum does not match) or malformed is an
// InputError naming the file.
#ifndef StateReader_hh
#define StateReader_hh

#include <string>
#include <string_view>

#include "merge/MergedRuns.hh"

namespace StateReader {

MergedRuns Read(const std::string& file, std::string_view text);

}  // namespace StateReader

#endif
