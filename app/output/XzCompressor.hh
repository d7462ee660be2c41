// Writes xz, at preset 6 with a CRC64 check, as xz writes it.
#ifndef XzCompressor_hh
#define XzCompressor_hh

#include <lzma.h>

#include "output/Compressor.hh"

class XzCompressor : public Compressor {
 public:
  XzCompressor();
  ~XzCompressor() override;
  XzCompressor(const XzCompressor&) = delete;
  XzCompressor& operator=(const XzCompressor&) = delete;

  void Run(std::string_view input, bool finish, std::string& out) override;

 private:
  lzma_stream theStream = LZMA_STREAM_INIT;
};

#endif
