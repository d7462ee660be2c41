// Compresses test texts with the formats the reader recognises, through
// the formats' own libraries, as their command-line tools would write them.
#ifndef Compression_hh
#define Compression_hh

#include <string>

enum class Compression { kGzip, kXz, kZstd, kBzip2 };

// One member (stream, frame) holding the whole text.
std::string Compress(Compression format, const std::string& text);

// The format's usual file name suffix, as ".gz".
const char* SuffixOf(Compression format);

#endif
