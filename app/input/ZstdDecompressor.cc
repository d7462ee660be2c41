#include "input/ZstdDecompressor.hh"

#include <zstd_errors.h>

#include <new>

ZstdDecompressor::ZstdDecompressor() : theStream(ZSTD_createDStream()) {
  if (theStream == nullptr) throw std::bad_alloc();
}

ZstdDecompressor::~ZstdDecompressor() { ZSTD_freeDStream(theStream); }

Decompressor::Step ZstdDecompressor::Run(std::string_view input, char* output,
                                         std::size_t room, bool /*last*/) {
  ZSTD_inBuffer in{input.data(), input.size(), 0};
  ZSTD_outBuffer out{output, room, 0};
  // Called with no input too: a step that filled the output may have left
  // decoded bytes inside libzstd.
  while (out.pos < out.size) {
    const bool atFrameEnd = theAtFrameEnd && theAnyFrame;
    const std::size_t inBefore = in.pos;
    const std::size_t outBefore = out.pos;
    const std::size_t code = ZSTD_decompressStream(theStream, &out, &in);
    if (ZSTD_isError(code)) {
      const ZSTD_ErrorCode error = ZSTD_getErrorCode(code);
      if (error == ZSTD_error_memory_allocation) throw std::bad_alloc();
      // Bytes that start no frame where one may start are not data.
      throw Damage(error == ZSTD_error_prefix_unknown && atFrameEnd
                       ? "garbage after the end of the compressed data"
                       : ZSTD_getErrorName(code),
                   error == ZSTD_error_prefix_unknown && atFrameEnd);
    }
    if (in.pos == inBefore && out.pos == outBefore) break;
    theAnyFrame = true;
    theAtFrameEnd = code == 0;
    // With room left, all that this input makes is out.
    if (in.pos == in.size && out.pos < out.size) break;
  }
  return {in.pos, out.pos};
}
