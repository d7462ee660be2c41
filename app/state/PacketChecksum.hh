// The checksum of a merged part in its binary form (StatePacket): the
// bytes cut into blocks of 1 MiB, each block's XXH3-128 made on the pool's
// threads at once, and the checksum the XXH3-128 of those hashes in order
// (each its high then its low half, as this machine holds them). The form
// is never stored: only processes of one job, of one build, compare it.
#ifndef PacketChecksum_hh
#define PacketChecksum_hh

#include <string_view>

#include "system/ContentHash.hh"

class WorkerPool;

namespace PacketChecksum {

ContentHash Of(std::string_view bytes, WorkerPool* pool);

}  // namespace PacketChecksum

#endif
