#include "input/XzDecompressor.hh"

#include <new>

namespace {

// liblzma has codes, not texts; these say what xz says for each.
const char* Reason(lzma_ret code) {
  switch (code) {
    case LZMA_FORMAT_ERROR:
      return "file format not recognized";
    case LZMA_OPTIONS_ERROR:
      return "unsupported options";
    case LZMA_DATA_ERROR:
      return "compressed data is corrupt";
    case LZMA_BUF_ERROR:
      return "unexpected end of input";
    case LZMA_MEMLIMIT_ERROR:
      return "the stream needs more memory than the reader allows";
    case LZMA_UNSUPPORTED_CHECK:
      return "unsupported integrity check";
    default:
      return "internal error in liblzma";
  }
}

}  // namespace

XzDecompressor::XzDecompressor() { Start(); }

XzDecompressor::~XzDecompressor() { lzma_end(&theStream); }

void XzDecompressor::Start() {
  const lzma_ret code = lzma_stream_decoder(&theStream, kMemoryLimit, 0);
  if (code == LZMA_MEM_ERROR) throw std::bad_alloc();
  if (code != LZMA_OK) throw Damage(Reason(code), false);
}

Decompressor::Step XzDecompressor::Run(std::string_view input, char* output,
                                       std::size_t room, bool last) {
  Step step;
  while (step.produced < room) {
    std::string_view rest = input.substr(step.consumed);
    if (theBetweenStreams) {
      // Streams may be padded with zeros, four at a time; then comes the
      // next stream's magic byte or the end.
      while (!rest.empty() && rest[0] == '\0') {
        rest.remove_prefix(1);
        ++step.consumed;
        ++thePadding;
      }
      if (rest.empty()) break;
      if (rest[0] != '\xfd' || thePadding % 4 != 0) {
        throw Damage("garbage after the end of the compressed data", true);
      }
      Start();
      theBetweenStreams = false;
      thePadding = 0;
    }
    theStream.next_in = reinterpret_cast<const uint8_t*>(rest.data());
    theStream.avail_in = rest.size();
    theStream.next_out = reinterpret_cast<uint8_t*>(output + step.produced);
    theStream.avail_out = room - step.produced;
    const lzma_ret code = lzma_code(&theStream, last ? LZMA_FINISH : LZMA_RUN);
    const std::size_t consumed = rest.size() - theStream.avail_in;
    const std::size_t produced = room - step.produced - theStream.avail_out;
    step.consumed += consumed;
    step.produced += produced;
    if (code == LZMA_STREAM_END) {
      theBetweenStreams = true;
      continue;
    }
    if (code == LZMA_MEM_ERROR) throw std::bad_alloc();
    // LZMA_BUF_ERROR: no progress without more input, which the caller
    // tells from the end of the data.
    if (code != LZMA_OK && code != LZMA_BUF_ERROR) {
      throw Damage(Reason(code), false);
    }
    if (consumed == 0 && produced == 0) break;
  }
  return step;
}
