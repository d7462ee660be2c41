#include "EntryIndex.hh"

#include <cmath>
#include <cstring>
#include <functional>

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
    return Text(slot.pos1 - 1) == text;
  });
}

std::size_t EntryIndex::FindRange(const Key& key) const {
  return theRangeTable.Find(key.hash, [&](const RangeSlot& slot) {
    return slot.low == key.low && slot.high == key.high;
  });
}

void EntryIndex::Append(const ScoreData* entry) {
  const auto pos1 = static_cast<std::uint32_t>(Size() + 1);
  if (entry == nullptr) {
    // Never compared by the nested loop either unless it becomes a
    // candidate, where that loop could not read it.
    theStarts.push_back(theTexts.size());
    theKind.push_back(kNull);
    return;
  }
  const G4String& text = entry->theIndex;
  const Key key = KeyOf(text);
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
  theTextTable.Clear();
  theRangeTable.Clear();
}

void EntryIndex::Sync(const std::vector<ScoreData*>& list) {
  G4bool valid = list.size() >= Size();
  for (std::size_t p = 0; valid && p < Size(); ++p) {
    const ScoreData* entry = list[p];
    valid = entry == nullptr ? theKind[p] == kNull
                             : theKind[p] != kNull &&
                                   std::string_view(entry->theIndex) == Text(p);
  }
  if (!valid) Clear();
  for (std::size_t p = Size(); p < list.size(); ++p) Append(list[p]);
}

std::size_t EntryIndex::FindFirst(const G4String& text,
                                  std::size_t guess) const {
  if (guess < Size() && theKind[guess] == kFirst && Text(guess) == text) {
    return guess;
  }
  const Key key = KeyOf(text);
  const std::uint32_t pos1 = key.isRange
                                 ? theRangeTable[FindRange(key)].pos1
                                 : theTextTable[FindText(key, text)].pos1;
  return pos1 == 0 ? kNone : pos1 - 1;
}
