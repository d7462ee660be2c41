#include "input/InputError.hh"

#include "system/ShownName.hh"
#include "system/Utf8Length.hh"

namespace {

std::string Where(const std::string& file, std::size_t line) {
  if (line == 0) return ShownName(file);
  return ShownName(file) + ":" + std::to_string(line);
}

}  // namespace

InputError::InputError(const std::string& file, std::size_t line,
                       const std::string& message)
    : std::runtime_error(Where(file, line) + ": " + message),
      theFile(file),
      theLine(line),
      theMessage(message) {}

std::string InputError::Quote(std::string_view text) {
  constexpr std::size_t kMaxShown = 40;
  // Control bytes are escaped first; a byte that is no part of a UTF-8
  // character (binary data) is escaped after, as no backslash is left raw.
  const std::string escaped = EscapedText(text.substr(0, kMaxShown), "'");
  std::string shown;
  for (std::size_t i = 0; i < escaped.size();) {
    const std::size_t length = Utf8Length(escaped, i);
    if (length > 0) {
      shown.append(escaped, i, length);
      i += length;
    } else {
      static const char kHex[] = "0123456789abcdef";
      const auto byte = static_cast<unsigned char>(escaped[i++]);
      shown += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
    }
  }
  return "'" + shown + (text.size() > kMaxShown ? "...'" : "'");
}
