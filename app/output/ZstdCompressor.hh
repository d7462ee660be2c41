// Writes zstd, at level 3, as zstd writes it.
#ifndef ZstdCompressor_hh
#define ZstdCompressor_hh

#include <zstd.h>

#include "output/Compressor.hh"

class ZstdCompressor : public Compressor {
 public:
  ZstdCompressor();
  ~ZstdCompressor() override;
  // A copy would share theStream, and both destructors would free it.
  ZstdCompressor(const ZstdCompressor&) = delete;
  ZstdCompressor& operator=(const ZstdCompressor&) = delete;

  void Run(std::string_view input, bool finish, std::string& out) override;

 private:
  // Owned here; never null once constructed, as the constructor throws instead.
  ZSTD_CStream* theStream;
};

#endif
