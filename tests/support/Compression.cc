/*
 * Turns a text into one compressed buffer in memory, with a helper for each format behind a
 * switch. The helpers share one pattern: allocate an output string of the worst-case size,
 * compress in a single call, then cut the string to the bytes used. A library failure becomes a
 * runtime_error, so no partial output is returned.
 */
#include "Compression.hh"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>
#include <vector>

namespace {

std::string Gzip(const std::string& text) {
  z_stream stream{};
  // Window bits of 15 are the largest window; the added 16 asks zlib for a gzip header and trailer
  // instead of its own.
  if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // Asked after deflateInit2, so the bound fits these settings and one deflate call with Z_FINISH
  // can complete.
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  const int code = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // Checked only after deflateEnd, so that the stream's memory is released on failure too.
  if (code != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

std::string Xz(const std::string& text) {
  std::string out(lzma_stream_buffer_bound(text.size()), '\0');
  std::size_t used = 0;
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                              reinterpret_cast<const uint8_t*>(text.data()),
                              text.size(), reinterpret_cast<uint8_t*>(&out[0]),
                              &used, out.size()) != LZMA_OK) {
    throw std::runtime_error("lzma_easy_buffer_encode failed");
  }
  out.resize(used);
  return out;
}

std::string Zstd(const std::string& text) {
  std::string out(ZSTD_compressBound(text.size()), '\0');
  const std::size_t used =
      ZSTD_compress(&out[0], out.size(), text.data(), text.size(), 3);
  // The result is either a size or an error code in the same type, so it must be tested before it
  // is used as a length.
  if (ZSTD_isError(used)) throw std::runtime_error("ZSTD_compress failed");
  out.resize(used);
  return out;
}

std::string Bzip2(const std::string& text) {
  // The margin covers text that does not shrink: 1000 bytes get 1610. The call reads used as the
  // capacity and overwrites it with the compressed size.
  unsigned int used = static_cast<unsigned int>(text.size() * 1.01 + 600);
  std::string out(used, '\0');
  if (BZ2_bzBuffToBuffCompress(&out[0], &used, const_cast<char*>(text.data()),
                               static_cast<unsigned int>(text.size()), 9, 0,
                               0) != BZ_OK) {
    throw std::runtime_error("BZ2_bzBuffToBuffCompress failed");
  }
  out.resize(used);
  return out;
}

}  // namespace

std::string Compress(Compression format, const std::string& text) {
  switch (format) {
    case Compression::kGzip:
      return Gzip(text);
    case Compression::kXz:
      return Xz(text);
    case Compression::kZstd:
      return Zstd(text);
    case Compression::kBzip2:
      return Bzip2(text);
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  throw std::logic_error("unknown compression");
}

const char* SuffixOf(Compression format) {
  switch (format) {
    case Compression::kGzip:
      return ".gz";
    case Compression::kXz:
      return ".xz";
    case Compression::kZstd:
      return ".zst";
    case Compression::kBzip2:
      return ".bz2";
  }
  throw std::logic_error("unknown compression");
}
