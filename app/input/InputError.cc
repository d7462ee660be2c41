#include "input/InputError.hh"

#include "system/ShownName.hh"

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
  return "'" + EscapedText(text.substr(0, kMaxShown), "'") +
         (text.size() > kMaxShown ? "...'" : "'");
}
