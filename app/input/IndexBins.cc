#include "input/IndexBins.hh"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "input/ScoreFileLine.hh"

namespace {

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
    // Room for the block's bins at once, as they are usually numbered from
    // 0 or 1: the table then grows once a file, not once per doubling.
    theWholeLines.resize(
        std::max({value + 1, 2 * theWholeLines.size(), theExpected + 2}), 0);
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

bool IndexBins::TakeWholes(const std::uint32_t* values, std::size_t count,
                           std::size_t firstLine) {
  if (count == 0) return true;
  // Above every whole number of the block so far (theWholeHigh is 0 while
  // there is none), so none of them can repeat one.
  const std::size_t first = values[0];
  const std::size_t last = values[count - 1];
  if (first < theWholeHigh || firstLine + count - 1 > UINT32_MAX) return false;
  if (last >= theWholeLines.size()) {
    theWholeLines.resize(
        std::max({last + 1, 2 * theWholeLines.size(), theExpected + 2}), 0);
  }
  if (theWholeLow == theWholeHigh) theWholeLow = first;
  theWholeHigh = last + 1;
  std::uint32_t* lines = theWholeLines.data();
  const auto line = static_cast<std::uint32_t>(firstLine);
  for (std::size_t i = 0; i < count; ++i) {
    lines[values[i]] = line + static_cast<std::uint32_t>(i);
  }
  return true;
}

bool IndexBins::TakeRanges(std::vector<char>& texts, const Range* ranges,
                           std::size_t count, std::size_t firstLine) {
  if (count == 0) return true;
  const Range& first = ranges[0];
  if (!theAscending || theSeen.size() + count >= kMaxBins ||
      (theHasLastRange &&
       !(first.low > theLastLow ||
         (first.low == theLastLow && first.high > theLastHigh)))) {
    return false;
  }
  if (theSeen.capacity() < theSeen.size() + count) {
    theSeen.reserve(
        std::max({theSeen.size() + count, 2 * theSeen.size(), theExpected}));
  }
  // The texts stay where they are when the list of them grows.
  const char* kept = theTexts.emplace_back(std::move(texts)).data();
  for (std::size_t i = 0; i < count; ++i) {
    const Range& range = ranges[i];
    theSeen.push_back(
        {IndexKey::OfRange(std::string_view(kept + range.offset, range.size),
                           range.low, range.high),
         firstLine + i});
  }
  theHasLastRange = true;
  theLastLow = ranges[count - 1].low;
  theLastHigh = ranges[count - 1].high;
  return true;
}

IndexBins::Key IndexBins::ParsedKey(std::string_view text) {
  Key key;
  key.text = text;
  // A range of two bounds of the usual shape is read here, at the cost of
  // reading its two numbers; any other text as the library's key reads it.
  const std::size_t dash = IndexKey::FindRangeSeparator(text);
  G4double low = 0;
  G4double high = 0;
  const char* end = nullptr;
  if (dash != std::string_view::npos && dash > 0 && dash + 1 < text.size() &&
      ScoreFileLine::ReadPlain(text.data(), text.data() + dash, &end, low) &&
      end == text.data() + dash &&
      ScoreFileLine::ReadPlain(text.data() + dash + 1,
                               text.data() + text.size(), &end, high) &&
      end == text.data() + text.size()) {
    // -0 is 0, as the key has it.
    key.low = low == 0 ? 0. : low;
    key.high = high == 0 ? 0. : high;
    key.hash = static_cast<std::uint32_t>(
        IndexKey::OfRange(text, key.low, key.high).Hash() >> 32);
    return key;
  }
  const IndexKey parsed(text);
  key.low = parsed.Low();
  key.high = parsed.High();
  key.hash = static_cast<std::uint32_t>(parsed.Hash() >> 32);
  return key;
}

IndexBins::Key IndexBins::KeyOf(std::string_view text) {
  const long whole = WholeNumber(text);
  if (whole < 0) return ParsedKey(text);
  Key key;
  key.text = text;
  key.whole = static_cast<std::int32_t>(whole);
  return key;
}

std::string_view IndexBins::Keep(std::string_view text) {
  if (theChunks.empty() || theChunkUsed + text.size() > theChunkSize) {
    // A new last chunk, larger than usual for a text longer than a chunk.
    theChunkSize = std::max(kChunkBytes, text.size());
    theChunks.emplace_back(new char[theChunkSize]);
    theChunkUsed = 0;
  }
  char* at = theChunks.back().get() + theChunkUsed;
  std::memcpy(at, text.data(), text.size());
  theChunkUsed += text.size();
  return std::string_view(at, text.size());
}

void IndexBins::MakeTable() {
  theSeen.reserve(theExpected);
  theTable.Clear(std::max(theExpected, theSeen.size()));
  theTableReady = true;
}

void IndexBins::SpillRanges() {
  if (!theTableReady) MakeTable();
  for (std::size_t i = 0; i < theSeen.size(); ++i) {
    if (!theSeen[i].key.IsRange()) continue;
    const auto hash = static_cast<std::uint32_t>(theSeen[i].key.Hash() >> 32);
    // Every bin kept is a bin of its own: only its empty slot is wanted.
    const std::size_t slot =
        theTable.Find(hash, [](const Slot&) { return false; });
    theTable.Insert(slot, {hash, static_cast<std::uint32_t>(i + 1)});
  }
  theAscending = false;
}

const IndexBins::Seen* IndexBins::FirstOf(const Key& given, std::size_t line) {
  if (given.whole >= 0 && line <= UINT32_MAX) {
    return FirstOfWhole(static_cast<std::size_t>(given.whole), given.text,
                        line);
  }
  if (theSeen.size() >= kMaxBins) {
    throw std::length_error("more than 2^32 index lines in one block");
  }
  // A whole number past the lines the table of whole numbers takes has no
  // key yet.
  const Key key = given.whole >= 0 ? ParsedKey(given.text) : given;
  // Ranges listed in ascending order, as a spectrum's are, cannot repeat
  // one another: each is kept without a look into the table, whose random
  // reads would miss the cache on every line of a large block. The first
  // range out of order puts them all into the table.
  if (theAscending && key.IsRange()) {
    if (!theHasLastRange || key.low > theLastLow ||
        (key.low == theLastLow && key.high > theLastHigh)) {
      theHasLastRange = true;
      theLastLow = key.low;
      theLastHigh = key.high;
      theSeen.push_back(
          {IndexKey::OfRange(Keep(key.text), key.low, key.high), line});
      return nullptr;
    }
    SpillRanges();
  }
  // The first bin of the block that needs the table: it is made now, which
  // blocks of whole numbers and of ascending ranges never need.
  if (!theTableReady) MakeTable();
  const IndexKey indexKey = key.Of();
  const std::size_t slot = theTable.Find(key.hash, [&](const Slot& s) {
    return theSeen[s.pos1 - 1].key == indexKey;
  });
  if (theTable[slot].pos1 != 0) return &theSeen[theTable[slot].pos1 - 1];
  theSeen.push_back({indexKey.Viewing(Keep(key.text)), line});
  theTable.Insert(slot, {key.hash, static_cast<std::uint32_t>(theSeen.size())});
  return nullptr;
}

void IndexBins::Clear(G4double expected) {
  // Room for the block's index lines from the start, within reason for a
  // count that a bad file may overstate.
  theExpected = static_cast<std::size_t>(std::min(expected, 1e6));
  theSeen.clear();
  // The last chunk is kept for the next block, unless it is a large one.
  if (!theChunks.empty() && theChunkSize == kChunkBytes) {
    theChunks.erase(theChunks.begin(), theChunks.end() - 1);
  } else {
    theChunks.clear();
  }
  theChunkUsed = 0;
  theTexts.clear();
  theTableReady = false;
  theAscending = true;
  theHasLastRange = false;
  std::fill(theWholeLines.begin() + theWholeLow,
            theWholeLines.begin() + theWholeHigh, 0);
  theWholeLow = theWholeHigh = 0;
}
