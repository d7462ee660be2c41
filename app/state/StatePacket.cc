#include "state/StatePacket.hh"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ScorerData.hh"
#include "state/PacketChecksum.hh"
#include "state/PacketFields.hh"
#include "state/PacketLine.hh"
#include "state/StateAssembly.hh"
#include "state/StateFormat.hh"
#include "state/StateSequence.hh"
#include "system/FreshPages.hh"
#include "system/WorkerPool.hh"

namespace {

// The binary form (StateSequence): the records appended to one string; a
// run of records made in pieces on the pool's threads, each appended in
// order after its record count and byte size. The pieces of a round are
// made at once and then copied at once to their places, whose fresh pages
// are made ready on every thread first: appended one after the other on
// one thread, they cost that thread the first touch of every page of the
// packet, most of the time that writing it took.
class PacketSink {
 public:
  PacketSink(std::string& bytes, WorkerPool& pool)
      : theBytes(bytes), thePool(pool), theLine(bytes) {}

  PacketLine& Line() { return theLine; }
  void Wrote() {}
  WorkerPool& Pool() { return thePool; }
  template <typename Each>
  void Records(std::size_t count, const Each& each) {
    const std::size_t pieces = (count + kRecordsAtOnce - 1) / kRecordsAtOnce;
    for (std::size_t round = 0; round < pieces; round += kPiecesAtOnce) {
      const std::size_t made = std::min(kPiecesAtOnce, pieces - round);
      if (thePieces.size() < made) thePieces.resize(made);
      thePool.Run(made, [&](std::size_t m) {
        std::string& bytes = thePieces[m];
        bytes.clear();
        bytes.reserve(kRecordsAtOnce * 160);
        PacketLine line(bytes);
        const std::size_t p = round + m;
        const std::size_t end = std::min(count, (p + 1) * kRecordsAtOnce);
        line.Raw(static_cast<std::uint32_t>(end - p * kRecordsAtOnce));
        line.Raw(std::uint64_t{0});  // the size, once known
        const std::size_t records = bytes.size();
        for (std::size_t k = p * kRecordsAtOnce; k < end; ++k) each(line, k);
        const std::uint64_t size = bytes.size() - records;
        std::memcpy(&bytes[records - sizeof size], &size, sizeof size);
      });
      Place(made);
    }
  }
  void Finish() {
    const ContentHash checksum = PacketChecksum::Of(theBytes, &thePool);
    StateFormat::Checksum(theLine, checksum);
  }

 private:
  // The records made as one piece, and the pieces made at once.
  static constexpr std::size_t kRecordsAtOnce = 1024;
  static constexpr std::size_t kPiecesAtOnce = 64;

  // The first `made` pieces appended.
  void Place(std::size_t made) {
    std::vector<std::size_t> at(made + 1, theBytes.size());
    for (std::size_t m = 0; m < made; ++m) {
      at[m + 1] = at[m] + thePieces[m].size();
    }
    if (at.back() > theBytes.capacity()) {
      theBytes.reserve(std::max(at.back(), 2 * theBytes.capacity()));
    }
    // The room past the bytes, which the string holds but has not used.
    FreshPages::Prepare(&theBytes[0] + theBytes.size(),
                        at.back() - theBytes.size(), thePool);
    theBytes.resize(at.back());
    thePool.Run(made, [&](std::size_t m) {
      std::memcpy(&theBytes[at[m]], thePieces[m].data(), thePieces[m].size());
    });
  }

  std::string& theBytes;
  WorkerPool& thePool;
  PacketLine theLine;
  std::vector<std::string> thePieces;  // of a round, kept for the next
};

}  // namespace

namespace StatePacket {

std::string Write(const StateContent& state, WorkerPool* pool) {
  // Room for the entries at once, so that the bytes are not moved as they
  // grow: an entry takes some 110 bytes; room not written to costs no
  // memory.
  std::size_t entries = 0;
  for (const ScorerData* scorer : state.file.theScorerDataList) {
    entries += scorer->theScoreDataList.size();
  }
  std::string bytes;
  bytes.reserve(entries * 160 + (std::size_t(1) << 16));
  WorkerPool::With(pool, [&](WorkerPool& on) {
    PacketSink sink(bytes, on);
    StateSequence::Write(sink, state);
  });
  return bytes;
}

MergedRuns Read(const std::string& name, std::string_view bytes,
                WorkerPool* pool) {
  PacketFields fields(name, bytes, 0, pool);
  return StateAssembly<PacketFields>(fields).Read();
}

}  // namespace StatePacket
