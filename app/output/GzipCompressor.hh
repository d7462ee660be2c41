// Writes gzip, at zlib's default level.
#ifndef GzipCompressor_hh
#define GzipCompressor_hh

#include <zlib.h>

#include "output/Compressor.hh"

class GzipCompressor : public Compressor {
 public:
  GzipCompressor();
  ~GzipCompressor() override;
  // Not copyable, since zlib's internal state belongs to the one z_stream it was set up with, and
  // a copy would free it twice.
  GzipCompressor(const GzipCompressor&) = delete;
  GzipCompressor& operator=(const GzipCompressor&) = delete;

  void Run(std::string_view input, bool finish, std::string& out) override;

 private:
  z_stream theStream{};
};

#endif
