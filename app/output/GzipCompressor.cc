/*
 * Feeds input through zlib's deflate and appends the gzip bytes to the caller's string. One
 * z_stream lasts from constructor to destructor, so successive Run calls extend the same
 * compressed stream until one finishes it.
 */
#include "output/GzipCompressor.hh"

#include <new>

namespace {

// A window of 15 bits with 16 added: gzip's header and trailer, not zlib's.
constexpr int kGzipWindow = 15 + 16;
constexpr std::size_t kChunk = 1 << 16;

}  // namespace

GzipCompressor::GzipCompressor() {
  if (deflateInit2(&theStream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow,
                   8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
}

GzipCompressor::~GzipCompressor() { deflateEnd(&theStream); }

void GzipCompressor::Run(std::string_view input, bool finish,
                         std::string& out) {
  // zlib counts in unsigned int: a larger input goes in pieces.
  constexpr std::size_t kMaxIn = 1u << 30;
  // The body runs once even for empty input, so that finishing with nothing left still writes the
  // trailer.
  do {
    const std::size_t piece = input.size() < kMaxIn ? input.size() : kMaxIn;
    const bool last = finish && piece == input.size();
    theStream.next_in =
        reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    theStream.avail_in = static_cast<uInt>(piece);
    int code = Z_OK;
    do {
      const std::size_t before = out.size();
      out.resize(before + kChunk);
      theStream.next_out = reinterpret_cast<Bytef*>(&out[before]);
      theStream.avail_out = static_cast<uInt>(kChunk);
      // A filled chunk may mean more output is waiting, so the loop calls again; if none was,
      // deflate may return Z_BUF_ERROR, which is no failure here.
      code = deflate(&theStream, last ? Z_FINISH : Z_NO_FLUSH);
      out.resize(before + kChunk - theStream.avail_out);
      if (code == Z_STREAM_ERROR) throw Failure("zlib stream error");
    } while (theStream.avail_out == 0 || (last && code != Z_STREAM_END));
    input.remove_prefix(piece);
  } while (!input.empty());
}
