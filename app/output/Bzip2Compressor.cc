/*
 * Turns the input of successive Run calls into one bzip2 stream, appended to the caller's string.
 * libbz2's state lives from constructor to destructor and carries an unfinished block from one Run
 * to the next.
 */
#include "output/Bzip2Compressor.hh"

#include <new>
#include <string>

namespace {

constexpr int kBlock100k = 9;
constexpr std::size_t kChunk = 1 << 16;

}  // namespace

Bzip2Compressor::Bzip2Compressor() {
  const int code = BZ2_bzCompressInit(&theStream, kBlock100k, 0, 0);
  if (code == BZ_MEM_ERROR) throw std::bad_alloc();
  if (code != BZ_OK) {
    throw Failure("libbz2 cannot start (code " + std::to_string(code) + ")");
  }
}

Bzip2Compressor::~Bzip2Compressor() { BZ2_bzCompressEnd(&theStream); }

void Bzip2Compressor::Run(std::string_view input, bool finish,
                          std::string& out) {
  // libbz2 counts in unsigned int: a larger input goes in pieces.
  constexpr std::size_t kMaxIn = 1u << 30;
  do {
    const std::size_t piece = input.size() < kMaxIn ? input.size() : kMaxIn;
    // Only the final piece may end the stream: 2.5 GiB goes in as 1, 1 and 0.5 GiB, and just the
    // third is finished.
    const bool last = finish && piece == input.size();
    theStream.next_in = const_cast<char*>(input.data());
    theStream.avail_in = static_cast<unsigned>(piece);
    int code = BZ_RUN_OK;
    do {
      const std::size_t before = out.size();
      out.resize(before + kChunk);
      theStream.next_out = &out[before];
      theStream.avail_out = static_cast<unsigned>(kChunk);
      code = BZ2_bzCompress(&theStream, last ? BZ_FINISH : BZ_RUN);
      // Cuts off the unused tail: when 60000 of the 65536 bytes are left over, out has grown by
      // 5536.
      out.resize(before + kChunk - theStream.avail_out);
      if (code < 0) {
        throw Failure("libbz2 failed (code " + std::to_string(code) + ")");
      }
    } while (theStream.avail_in > 0 || (last && code != BZ_STREAM_END));
    input.remove_prefix(piece);
  } while (!input.empty());
}
