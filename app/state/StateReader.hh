// Reads a merge state (StateFormat) back into records that merge on as the
// written ones would. A state of another version, written with another
// extended format, damaged (its checksum does not match) or malformed is an
// InputError naming the file. So is one that does not hold together, which
// no merge writes but an edit resealed with its checksum may: its events
// not those of its runs, scorers and no runs, a scorer block twice, or a
// scorer or entry of more runs than the state holds. Nothing of a refused
// state is returned to merge. With a pool, its runs of entries are read on
// its threads; the records are the same.
#ifndef StateReader_hh
#define StateReader_hh

#include <string>
#include <string_view>

#include "merge/MergedRuns.hh"

class InputFile;
class WorkerPool;

namespace StateReader {

MergedRuns Read(const std::string& file, std::string_view text,
                WorkerPool* pool = nullptr);
// The same read from the input as it goes, never held whole: the lines
// not yet read of a few MiB at most. A line longer than a run file's is
// refused at its line, as the input's, without being read on.
MergedRuns Read(const std::string& file, InputFile& input,
                WorkerPool* pool = nullptr);

}  // namespace StateReader

#endif
