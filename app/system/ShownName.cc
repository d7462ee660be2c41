/*
 * Rewrites the bytes that would break a one-line message as hex escapes and leaves the others,
 * including UTF-8 bytes from 0x80 up, as they are.
 */
#include "system/ShownName.hh"

#include <algorithm>

namespace {

bool NeedsEscape(unsigned char c, std::string_view alsoEscaped) {
  // Without escaping the backslash, a name holding the four characters \x0a would look like one
  // holding a line end.
  return c < 0x20 || c == 0x7f || c == '\\' ||
         alsoEscaped.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string EscapedText(std::string_view text, std::string_view alsoEscaped) {
  static const char kHex[] = "0123456789abcdef";
  // Most names hold nothing to escape: copied whole, not byte by byte.
  if (std::none_of(text.begin(), text.end(), [&](char byte) {
        return NeedsEscape(static_cast<unsigned char>(byte), alsoEscaped);
      })) {
    return std::string(text);
  }
  std::string shown;
  shown.reserve(text.size());
  for (const char byte : text) {
    // The shift below needs the unsigned value, since a negative char would index before kHex.
    const unsigned char c = static_cast<unsigned char>(byte);
    if (NeedsEscape(c, alsoEscaped)) {
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 0xf];
    } else {
      shown += byte;
    }
  }
  return shown;
}

std::string ShownName(std::string_view name) { return EscapedText(name); }
