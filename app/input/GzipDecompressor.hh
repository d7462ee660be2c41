// gzip data (zlib), one member after another: a file that several writers
// appended to, or that was compressed in pieces, is read whole. Anything
// after the last complete member that is not a further member is refused,
// since it is no part of the data and may be the start of a lost one.
#ifndef GzipDecompressor_hh
#define GzipDecompressor_hh

#include <zlib.h>

#include "input/Decompressor.hh"

class GzipDecompressor : public Decompressor {
 public:
  GzipDecompressor();
  ~GzipDecompressor() override;
  GzipDecompressor(const GzipDecompressor&) = delete;
  GzipDecompressor& operator=(const GzipDecompressor&) = delete;

  Step Run(std::string_view input, char* output, std::size_t room,
           bool last) override;
  bool Complete() const override { return theBetweenMembers; }
  const char* Suffix() const override { return ".gz"; }

 private:
  z_stream theStream{};
  bool theBetweenMembers = false;  // a member ended, no other begun
};

#endif
