#include "EntryIndex.hh"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "KvGenUtils.hh"
#include "ScoreData.hh"

namespace scoremerge {

std::size_t FindRangeSeparator(const G4String& index) {
  for (std::size_t pos = 1; pos < index.size(); ++pos) {
    if (index[pos] == '-' && index[pos - 1] != 'E' && index[pos - 1] != 'e') {
      return pos;
    }
  }
  return G4String::npos;
}

}  // namespace scoremerge

namespace {

// The finaliser of splitmix64: every input bit moves every output bit.
std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// The first and the last Word of two texts of n bytes, n at least the
// Word's size (they overlap below twice that), are the same.
template <typename Word>
G4bool SameEnds(const char* p, const char* q, std::size_t n) {
  Word x0, y0, x1, y1;
  std::memcpy(&x0, p, sizeof(Word));
  std::memcpy(&y0, q, sizeof(Word));
  std::memcpy(&x1, p + n - sizeof(Word), sizeof(Word));
  std::memcpy(&y1, q + n - sizeof(Word), sizeof(Word));
  return ((x0 ^ y0) | (x1 ^ y1)) == 0;
}

// Two texts are the same: what std::string_view's == does, kept inline and
// word-wise for the short texts of bin indices.
G4bool SameText(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n > 16) return std::memcmp(a.data(), b.data(), n) == 0;
  if (n >= 8) return SameEnds<std::uint64_t>(a.data(), b.data(), n);
  if (n >= 4) return SameEnds<std::uint32_t>(a.data(), b.data(), n);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

constexpr std::size_t kCheckAhead = 16;

std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

EntryIndex::Key EntryIndex::KeyOf(const G4String& text) {
  Key key;
  // The same tests, on the same parts, as ScoreData::operator==.
  const std::size_t separator = scoremerge::FindRangeSeparator(text);
  if (separator != G4String::npos) {
    const G4String low = text.substr(0, separator);
    const G4String high = text.substr(separator + 1);
    if (KvGenUtils::IsNumber(low) && KvGenUtils::IsNumber(high)) {
      const double lowValue = KvGenUtils::GetValue(low);
      const double highValue = KvGenUtils::GetValue(high);
      // A NaN bound equals no value, so such a range matches by text only.
      if (!std::isnan(lowValue) && !std::isnan(highValue)) {
        key.isRange = true;
        // -0 equals 0: one key for both.
        key.low = lowValue == 0 ? 0. : lowValue;
        key.high = highValue == 0 ? 0. : highValue;
        key.hash = Mix(Bits(key.low) ^ Mix(Bits(key.high)));
        return key;
      }
    }
  }
  key.hash = std::hash<std::string_view>()(text);
  return key;
}

std::size_t EntryIndex::FindText(const Key& key, std::string_view text) const {
  return theTextTable.Find(key.hash, [&](const TextSlot& slot) {
    return SameText(Text(slot.pos1 - 1), text);
  });
}

std::size_t EntryIndex::FindRange(const Key& key) const {
  return theRangeTable.Find(key.hash, [&](const RangeSlot& slot) {
    return slot.low == key.low && slot.high == key.high;
  });
}

void EntryIndex::Append(const ScoreData* entry) {
  const auto pos1 = static_cast<std::uint32_t>(Size() + 1);
  constexpr double kNoRange = std::numeric_limits<double>::quiet_NaN();
  if (entry == nullptr) {
    // Never compared by the nested loop either unless it becomes a
    // candidate, where that loop could not read it.
    theStarts.push_back(theTexts.size());
    theKind.push_back(kNull);
    theLow.push_back(kNoRange);
    theHigh.push_back(kNoRange);
    theAliases.emplace_back();
    return;
  }
  const G4String& text = entry->theIndex;
  const Key key = KeyOf(text);
  theLow.push_back(key.isRange ? key.low : kNoRange);
  theHigh.push_back(key.isRange ? key.high : kNoRange);
  theAliases.emplace_back();
  bool first;
  if (key.isRange) {
    const std::size_t slot = FindRange(key);
    first = theRangeTable[slot].pos1 == 0;
    if (first) theRangeTable.Insert(slot, {key.hash, pos1, key.low, key.high});
  } else {
    const std::size_t slot = FindText(key, text);
    first = theTextTable[slot].pos1 == 0;
    if (first) theTextTable.Insert(slot, {key.hash, pos1});
  }
  theTexts.append(text);
  theStarts.push_back(theTexts.size());
  theKind.push_back(first ? kFirst : kLater);
}

void EntryIndex::Clear() {
  theTexts.clear();
  theStarts.assign(1, 0);
  theKind.clear();
  theLow.clear();
  theHigh.clear();
  theAliases.clear();
  theAliasTexts.clear();
  theTextTable.Clear();
  theRangeTable.Clear();
}

void EntryIndex::Rebuild(const std::vector<ScoreData*>& list) {
  Clear();
  for (const ScoreData* entry : list) Append(entry);
  theChecked = Size();
}

void EntryIndex::Begin(const std::vector<ScoreData*>& list) {
  if (list.size() < Size()) Clear();
  for (std::size_t p = Size(); p < list.size(); ++p) Append(list[p]);
  theChecked = 0;
}

G4bool EntryIndex::CheckUpTo(std::size_t end,
                             const std::vector<ScoreData*>& list) {
  for (; theChecked < end; ++theChecked) {
    // The merge moves along the list, and the entry checked is the one it
    // adds into next: fetch the entry a few positions ahead.
    if (theChecked + kCheckAhead < list.size()) {
      scoremerge::PrefetchEntry(list[theChecked + kCheckAhead]);
    }
    const ScoreData* entry = list[theChecked];
    const G4bool same = entry == nullptr
                            ? theKind[theChecked] == kNull
                            : theKind[theChecked] != kNull &&
                                  SameText(entry->theIndex, Text(theChecked));
    if (!same) {
      Rebuild(list);
      return false;
    }
  }
  return true;
}

std::size_t EntryIndex::Find(const Key& key, std::string_view text) const {
  const std::uint32_t pos1 = key.isRange
                                 ? theRangeTable[FindRange(key)].pos1
                                 : theTextTable[FindText(key, text)].pos1;
  return pos1 == 0 ? kNone : pos1 - 1;
}

G4bool EntryIndex::IsAlias(std::size_t position, std::string_view text) const {
  const Alias& alias = theAliases[position];
  return alias.size != kNoAlias &&
         SameText(
             std::string_view(theAliasTexts).substr(alias.start, alias.size),
             text);
}

void EntryIndex::RecordAlias(std::size_t position, std::string_view text) {
  Alias& alias = theAliases[position];
  if (alias.size != kNoAlias || text.size() >= kNoAlias ||
      theAliasTexts.size() + text.size() >= kNoAlias) {
    return;
  }
  alias.start = static_cast<std::uint32_t>(theAliasTexts.size());
  alias.size = static_cast<std::uint32_t>(text.size());
  theAliasTexts.append(text);
}

std::size_t EntryIndex::FindFirst(const G4String& text, std::size_t guess,
                                  std::size_t candidates,
                                  const std::vector<ScoreData*>& list) {
  const G4bool firstAtGuess = guess < candidates && theKind[guess] == kFirst;
  if (firstAtGuess && (SameText(Text(guess), text) || IsAlias(guess, text))) {
    if (CheckUpTo(guess + 1, list)) return guess;
    return Lookup(KeyOf(text), text, candidates, list);  // index rebuilt
  }
  const Key key = KeyOf(text);
  // The same range spelled otherwise at the guess. (A text key's bounds
  // are NaN, equal to nothing.)
  if (firstAtGuess && key.isRange && theLow[guess] == key.low &&
      theHigh[guess] == key.high && CheckUpTo(guess + 1, list)) {
    RecordAlias(guess, text);
    return guess;
  }
  return Lookup(key, text, candidates, list);
}

std::size_t EntryIndex::Lookup(const Key& key, std::string_view text,
                               std::size_t candidates,
                               const std::vector<ScoreData*>& list) {
  std::size_t position = Find(key, text);
  // A miss relies on every candidate, a hit on the positions up to it.
  if (!CheckUpTo(position < candidates ? position + 1 : candidates, list)) {
    position = Find(key, text);
  }
  if (position >= candidates) return kNone;
  if (key.isRange) RecordAlias(position, text);
  return position;
}
