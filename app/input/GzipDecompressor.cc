#include "input/GzipDecompressor.hh"

#include <algorithm>
#include <new>

namespace {

// A window of 15 bits with 16 added: gzip's header and trailer, not zlib's.
constexpr int kGzipWindow = 15 + 16;

}  // namespace

GzipDecompressor::GzipDecompressor() {
  if (inflateInit2(&theStream, kGzipWindow) != Z_OK) throw std::bad_alloc();
}

GzipDecompressor::~GzipDecompressor() { inflateEnd(&theStream); }

Decompressor::Step GzipDecompressor::Run(std::string_view input, char* output,
                                         std::size_t room, bool /*last*/) {
  Step step;
  // Called with no input too: a step that filled the output may have left
  // decoded bytes inside zlib.
  while (step.produced < room) {
    const std::string_view rest = input.substr(step.consumed);
    if (theBetweenMembers) {
      if (rest.empty()) break;
      // A further member must begin with gzip's two magic bytes; zlib
      // would take a partial match for a damaged header.
      if (rest[0] != '\x1f' || (rest.size() > 1 && rest[1] != '\x8b')) {
        throw Damage("garbage after the end of the compressed data", true);
      }
      if (rest.size() < 2) break;  // the second byte comes with more input
      if (inflateReset(&theStream) != Z_OK) throw std::bad_alloc();
      theBetweenMembers = false;
    }
    theStream.next_in =
        reinterpret_cast<Bytef*>(const_cast<char*>(rest.data()));
    theStream.avail_in =
        static_cast<uInt>(std::min<std::size_t>(rest.size(), 1u << 30));
    theStream.next_out = reinterpret_cast<Bytef*>(output + step.produced);
    theStream.avail_out = static_cast<uInt>(
        std::min<std::size_t>(room - step.produced, 1u << 30));
    const uInt inBefore = theStream.avail_in;
    const uInt outBefore = theStream.avail_out;
    const int code = inflate(&theStream, Z_NO_FLUSH);
    step.consumed += inBefore - theStream.avail_in;
    step.produced += outBefore - theStream.avail_out;
    if (code == Z_STREAM_END) {
      theBetweenMembers = true;
      continue;
    }
    if (code == Z_MEM_ERROR) throw std::bad_alloc();
    if (code == Z_DATA_ERROR || code == Z_NEED_DICT || code == Z_STREAM_ERROR) {
      throw Damage(theStream.msg != nullptr ? theStream.msg : "invalid data",
                   false);
    }
    // Z_OK or Z_BUF_ERROR: no progress is possible without more input.
    if (inBefore == theStream.avail_in && outBefore == theStream.avail_out) {
      break;
    }
  }
  return step;
}
