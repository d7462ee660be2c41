// bzip2 data (libbz2), streams one after another, as bzip2 itself reads
// them (pbzip2 writes one per block). Anything after the last complete
// stream that does not begin a further one is refused.
#ifndef Bzip2Decompressor_hh
#define Bzip2Decompressor_hh

#include <bzlib.h>

#include "input/Decompressor.hh"

class Bzip2Decompressor : public Decompressor {
 public:
  Bzip2Decompressor();
  ~Bzip2Decompressor() override;
  Bzip2Decompressor(const Bzip2Decompressor&) = delete;
  Bzip2Decompressor& operator=(const Bzip2Decompressor&) = delete;

  Step Run(std::string_view input, char* output, std::size_t room,
           bool last) override;
  bool Complete() const override { return theBetweenStreams; }
  const char* Suffix() const override { return ".bz2"; }

 private:
  void Start();

  bz_stream theStream{};
  bool theOpen = false;
  bool theBetweenStreams = false;  // a stream ended, no other begun
};

#endif
