/*
 * Appends zstd output to the caller's string, the context carrying data from one Run call to the
 * next until a call with finish set ends the frame.
 */
#include "output/ZstdCompressor.hh"

#include <zstd_errors.h>

#include <new>

namespace {

constexpr int kLevel = 3;

}  // namespace

ZstdCompressor::ZstdCompressor() : theStream(ZSTD_createCStream()) {
  if (theStream == nullptr) throw std::bad_alloc();
  ZSTD_CCtx_setParameter(theStream, ZSTD_c_compressionLevel, kLevel);
  ZSTD_CCtx_setParameter(theStream, ZSTD_c_checksumFlag, 1);
}

ZstdCompressor::~ZstdCompressor() { ZSTD_freeCStream(theStream); }

void ZstdCompressor::Run(std::string_view input, bool finish,
                         std::string& out) {
  ZSTD_inBuffer in{input.data(), input.size(), 0};
  const ZSTD_EndDirective mode = finish ? ZSTD_e_end : ZSTD_e_continue;
  const std::size_t chunk = ZSTD_CStreamOutSize();
  std::size_t left = 0;
  // Without finish, the loop ends once the input is taken, though zstd may still hold output back
  // for a later call.
  do {
    const std::size_t before = out.size();
    out.resize(before + chunk);
    ZSTD_outBuffer buffer{&out[before], chunk, 0};
    // Either an error code or, when finishing, 0 only once the frame is fully flushed.
    left = ZSTD_compressStream2(theStream, &buffer, &in, mode);
    out.resize(before + buffer.pos);
    if (ZSTD_isError(left)) {
      if (ZSTD_getErrorCode(left) == ZSTD_error_memory_allocation) {
        throw std::bad_alloc();
      }
      throw Failure(ZSTD_getErrorName(left));
    }
  } while (in.pos < in.size || (finish && left != 0));
}
