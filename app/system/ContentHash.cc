/*
 * Converts a 128-bit hash to 32 hex digits and back. The reader takes only the form the writer
 * makes, so another length or an uppercase digit gives nothing.
 */
#include "system/ContentHash.hh"

std::string ContentHash::Hex() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(32, '0');
  for (int i = 0; i < 16; ++i) {
    text[15 - i] = kDigits[(theHigh >> (4 * i)) & 0xf];
    text[31 - i] = kDigits[(theLow >> (4 * i)) & 0xf];
  }
  return text;
}

std::optional<ContentHash> ContentHash::FromHex(std::string_view text) {
  if (text.size() != 32) return std::nullopt;
  std::uint64_t halves[2] = {0, 0};
  for (std::size_t i = 0; i < 32; ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    // Each digit pushes the earlier ones up four bits, so digits 0 to 15 fill the high half.
    halves[i / 16] = halves[i / 16] << 4 | static_cast<std::uint64_t>(digit);
  }
  return ContentHash(halves[0], halves[1]);
}
