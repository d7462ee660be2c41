#include "input/IndexBins.hh"

#include <algorithm>
#include <stdexcept>

namespace {

// Places in theSeen are kept in 32 bits, plus one.
constexpr std::size_t kMaxBins = 0xfffffffeu;

// The value of a text of at most six digits without a leading zero, or
// -1 (a million bins is a 100 x 100 x 100 grid). Such a text is no range, so
// its bin is the text itself, and two of them are the same bin exactly when
// their values are equal.
long WholeNumber(std::string_view text) {
  if (text.empty() || text.size() > 6 || (text[0] == '0' && text.size() > 1)) {
    return -1;
  }
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

const IndexBins::Seen* IndexBins::FirstOfWhole(std::size_t value,
                                               std::string_view text,
                                               std::size_t line) {
  if (value >= theWholeLines.size()) {
    theWholeLines.resize(std::max(value + 1, 2 * theWholeLines.size()), 0);
  }
  if (theWholeLow == theWholeHigh) theWholeLow = theWholeHigh = value;
  theWholeLow = std::min(theWholeLow, value);
  theWholeHigh = std::max(theWholeHigh, value + 1);
  if (theWholeLines[value] != 0) {
    // The first text of this bin is this very text: the spelling is unique.
    theWholeSeen = {IndexKey(text), theWholeLines[value]};
    return &theWholeSeen;
  }
  theWholeLines[value] = static_cast<std::uint32_t>(line);
  return nullptr;
}

const IndexBins::Seen* IndexBins::FirstOf(std::string_view text,
                                          std::size_t line) {
  const long whole = line <= UINT32_MAX ? WholeNumber(text) : -1;
  if (whole >= 0)
    return FirstOfWhole(static_cast<std::size_t>(whole), text, line);
  if (!theTableReady) {
    // The first bin of the block that is not a whole number: the table is
    // made for the block now, which blocks of whole numbers never need.
    theSeen.reserve(theExpected);
    theTable.Clear(theExpected);
    theTableReady = true;
  }
  // Kept from the start: a bin seen before makes the file refused, so the
  // copy is almost always needed.
  const IndexKey key(theTexts.emplace_back(text));
  const auto hash = static_cast<std::uint32_t>(key.Hash() >> 32);
  const std::size_t slot = theTable.Find(
      hash, [&](const Slot& s) { return theSeen[s.pos1 - 1].key == key; });
  if (theTable[slot].pos1 != 0) return &theSeen[theTable[slot].pos1 - 1];
  if (theSeen.size() >= kMaxBins) {
    throw std::length_error("more than 2^32 index lines in one block");
  }
  theSeen.push_back({key, line});
  theTable.Insert(slot, {hash, static_cast<std::uint32_t>(theSeen.size())});
  return nullptr;
}

void IndexBins::Clear(G4double expected) {
  // Room for the block's index lines from the start, within reason for a
  // count that a bad file may overstate.
  theExpected = static_cast<std::size_t>(std::min(expected, 1e6));
  theSeen.clear();
  theTexts.clear();
  theTableReady = false;
  std::fill(theWholeLines.begin() + theWholeLow,
            theWholeLines.begin() + theWholeHigh, 0);
  theWholeLow = theWholeHigh = 0;
}
