#include "state/TextFields.hh"

#include <algorithm>
#include <optional>

#include "input/InputError.hh"
#include "state/StateField.hh"
#include "state/StateFormat.hh"
#include "state/StateLine.hh"
#include "system/ContentHasher.hh"

void TextFields::FailAt(std::size_t line, const std::string& message) const {
  throw InputError(theFile, line, message);
}

bool TextFields::NextLine() {
  if (thePosition >= theText.size()) return false;
  std::size_t end = theText.find('\n', thePosition);
  if (end == std::string_view::npos) end = theText.size();
  const std::string_view line = theText.substr(thePosition, end - thePosition);
  thePosition = end + 1;
  ++theLine;
  theWords.clear();
  std::size_t start = 0;
  while (true) {
    const std::size_t blank = line.find(' ', start);
    theWords.push_back(line.substr(start, blank - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return true;
}

void TextFields::Keyword(std::string_view keyword) {
  if (!NextLine()) {
    FailAt(theLine + 1, "the merge state ends early: expected a '" +
                            std::string(keyword) + "' line");
  }
  if (theWords[0] != keyword) Malformed();
  theField = 1;
}

std::int64_t TextFields::ReadInteger(std::int64_t low, std::int64_t high) {
  std::int64_t read = 0;
  if (!StateField::ReadInteger(Field(), read) || read < low || read > high) {
    Malformed();
  }
  return read;
}

long double TextFields::ReadNumber() {
  long double read = 0;
  if (!StateField::ReadNumber(Field(), read)) Malformed();
  return read;
}

const std::string& TextFields::ReadText() {
  if (!StateField::ReadText(Field(), theScratch)) Malformed();
  return theScratch;
}

void TextFields::Hash(ContentHash& value) {
  const std::optional<ContentHash> hash = ContentHash::FromHex(Field());
  if (!hash) Malformed();
  value = *hash;
}

void TextFields::CheckChecksum() {
  // The checksum covers every byte before its own line, the last.
  std::string_view content = theText;
  if (!content.empty() && content.back() == '\n') content.remove_suffix(1);
  const std::size_t lastLine = content.rfind('\n');
  const std::string_view checksumLine = lastLine == std::string_view::npos
                                            ? std::string_view()
                                            : theText.substr(lastLine + 1);
  const std::string prefix = std::string(StateFormat::kChecksum) + ' ';
  if (checksumLine.substr(0, prefix.size()) != prefix ||
      theText.back() != '\n') {
    FailAt(0, "damaged merge state: its checksum line is missing (truncated?)");
  }
  // The line it would have, written as the writer writes it.
  std::string expected;
  StateLine line(expected);
  const ContentHash checksum = ContentHasher::Of(theText.data(), lastLine + 1);
  StateFormat::Checksum(line, checksum);
  if (checksumLine != expected) {
    FailAt(0, "damaged merge state: its content does not match its checksum");
  }
  theText = theText.substr(0, lastLine + 1);
}

std::vector<std::size_t> TextFields::RangeStarts(std::size_t n) const {
  std::vector<std::size_t> starts;
  std::size_t position = thePosition;
  for (std::size_t i = 0; i < n; ++i) {
    if (i % kRange == 0) starts.push_back(position);
    // Past the end, the lines missing are refused by the range that
    // expects the first of them.
    const std::size_t end = theText.find('\n', position);
    position = end == std::string_view::npos ? theText.size() : end + 1;
  }
  starts.push_back(position);
  return starts;
}

void TextFields::RunRanges(
    std::size_t ranges, const std::function<void(std::size_t)>& range) const {
  if (thePool != nullptr) {
    thePool->Run(ranges, range);
  } else {
    for (std::size_t r = 0; r < ranges; ++r) range(r);
  }
}
