// Writes the merged report, formatting its lines on a worker pool: the
// entries in ranges, each range into a buffer of its own formatted as the
// report's stream, the buffers written in order. The bytes are those of
// FileData::Print. A few ranges per thread are formatted at a time
// (WorkerPool::InOrder), so that the text held at once stays a fixed size,
// whatever the report's.
#ifndef ReportText_hh
#define ReportText_hh

#include <cstddef>
#include <ostream>

class FileData;
class WorkerPool;

namespace ReportText {

// A report of fewer entries is written on the calling thread.
constexpr std::size_t kMinEntries = 16384;
// The entry lines formatted as one task.
constexpr std::size_t kRangeEntries = 4096;

void Write(FileData& merged, std::ostream& out, WorkerPool& pool);

}  // namespace ReportText

#endif
