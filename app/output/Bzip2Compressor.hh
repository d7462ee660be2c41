// Writes bzip2, with blocks of 900 kB, as bzip2 writes it.
#ifndef Bzip2Compressor_hh
#define Bzip2Compressor_hh

#include <bzlib.h>

#include "output/Compressor.hh"

class Bzip2Compressor : public Compressor {
 public:
  Bzip2Compressor();
  ~Bzip2Compressor() override;
  Bzip2Compressor(const Bzip2Compressor&) = delete;
  Bzip2Compressor& operator=(const Bzip2Compressor&) = delete;

  void Run(std::string_view input, bool finish, std::string& out) override;

 private:
  bz_stream theStream{};
};

#endif
