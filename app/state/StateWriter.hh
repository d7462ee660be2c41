// Writes a merge's result as a merge state (StateFormat) to a stream, with
// the checksum of its content on the last line.
#ifndef StateWriter_hh
#define StateWriter_hh

#include <ostream>

#include "state/StateContent.hh"

class WorkerPool;

namespace StateWriter {

// The state's content, the merged file's scorers and entries in list
// order. Every entry must be listed by the scorer that owns it and by no
// other, as a merge of runs leaves them; anything else is a
// std::logic_error. With a pool, the entries' lines are made on its
// threads (WorkerPool::InOrder); the bytes are the same.
void Write(const StateContent& state, std::ostream& out,
           WorkerPool* pool = nullptr);

}  // namespace StateWriter

#endif
