/*
 * Turns texts, long doubles and 64-bit integers into words of a line and parses such words back.
 * The Append functions add to the end of the caller's string and put no blank between fields,
 * which is left to the caller. The Read functions take one word already cut out of its line and
 * return false unless all of it parses; what they leave in the output argument after a false is
 * not to be used. Numbers have two routes: where long double is the x87 format, finite values and
 * NaNs go through their bits, and the rest goes through the C library. The functions share no
 * changing state, so calls may come in any order.
 */
#include "state/StateField.hh"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Takes an unsigned byte so that those from 0x80 up, as in UTF-8 names, compare as large and pass
// unescaped; as a negative char they would count as below the blank.
bool Escaped(unsigned char byte) {
  return byte <= ' ' || byte == 0x7f || byte == '%';
}

// Lower case only, as kHexDigits and to_chars write it: "%2F" is refused where "%2f" would be a
// digit pair.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool ReadHex(std::string_view digits, std::uint64_t& value) {
  // Sixteen digits fill the 64 bits exactly, so the shifts below cannot push a digit out.
  if (digits.empty() || digits.size() > 16) return false;
  value = 0;
  for (char c : digits) {
    const int digit = HexValue(c);
    if (digit < 0) return false;
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  return true;
}

void AppendHex(std::string& out, std::uint64_t value) {
  // At most 16 digits are written, with no terminating zero, so the length comes from result.ptr.
  char buffer[17];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
  out.append(buffer, result.ptr);
}

// The x87 extended format: a 64-bit significand with its leading bit
// explicit, then 15 exponent bits and the sign, in the low ten bytes.
constexpr bool kX87 = std::numeric_limits<long double>::digits == 64 &&
                      std::numeric_limits<long double>::max_exponent == 16384;

}  // namespace

namespace StateField {

void AppendText(std::string& out, std::string_view text) {
  // An empty word would vanish between two blanks and shift the fields after it. The lone "%"
  // cannot be mistaken for a text of one percent sign, which becomes "%25".
  if (text.empty()) {
    out += '%';
    return;
  }
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (Escaped(byte)) {
      out += '%';
      // High half first: a blank, 0x20, gives '2' then '0', so "a b" becomes "a%20b".
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 15];
    } else {
      out += c;
    }
  }
}

bool ReadText(std::string_view word, std::string& text) {
  text.clear();
  if (word == "%") return true;
  if (word.empty()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(word[i]);
    if (byte != '%') {
      if (Escaped(byte)) return false;
      text += word[i];
      continue;
    }
    // Both digits must lie within the word: in "a%2", i is 1 and i + 2 is 3, the word's size, so
    // it is refused.
    if (i + 2 >= word.size()) return false;
    const int high = HexValue(word[i + 1]);
    const int low = HexValue(word[i + 2]);
    if (high < 0 || low < 0) return false;
    const unsigned char decoded = static_cast<unsigned char>(high << 4 | low);
    // Only what AppendText escapes, so that each text has one spelling.
    if (!Escaped(decoded)) return false;
    text += static_cast<char>(decoded);
    i += 2;
  }
  return true;
}

void AppendNumber(std::string& out, long double value) {
  if (std::isnan(value)) {
    if constexpr (kX87) {
      // Only the low ten bytes hold the value; the rest of the long double is padding and is not
      // written.
      unsigned char bytes[sizeof(long double)] = {};
      std::memcpy(bytes, &value, sizeof value);
      std::uint64_t significand;
      std::memcpy(&significand, bytes, 8);
      const std::uint64_t top = bytes[8] | std::uint64_t(bytes[9]) << 8;
      out += "nan:";
      AppendHex(out, top);
      out += ':';
      AppendHex(out, significand);
    } else {
      out += std::signbit(value) ? "-nan" : "nan";
    }
    return;
  }
  if constexpr (kX87) {
    // Infinity has no finite significand and exponent to spell, so it falls through to snprintf,
    // which gives inf or -inf.
    if (!std::isinf(value)) {
      // The significand as a whole number and its power of two, from the
      // bits: a valid hexadecimal floating-point text (0x8p-3 is 1), made
      // without printf, which is slow for millions of entries.
      std::uint64_t significand;
      std::memcpy(&significand, &value, 8);
      unsigned char top[2];
      std::memcpy(top, reinterpret_cast<const unsigned char*>(&value) + 8, 2);
      const int biased = (top[0] | (top[1] & 0x7f) << 8);
      // A subnormal's exponent is that of the smallest normal.
      int exponent = (biased == 0 ? 1 : biased) - 16383 - 63;
      // Zero would otherwise carry the subnormal exponent, -16445; it is written 0x0p+0, or
      // -0x0p+0 since the sign is taken from the bits.
      if (significand == 0) exponent = 0;
      // Drops trailing zero hex digits, each worth a factor of 16 that moves to the exponent. For
      // 1 the significand is 8 followed by 15 zeros and the exponent -63; 15 rounds leave 8 and
      // -3. Without the test for zero the loop would not end.
      while (significand != 0 && (significand & 15) == 0) {
        significand >>= 4;
        exponent += 4;
      }
      if (top[1] & 0x80) out += '-';
      out += "0x";
      AppendHex(out, significand);
      out += 'p';
      if (exponent >= 0) out += '+';
      char digits[8];
      const auto result =
          std::to_chars(digits, digits + sizeof digits, exponent);
      out.append(digits, result.ptr);
      return;
    }
  }
  char buffer[64];
  const int length = std::snprintf(buffer, sizeof buffer, "%La", value);
  out.append(buffer, static_cast<std::size_t>(length));
}

}  // namespace StateField

