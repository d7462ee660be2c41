// One output compressed as it is written, in the format its name asks for
// (".gz", ".xz", ".zst", ".bz2"), as the format's own tool would write it:
// the same four formats the reader takes, so that a compressed state or
// report reads back as it was. Each format is a class of its own
// (GzipCompressor, XzCompressor, ZstdCompressor, Bzip2Compressor).
//
// A failure inside the format's library is a Failure with the library's
// reason; running out of memory there is std::bad_alloc.
#ifndef Compressor_hh
#define Compressor_hh

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

class Compressor {
 public:
  struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  virtual ~Compressor() = default;

  // Compresses all of the input, appending what the format gives to out;
  // with finish, also ends the stream (nothing may be given after).
  virtual void Run(std::string_view input, bool finish, std::string& out) = 0;

  // The compressor a file of this name is written with, by its suffix, or
  // nullptr for a name that asks for plain text.
  static std::unique_ptr<Compressor> ForName(std::string_view name);
};

#endif
