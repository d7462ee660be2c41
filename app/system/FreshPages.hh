// Memory not yet touched, made ready on several threads at once. On this
// kind of machine the first touch of a page costs far more than writing
// it (the system zeroes it and books it), and a thread that fills tens of
// megabytes of fresh memory spends most of its time on those first
// touches; asked for beforehand on every thread, they cost a fraction of
// the time. Where the system cannot do it, the pages are touched as they
// are written, as before.
#ifndef FreshPages_hh
#define FreshPages_hh

#include <cstddef>

class WorkerPool;

namespace FreshPages {

// The whole pages within [begin, begin + size) made ready for writing, on
// the pool's threads; their content is left as it is.
void Prepare(char* begin, std::size_t size, WorkerPool& pool);

}  // namespace FreshPages

#endif
