// How a merge state file begins, so that the reader can tell one from a
// run's score file by its first line, whatever its name or compression.
// What follows the tag (the format's version, then the content) is read by
// the state's own reader.
#ifndef StateSignature_hh
#define StateSignature_hh

#include <string_view>

namespace StateSignature {

// The first word of a merge state's first line.
constexpr std::string_view kTag = "scoremerge-state";

// Whether a file's text is a merge state: its first line is the tag, a
// blank and anything after it.
inline bool Marks(std::string_view text) {
  return text.size() > kTag.size() && text.substr(0, kTag.size()) == kTag &&
         text[kTag.size()] == ' ';
}

}  // namespace StateSignature

#endif
