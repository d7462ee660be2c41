// Zstandard data (libzstd), frames one after another, skippable frames
// included, as zstd itself reads them. The library's default cap on the
// window a frame may ask for bounds the decoder's memory.
#ifndef ZstdDecompressor_hh
#define ZstdDecompressor_hh

#include <zstd.h>

#include "input/Decompressor.hh"

class ZstdDecompressor : public Decompressor {
 public:
  ZstdDecompressor();
  ~ZstdDecompressor() override;
  ZstdDecompressor(const ZstdDecompressor&) = delete;
  ZstdDecompressor& operator=(const ZstdDecompressor&) = delete;

  Step Run(std::string_view input, char* output, std::size_t room,
           bool last) override;
  bool Complete() const override { return theAtFrameEnd; }
  const char* Suffix() const override { return ".zst"; }

 private:
  ZSTD_DStream* theStream;
  bool theAtFrameEnd = true;  // the last call finished a frame, or none began
  bool theAnyFrame = false;
};

#endif
