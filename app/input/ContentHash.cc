/*
 * Spells a hash as 32 lowercase hex digits, theHigh's sixteen before theLow's, leading zeros kept.
 */
#include "input/ContentHash.hh"

std::string ContentHash::Hex() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(32, '0');
  for (int i = 0; i < 16; ++i) {
    text[15 - i] = kDigits[(theHigh >> (4 * i)) & 0xf];
    text[31 - i] = kDigits[(theLow >> (4 * i)) & 0xf];
  }
  return text;
}
