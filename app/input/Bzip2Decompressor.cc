/*
 * Decodes bzip2 data piece by piece, keeping the libbz2 state between calls so that a stream may
 * be split anywhere. Run alternates between decoding a stream and, once it ends, looking for the
 * start of another, for which Start sets up a fresh state.
 */
#include "input/Bzip2Decompressor.hh"

#include <algorithm>
#include <new>

namespace {

// libbz2 has codes, not texts; these say what bzip2 says for each.
const char* Reason(int code) {
  switch (code) {
    case BZ_DATA_ERROR:
      return "data integrity (CRC) error in data";
    case BZ_DATA_ERROR_MAGIC:
      return "bad magic number (file not created by bzip2)";
    default:
      return "internal error in libbz2";
  }
}

}  // namespace

Bzip2Decompressor::Bzip2Decompressor() { Start(); }

Bzip2Decompressor::~Bzip2Decompressor() {
  if (theOpen) BZ2_bzDecompressEnd(&theStream);
}

void Bzip2Decompressor::Start() {
  if (theOpen) BZ2_bzDecompressEnd(&theStream);
  // Cleared before the new init, so that if it throws, the destructor does not end the stream a
  // second time.
  theOpen = false;
  theStream = bz_stream{};
  const int code = BZ2_bzDecompressInit(&theStream, 0, 0);
  if (code == BZ_MEM_ERROR) throw std::bad_alloc();
  if (code != BZ_OK) throw Damage(Reason(code), false);
  theOpen = true;
}

Decompressor::Step Bzip2Decompressor::Run(std::string_view input, char* output,
                                          std::size_t room, bool /*last*/) {
  Step step;
  // Called with no input too: a step that filled the output may have left
  // decoded bytes inside libbz2.
  while (step.produced < room) {
    const std::string_view rest = input.substr(step.consumed);
    if (theBetweenStreams) {
      if (rest.empty()) break;
      // A further stream begins with bzip2's magic "BZh".
      const std::string_view magic = "BZh";
      // Compares only as many bytes as have arrived: "BZ" still passes, "BX" is refused at once.
      if (rest.substr(0, magic.size()) != magic.substr(0, rest.size())) {
        throw Damage("garbage after the end of the compressed data", true);
      }
      // A partial magic is left unconsumed, so the caller has to pass these bytes again with more
      // behind them.
      if (rest.size() < magic.size()) break;
      Start();
      theBetweenStreams = false;
    }
    theStream.next_in = const_cast<char*>(rest.data());
    // libbz2 counts in unsigned int, so larger buffers are handed over in pieces of at most 1 GiB,
    // and the loop goes round for the rest.
    theStream.avail_in =
        static_cast<unsigned>(std::min<std::size_t>(rest.size(), 1u << 30));
    theStream.next_out = output + step.produced;
    theStream.avail_out = static_cast<unsigned>(
        std::min<std::size_t>(room - step.produced, 1u << 30));
    const unsigned inBefore = theStream.avail_in;
    const unsigned outBefore = theStream.avail_out;
    const int code = BZ2_bzDecompress(&theStream);
    step.consumed += inBefore - theStream.avail_in;
    step.produced += outBefore - theStream.avail_out;
    if (code == BZ_STREAM_END) {
      theBetweenStreams = true;
      continue;
    }
    if (code == BZ_MEM_ERROR) throw std::bad_alloc();
    if (code != BZ_OK) throw Damage(Reason(code), false);
    // Nothing read and nothing written means libbz2 needs more input; without this break the loop
    // would spin forever.
    if (inBefore == theStream.avail_in && outBefore == theStream.avail_out) {
      break;
    }
  }
  return step;
}
