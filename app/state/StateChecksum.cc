#include "state/StateChecksum.hh"

#include "state/StateFormat.hh"
#include "state/StateLine.hh"

void StateChecksum::Update(std::string_view bytes) {
  if (bytes.empty()) return;
  // A line feed at the very end may yet end the text; one before it
  // starts a line.
  const std::size_t feed = bytes.size() >= 2
                               ? bytes.rfind('\n', bytes.size() - 2)
                               : std::string_view::npos;
  if (feed != std::string_view::npos) {
    theHasher.Update(theLast.data(), theLast.size());
    theHasher.Update(bytes.data(), feed + 1);
    theLast.assign(bytes.substr(feed + 1));
    theLineBefore = true;
  } else if (!theLast.empty() && theLast.back() == '\n') {
    theHasher.Update(theLast.data(), theLast.size());
    theLast.assign(bytes);
    theLineBefore = true;
  } else {
    theLast.append(bytes);
  }
}

std::string StateChecksum::Refusal() const {
  const std::string prefix = std::string(StateFormat::kChecksum) + ' ';
  if (!theLineBefore || theLast.compare(0, prefix.size(), prefix) != 0 ||
      theLast.back() != '\n') {
    return "damaged merge state: its checksum line is missing (truncated?)";
  }
  // The line it would have, written as the writer writes it.
  std::string expected;
  StateLine line(expected);
  const ContentHash checksum = theHasher.Digest();
  StateFormat::Checksum(line, checksum);
  if (theLast != expected) {
    return "damaged merge state: its content does not match its checksum";
  }
  return "";
}
