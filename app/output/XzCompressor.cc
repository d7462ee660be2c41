/*
 * Appends xz output to the caller's string, with one encoder living from constructor to
 * destructor, so that successive Run calls feed a single stream, which the call with finish set
 * closes.
 */
#include "output/XzCompressor.hh"

#include <new>
#include <string>

namespace {

constexpr std::size_t kChunk = 1 << 16;
constexpr std::uint32_t kPreset = 6;

}  // namespace

XzCompressor::XzCompressor() {
  const lzma_ret code =
      lzma_easy_encoder(&theStream, kPreset, LZMA_CHECK_CRC64);
  if (code == LZMA_MEM_ERROR) throw std::bad_alloc();
  if (code != LZMA_OK) {
    throw Failure("liblzma cannot start an encoder (code " +
                  std::to_string(code) + ")");
  }
}

XzCompressor::~XzCompressor() { lzma_end(&theStream); }

void XzCompressor::Run(std::string_view input, bool finish, std::string& out) {
  theStream.next_in = reinterpret_cast<const std::uint8_t*>(input.data());
  theStream.avail_in = input.size();
  const lzma_action action = finish ? LZMA_FINISH : LZMA_RUN;
  lzma_ret code = LZMA_OK;
  // A chunk filled to the end may mean more output is waiting, so another round follows; with
  // finish, rounds go on until liblzma reports the stream's end.
  do {
    const std::size_t before = out.size();
    out.resize(before + kChunk);
    theStream.next_out = reinterpret_cast<std::uint8_t*>(&out[before]);
    theStream.avail_out = kChunk;
    code = lzma_code(&theStream, action);
    // Drops the unused tail: of 65536 bytes offered with 65000 left over, 536 stay.
    out.resize(before + kChunk - theStream.avail_out);
    if (code == LZMA_MEM_ERROR) throw std::bad_alloc();
    if (code != LZMA_OK && code != LZMA_STREAM_END) {
      throw Failure("liblzma failed (code " + std::to_string(code) + ")");
    }
  } while (theStream.avail_in > 0 || theStream.avail_out == 0 ||
           (finish && code != LZMA_STREAM_END));
}
