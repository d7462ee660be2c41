#include "state/StateWriter.hh"

#include <algorithm>
#include <string>

#include "state/StateFormat.hh"
#include "state/StateLine.hh"
#include "state/StateSequence.hh"
#include "system/ContentHasher.hh"
#include "system/WorkerPool.hh"

namespace {

// The text form (StateSequence): collects lines, hashing and writing them in
// large pieces, so that a state of millions of entries is never held whole;
// a run of records is made in pieces on the pool's threads, in order.
class TextSink {
 public:
  TextSink(std::ostream& out, WorkerPool& pool)
      : theOut(out), thePool(pool), theLine(theBuffer) {}

  StateLine& Line() { return theLine; }
  void Wrote() {
    if (theBuffer.size() >= kFlushBytes) Flush();
  }
  WorkerPool& Pool() { return thePool; }
  template <typename Each>
  void Records(std::size_t count, const Each& each) {
    thePool.InOrder((count + kRecordsAtOnce - 1) / kRecordsAtOnce,
                    [&](std::size_t p, std::string& text) {
                      StateLine line(text);
                      const std::size_t end =
                          std::min(count, (p + 1) * kRecordsAtOnce);
                      for (std::size_t k = p * kRecordsAtOnce; k < end; ++k) {
                        each(line, k);
                      }
                    },
                    [this](const std::string& text) { Lines(text); });
  }
  void Finish() {
    Flush();
    const ContentHash checksum = theChecksum.Digest();
    StateFormat::Checksum(theLine, checksum);
    theOut.write(theBuffer.data(),
                 static_cast<std::streamsize>(theBuffer.size()));
    theOut.flush();
  }

 private:
  static constexpr std::size_t kFlushBytes = 1 << 20;
  // The records whose lines are made as one piece.
  static constexpr std::size_t kRecordsAtOnce = 1024;

  // Lines made elsewhere, after those collected.
  void Lines(const std::string& text) {
    Flush();
    theChecksum.Update(text.data(), text.size());
    theOut.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  void Flush() {
    if (theBuffer.empty()) return;
    theChecksum.Update(theBuffer.data(), theBuffer.size());
    theOut.write(theBuffer.data(),
                 static_cast<std::streamsize>(theBuffer.size()));
    theBuffer.clear();
  }

  std::ostream& theOut;
  WorkerPool& thePool;
  std::string theBuffer;
  StateLine theLine;
  ContentHasher theChecksum;
};

}  // namespace

namespace StateWriter {

void Write(const StateContent& state, std::ostream& out, WorkerPool* pool) {
  WorkerPool::With(pool, [&](WorkerPool& on) {
    TextSink sink(out, on);
    StateSequence::Write(sink, state);
  });
}

}  // namespace StateWriter
