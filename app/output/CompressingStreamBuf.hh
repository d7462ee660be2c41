// A stream buffer that compresses what is written into it (Compressor)
// and passes the compressed bytes on to another stream buffer, a block at
// a time. Finish ends the compressed stream; until then the output is not
// a whole file of its format. A write the target refuses shows at the
// target (FdStreamBuf keeps its error); a failure of the compressor (or
// memory running out in it) ends the compression and is thrown by Finish,
// since a stream would take it for a failed write and drop the reason.
#ifndef CompressingStreamBuf_hh
#define CompressingStreamBuf_hh

#include <exception>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "output/Compressor.hh"

class CompressingStreamBuf : public std::streambuf {
 public:
  CompressingStreamBuf(std::unique_ptr<Compressor> compressor,
                       std::streambuf* target);

  // Compresses what is left and ends the stream, or throws what failed
  // (Compressor::Failure, std::bad_alloc); call once, last.
  void Finish();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;

 private:
  void Drain(bool finish);

  std::unique_ptr<Compressor> theCompressor;
  std::streambuf* theTarget;
  std::vector<char> theBuffer;
  std::string theCompressed;
  std::exception_ptr theFailure;
};

#endif
