#include "state/StatePacket.hh"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ScorerData.hh"
#include "state/PacketFields.hh"
#include "state/PacketLine.hh"
#include "state/StateAssembly.hh"
#include "state/StateFormat.hh"
#include "state/StateSequence.hh"
#include "system/ContentHasher.hh"
#include "system/WorkerPool.hh"

namespace {

// The binary form (StateSequence): the records appended to one string; a
// run of records made in pieces on the pool's threads, each appended in
// order after its record count and byte size.
class PacketSink {
 public:
  PacketSink(std::string& bytes, WorkerPool& pool)
      : theBytes(bytes), thePool(pool), theLine(bytes) {}

  PacketLine& Line() { return theLine; }
  void Wrote() {}
  WorkerPool& Pool() { return thePool; }
  template <typename Each>
  void Records(std::size_t count, const Each& each) {
    thePool.InOrder(
        (count + kRecordsAtOnce - 1) / kRecordsAtOnce,
        [&](std::size_t p, std::string& bytes) {
          bytes.reserve(kRecordsAtOnce * 160);
          PacketLine line(bytes);
          const std::size_t end = std::min(count, (p + 1) * kRecordsAtOnce);
          line.Raw(static_cast<std::uint32_t>(end - p * kRecordsAtOnce));
          line.Raw(std::uint64_t{0});  // the size, once known
          const std::size_t records = bytes.size();
          for (std::size_t k = p * kRecordsAtOnce; k < end; ++k) each(line, k);
          const std::uint64_t size = bytes.size() - records;
          std::memcpy(&bytes[records - sizeof size], &size, sizeof size);
        },
        [this](const std::string& bytes) { theBytes += bytes; });
  }
  void Finish() {
    const ContentHash checksum =
        ContentHasher::Of(theBytes.data(), theBytes.size());
    StateFormat::Checksum(theLine, checksum);
  }

 private:
  // The records made as one piece.
  static constexpr std::size_t kRecordsAtOnce = 1024;

  std::string& theBytes;
  WorkerPool& thePool;
  PacketLine theLine;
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
  WorkerPool alone(1);
  PacketSink sink(bytes, pool != nullptr ? *pool : alone);
  StateSequence::Write(sink, state);
  return bytes;
}

MergedRuns Read(const std::string& name, std::string_view bytes,
                WorkerPool* pool) {
  PacketFields fields(name, bytes, 0, pool);
  return StateAssembly<PacketFields>(fields).Read();
}

}  // namespace StatePacket