namespace {

// Reads what AppendNumber writes for a finite value on x87, sign, 0x, up
// to 16 hex digits, p and a decimal exponent; false for anything else.
bool ReadFastHex(std::string_view word, long double& value) {
  // A false here is not final: ReadNumber then tries strtold on the same word, and value is still
  // untouched.
  std::size_t i = 0;
  const bool negative = !word.empty() && word[0] == '-';
  if (negative) i = 1;
  if (word.substr(i, 2) != "0x") return false;
  i += 2;
  const std::size_t p = word.find('p', i);
  std::uint64_t significand;
  if (p == std::string_view::npos ||
      !ReadHex(word.substr(i, p - i), significand)) {
    return false;
  }
  std::string_view exponentText = word.substr(p + 1);
  // from_chars takes a minus sign but no plus, which AppendNumber writes before exponents from 0
  // up.
  if (!exponentText.empty() && exponentText[0] == '+') {
    exponentText.remove_prefix(1);
  }
  int exponent = 0;
  const char* end = exponentText.data() + exponentText.size();
  const auto result = std::from_chars(exponentText.data(), end, exponent);
  if (exponentText.empty() || result.ec != std::errc() || result.ptr != end) {
    return false;
  }
  // Exact: the significand fits the 64 bits of the format, and the value
  // written was one of its values.
  value = std::ldexp(static_cast<long double>(significand), exponent);
  // Negated last, as the significand is unsigned; this also brings back -0, which a comparison
  // with zero could not tell from 0.
  if (negative) value = -value;
  return true;
}

}  // namespace

namespace StateField {

bool ReadNumber(std::string_view word, long double& value) {
  if (word.substr(0, 4) == "nan:") {
    if constexpr (kX87) {
      const std::string_view rest = word.substr(4);
      const std::size_t colon = rest.find(':');
      std::uint64_t top;
      std::uint64_t significand;
      if (colon == std::string_view::npos ||
          !ReadHex(rest.substr(0, colon), top) || top > 0xffff ||
          !ReadHex(rest.substr(colon + 1), significand)) {
        return false;
      }
      unsigned char bytes[sizeof(long double)] = {};
      std::memcpy(bytes, &significand, 8);
      bytes[8] = static_cast<unsigned char>(top & 0xff);
      bytes[9] = static_cast<unsigned char>(top >> 8);
      std::memcpy(&value, bytes, sizeof value);
      // Refuses bits that spell an ordinary value: nan:3fff:8000000000000000 would be 1.
      return std::isnan(value);
    } else {
      return false;
    }
  }
  // The spelling AppendNumber uses where the format is not x87; it carries the sign but no
  // payload.
  if (word == "nan" || word == "-nan") {
    value = word[0] == '-' ? -std::numeric_limits<long double>::quiet_NaN()
                           : std::numeric_limits<long double>::quiet_NaN();
    return true;
  }
  if constexpr (kX87) {
    if (ReadFastHex(word, value)) return true;
  }
  // strtold needs a terminating zero, which a string_view does not promise, so the word is copied;
  // 63 characters and the zero fill the buffer.
  if (word.empty() || word.size() >= 64) return false;
  char buffer[64];
  std::memcpy(buffer, word.data(), word.size());
  buffer[word.size()] = '\0';
  char* end = nullptr;
  value = std::strtold(buffer, &end);
  // strtold stops at the first character it cannot use, so anything left over refuses the word.
  return end == buffer + word.size();
}

void AppendInteger(std::string& out, std::int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

bool ReadInteger(std::string_view word, std::int64_t& value) {
  const char* end = word.data() + word.size();
  const auto result = std::from_chars(word.data(), end, value);
  // from_chars reports a number past 64 bits in ec, and stops early at a stray character: "12x"
  // leaves ptr at the x and is refused.
  return !word.empty() && result.ec == std::errc() && result.ptr == end;
}

}  // namespace StateField
