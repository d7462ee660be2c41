// The whole content of one input file, decompressed when its name ends in
// .gz. A file that cannot be opened or read, a directory, and a .gz file
// that is not gzip data or is truncated or corrupt are InputErrors naming
// the file. Safe to call from several threads at once.
#ifndef InputFile_hh
#define InputFile_hh

#include <cstdint>
#include <string>

#include "input/ContentHash.hh"

class InputFile {
 public:
  static InputFile Read(const std::string& path);

  const std::string& Text() const { return theText; }
  // Bytes as stored on disk, which for a .gz file are the compressed ones.
  std::uint64_t StoredBytes() const { return theStoredBytes; }
  // Of the text, taken as it was read.
  const ContentHash& Hash() const { return theHash; }

 private:
  std::string theText;
  std::uint64_t theStoredBytes = 0;
  ContentHash theHash;
};

#endif
