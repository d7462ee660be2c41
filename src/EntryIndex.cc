#include "EntryIndex.hh"

#include <cstring>
#include <limits>

#include "ScoreData.hh"

namespace {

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

}  // namespace

std::size_t EntryIndex::FindText(const IndexKey& key,
                                 std::uint64_t hash) const {
  return theTextTable.Find(hash, [&](const TextSlot& slot) {
    return SameText(Text(slot.pos1 - 1), key.Text());
  });
}

std::size_t EntryIndex::FindRange(const IndexKey& key,
                                  std::uint64_t hash) const {
  return theRangeTable.Find(hash, [&](const RangeSlot& slot) {
    return slot.low == key.Low() && slot.high == key.High();
  });
}

void EntryIndex::Append(const ScoreData* entry) {
  if (entry == nullptr) {
    AppendKey(nullptr, IndexKey(std::string_view()), 0);
  } else {
    const IndexKey key(entry->theIndex);
    AppendKey(entry, key, key.Hash());
  }
}

void EntryIndex::AppendKey(const ScoreData* entry, const IndexKey& key,
                           std::uint64_t hash) {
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
  theLow.push_back(key.Low());
  theHigh.push_back(key.High());
  theAliases.emplace_back();
  bool first;
  if (key.IsRange()) {
    const std::size_t slot = FindRange(key, hash);
    first = theRangeTable[slot].pos1 == 0;
    if (first) theRangeTable.Insert(slot, {hash, pos1, key.Low(), key.High()});
  } else {
    const std::size_t slot = FindText(key, hash);
    first = theTextTable[slot].pos1 == 0;
    if (first) {
      theTextTable.Insert(slot, {static_cast<std::uint32_t>(hash), pos1});
    }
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
  Extend(list);
  theChecked = Size();
}

void EntryIndex::Begin(const std::vector<ScoreData*>& list) {
  if (list.size() < Size()) Clear();
  Extend(list);
  theChecked = 0;
}

void EntryIndex::Extend(const std::vector<ScoreData*>& list) {
  if (list.size() <= Size()) return;
  const std::size_t size = list.size();
  // Room for the entries later runs add, a few percent each.
  const std::size_t room = size + size / 8;
  theStarts.reserve(room + 1);
  theKind.reserve(room);
  theLow.reserve(room);
  theHigh.reserve(room);
  theAliases.reserve(room);
  // An index made anew is sized for the list at once rather than grown
  // through every power of two; the list's first entry tells which of the
  // two tables its keys likely fill (a block's bins are all of one kind).
  if (Size() == 0 && list.front() != nullptr) {
    if (IndexKey(list.front()->theIndex).IsRange()) {
      theRangeTable.Clear(size);
    } else {
      theTextTable.Clear(size);
    }
  }
  // Each key's slot is asked for a few entries ahead of its insertion, and
  // each entry's text ahead of that.
  constexpr std::size_t kAhead = 8;
  struct Ahead {
    IndexKey key;
    std::uint64_t hash;
  };
  std::vector<Ahead> keys;
  keys.reserve(kAhead);
  const auto keyOf = [&](std::size_t p) {
    if (p + kAhead < size && list[p + kAhead] != nullptr) {
      scoremerge::PrefetchIndex(list[p + kAhead]);
    }
    if (list[p] == nullptr) return Ahead{IndexKey(std::string_view()), 0};
    const IndexKey key(list[p]->theIndex);
    const std::uint64_t hash = key.Hash();
    if (key.IsRange()) {
      theRangeTable.Prefetch(hash);
    } else {
      theTextTable.Prefetch(hash);
    }
    return Ahead{key, hash};
  };
  const std::size_t first = Size();
  for (std::size_t p = first; p < size && p < first + kAhead; ++p) {
    keys.push_back(keyOf(p));
  }
  for (std::size_t p = first; p < size; ++p) {
    Ahead& ahead = keys[(p - first) % kAhead];
    AppendKey(list[p], ahead.key, ahead.hash);
    if (p + kAhead < size) ahead = keyOf(p + kAhead);
  }
}

G4bool EntryIndex::CheckUpTo(std::size_t end,
                             const std::vector<ScoreData*>& list) {
  for (; theChecked < end; ++theChecked) {
    // The merge moves along the list, and the entry checked is the one it
    // adds into next: fetch the entry a few positions ahead.
    if (theChecked + kCheckAhead < list.size()) {
      scoremerge::PrefetchIndex(list[theChecked + kCheckAhead]);
    }
    if (!HoldsAt(theChecked, list)) {
      Rebuild(list);
      return false;
    }
  }
  return true;
}

G4bool EntryIndex::HoldsAt(std::size_t position,
                           const std::vector<ScoreData*>& list) const {
  const ScoreData* entry = list[position];
  return entry == nullptr ? theKind[position] == kNull
                          : theKind[position] != kNull &&
                                SameText(entry->theIndex, Text(position));
}

G4bool EntryIndex::Holds(std::size_t begin, std::size_t end,
                         const std::vector<ScoreData*>& list) const {
  if (end > Size() || Size() != list.size()) return false;
  for (std::size_t p = begin; p < end; ++p) {
    if (p + kCheckAhead < end) scoremerge::PrefetchIndex(list[p + kCheckAhead]);
    if (!HoldsAt(p, list)) return false;
  }
  return true;
}

std::size_t EntryIndex::Find(const IndexKey& key) const {
  const std::uint64_t hash = key.Hash();
  const std::uint32_t pos1 = key.IsRange()
                                 ? theRangeTable[FindRange(key, hash)].pos1
                                 : theTextTable[FindText(key, hash)].pos1;
  return pos1 == 0 ? kNone : pos1 - 1;
}

G4bool EntryIndex::IsAlias(std::size_t position, std::string_view text) const {
  // Without any alias kept (no range seen spelled two ways), nothing to
  // fetch.
  if (theAliasTexts.empty()) return false;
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

std::size_t EntryIndex::AtCursor(const G4String& text, const Cursor& cursor,
                                 std::size_t limit) const {
  const std::size_t guess = cursor.guess;
  if (FirstAt(guess, limit) &&
      (SameText(Text(guess), text) || IsAlias(guess, text))) {
    return guess;
  }
  for (const std::size_t p : {guess + 1, cursor.alternate}) {
    if (FirstAt(p, limit) && SameText(Text(p), text)) return p;
  }
  return kNone;
}

std::size_t EntryIndex::FindFirst(const G4String& text, const Cursor& cursor,
                                  std::size_t candidates,
                                  const std::vector<ScoreData*>& list) {
  const std::size_t atCursor = AtCursor(text, cursor, candidates);
  if (atCursor != kNone) {
    if (CheckUpTo(atCursor + 1, list)) return atCursor;
    return Lookup(IndexKey(text), candidates, list);  // index rebuilt
  }
  const IndexKey key(text);
  // The same range spelled otherwise at the guess. (A text key's bounds
  // are NaN, equal to nothing.)
  const std::size_t guess = cursor.guess;
  if (SameRangeAt(guess, key, candidates) && CheckUpTo(guess + 1, list)) {
    RecordAlias(guess, text);
    return guess;
  }
  return Lookup(key, candidates, list);
}

G4bool EntryIndex::SameRangeAt(std::size_t position, const IndexKey& key,
                               std::size_t limit) const {
  return FirstAt(position, limit) && key.IsRange() &&
         theLow[position] == key.Low() && theHigh[position] == key.High();
}

std::size_t EntryIndex::First(const G4String& text, const Cursor& cursor,
                              G4bool& otherSpelling) const {
  otherSpelling = false;
  const std::size_t atCursor = AtCursor(text, cursor, Size());
  if (atCursor != kNone) return atCursor;
  const IndexKey key(text);
  const std::size_t guess = cursor.guess;
  std::size_t position;
  if (SameRangeAt(guess, key, Size())) {
    position = guess;
  } else {
    position = Find(key);
    if (position == kNone || !key.IsRange()) return position;
  }
  otherSpelling = !SameText(Text(position), text);
  return position;
}

std::size_t EntryIndex::Lookup(const IndexKey& key, std::size_t candidates,
                               const std::vector<ScoreData*>& list) {
  std::size_t position = Find(key);
  // A miss relies on every candidate, a hit on the positions up to it.
  if (!CheckUpTo(position < candidates ? position + 1 : candidates, list)) {
    position = Find(key);
  }
  if (position >= candidates) return kNone;
  if (key.IsRange()) RecordAlias(position, key.Text());
  return position;
}
