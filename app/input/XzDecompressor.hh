// xz data (liblzma), streams one after another with their padding, as xz
// itself reads them; anything else after the last stream is refused. The
// decoder's memory is capped, so that a stream made for an unusually large
// dictionary is refused instead of taking the machine's memory.
#ifndef XzDecompressor_hh
#define XzDecompressor_hh

#include <lzma.h>

#include "input/Decompressor.hh"

class XzDecompressor : public Decompressor {
 public:
  // What the decoder may take: xz's highest preset needs 65 MiB.
  static constexpr std::uint64_t kMemoryLimit = 256ull << 20;

  XzDecompressor();
  ~XzDecompressor() override;
  XzDecompressor(const XzDecompressor&) = delete;
  XzDecompressor& operator=(const XzDecompressor&) = delete;

  Step Run(std::string_view input, char* output, std::size_t room,
           bool last) override;
  bool Complete() const override {
    return theBetweenStreams && thePadding % 4 == 0;
  }
  const char* Suffix() const override { return ".xz"; }

 private:
  void Start();

  lzma_stream theStream = LZMA_STREAM_INIT;
  bool theBetweenStreams = false;  // a stream ended, no other begun
  std::size_t thePadding = 0;      // zeros after it
};

#endif
