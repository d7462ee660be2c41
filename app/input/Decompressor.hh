// One compressed stream decoded piece by piece into text, so that a reader
// holds a fixed amount of memory however large the file is. Each format
// (GzipDecompressor, XzDecompressor, ZstdDecompressor, Bzip2Decompressor)
// reads its members or frames one after the other, as its own tools do.
//
// Damage is what the format's library refuses, with the library's reason;
// running out of memory inside the library is std::bad_alloc, a failure of
// the machine and not of the file.
#ifndef Decompressor_hh
#define Decompressor_hh

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

class Decompressor {
 public:
  struct Damage : std::runtime_error {
    // trailing: the data is whole, but bytes that are no further stream of
    // the format follow it.
    Damage(const std::string& reason, bool trailing)
        : std::runtime_error(reason), theTrailing(trailing) {}
    bool theTrailing;
  };

  // Bytes taken from the input and bytes written to the output by a step.
  struct Step {
    std::size_t consumed = 0;
    std::size_t produced = 0;
  };

  virtual ~Decompressor() = default;

  // Decodes what it can of the input into the output. last: nothing follows
  // the given input, so the stream must end within it.
  virtual Step Run(std::string_view input, char* output, std::size_t room,
                   bool last) = 0;

  // Whether the input so far ends where a stream of the format ends.
  virtual bool Complete() const = 0;

  // How a file of the format is named, as ".gz", for messages.
  virtual const char* Suffix() const = 0;

  // The decoder for the data that starts with these bytes, or nullptr for
  // data that is none of the formats (plain text). A few bytes suffice.
  static std::unique_ptr<Decompressor> For(std::string_view head);
  static constexpr std::size_t kHeadBytes = 6;
};

#endif
