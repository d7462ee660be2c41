#include "input/InputError.hh"

#include <cstdio>

namespace {

std::string Where(const std::string& file, std::size_t line) {
  if (line == 0) return file;
  return file + ":" + std::to_string(line);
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
  std::string quoted = "'";
  for (std::size_t i = 0; i < text.size() && i < kMaxShown; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f || c == '\'' || c == '\\') {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      quoted += escaped;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  if (text.size() > kMaxShown) quoted += "...";
  quoted += "'";
  return quoted;
}
