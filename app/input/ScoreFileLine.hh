// The rules for one line of a run's score file, the same for every reader
// of one: the parser (ScoreFileParser), the scan that reads a large file on
// many threads (ScoreFileScan) and the file's reader (InputFile).
//
// A line is what comes before an end of line (LF), without a CR just
// before the LF, and it may be kMaxLine bytes long at most. Its words are
// separated by blanks or tabs. No line holds a control character: a byte
// below 0x20 other than the tab, or DEL (0x80 and up are UTF-8, never
// control characters). A number is a word that strtod reads whole
// (ScoreNumber), inf and nan included. An entry line is one of
//
//   index: INDEX = VALUE +-(REL) ERROR
//   SUM ALL = VALUE +- ERROR
//
// six words each, the fixed ones in place and both numbers read whole.
//
// What is hot in the scan is inline here, so that sharing it costs the
// scan nothing.
#ifndef ScoreFileLine_hh
#define ScoreFileLine_hh

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "ScoreNumber.hh"
#include "globals.hh"

class ScoreFileLine {
 public:
  // The longest line read: no line of a score file comes near it, and a
  // file without ends of line (binary data, a stream of zeros) is refused
  // after this much instead of being held whole.
  static constexpr std::size_t kMaxLine = 1 << 20;
  // Whether a line of this many bytes, without its end of line, is refused
  // for its length ("longer than kMaxLine bytes").
  static constexpr bool TooLong(std::size_t size) { return size > kMaxLine; }

  // The line without the CR of a CR LF.
  static std::string_view WithoutCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

  // What separates words, and what no line may hold.
  static bool IsBlank(char c) { return c == ' ' || c == '\t'; }
  static bool IsControl(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7f;
  }
  // The first control character of the text, or nullptr.
  static const char* FirstControl(std::string_view text);

  // Hands take each word of the text in order while it returns true; false
  // when take refused one.
  template <typename Take>
  static bool ForEachWord(std::string_view text, Take&& take);
  // The words of the text, into a list reused from line to line.
  static void Split(std::string_view text,
                    std::vector<std::string_view>& words);
  // The text from its first word on.
  static std::string_view TrimLeft(std::string_view text);

  // Reads a word as a number: the whole word is the number.
  static bool ReadWhole(std::string_view word, G4double& value);
  // Reads the number at the start of [first, last) as ScoreNumber does,
  // setting stop one past it (first if there is none): a plain decimal of
  // at most 2^53 in its digits and a power of ten of at most 22 either way
  // followed by a blank or the end (nearly every number of a score file)
  // here, anything else by ScoreNumber.
  static G4double ReadNumber(const char* first, const char* last,
                             const char** stop);
  // The first of those numbers alone: true when the text starts with one,
  // which is then also a plain decimal number as the library's index
  // ranges take one (KvGenUtils::IsNumber, to its end or a blank), and its
  // value, correctly rounded.
  static bool ReadPlain(const char* first, const char* last, const char** stop,
                        G4double& value);

  // What the first words of a line make it: an index line, a SUM ALL line
  // or neither.
  enum class Entry : unsigned char { kNone, kIndex, kSumAll };
  static Entry EntryOf(const std::string_view* words, std::size_t count);
  // Whether a line of that kind has the entry line's shape: six words, the
  // fixed ones in place (its numbers not yet read).
  static bool Shaped(Entry kind, const std::string_view* words,
                     std::size_t count);

  // A line read whole as an entry line: its kind, the index word (SUM ALL's
  // second word) and the two numbers; kNone for every other line.
  struct EntryWords {
    Entry kind = Entry::kNone;
    std::string_view index;
    G4double value = 0;
    G4double word5 = 0;  // the relative error, or SUM ALL's absolute error
  };
  // The line without its CR and within the length. The same as splitting
  // it (Split) and taking the words with EntryOf, Shaped and ReadWhole.
  static EntryWords ReadEntry(std::string_view line);

 private:
  static constexpr std::size_t kEntryWords = 6;
};

inline const char* ScoreFileLine::FirstControl(std::string_view text) {
  // Eight bytes at a time: a byte below 0x20 (a tab too, which is then
  // looked at again one by one) or one of 0x7f marks the eight.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  std::size_t pos = 0;
  bool suspect = false;
  for (; pos + 8 <= text.size() && !suspect; pos += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + pos, sizeof word);
    const std::uint64_t below = (word - 0x20 * kOnes) & ~word & kHigh;
    const std::uint64_t del = word ^ (0x7f * kOnes);
    suspect = (below | ((del - kOnes) & ~del & kHigh)) != 0;
  }
  if (suspect) pos -= 8;
  for (; pos < text.size(); ++pos) {
    if (IsControl(text[pos])) return text.data() + pos;
  }
  return nullptr;
}

template <typename Take>
bool ScoreFileLine::ForEachWord(std::string_view text, Take&& take) {
  const std::size_t size = text.size();
  std::size_t pos = 0;
  for (;;) {
    while (pos < size && IsBlank(text[pos])) ++pos;
    if (pos == size) return true;
    const std::size_t start = pos;
    while (pos < size && !IsBlank(text[pos])) ++pos;
    if (!take(text.substr(start, pos - start))) return false;
  }
}

inline ScoreFileLine::Entry ScoreFileLine::EntryOf(
    const std::string_view* words, std::size_t count) {
  if (count > 0 && words[0] == "index:") return Entry::kIndex;
  if (count > 1 && words[0] == "SUM" && words[1] == "ALL") {
    return Entry::kSumAll;
  }
  return Entry::kNone;
}

inline bool ScoreFileLine::Shaped(Entry kind, const std::string_view* words,
                                  std::size_t count) {
  if (kind == Entry::kNone || count != kEntryWords || words[2] != "=") {
    return false;
  }
  // Each compared with a literal of its own, which the compiler compares
  // in place.
  return kind == Entry::kIndex ? words[4] == "+-(REL)" : words[4] == "+-";
}

inline G4double ScoreFileLine::ReadNumber(const char* first, const char* last,
                                          const char** stop) {
  G4double value = 0;
  if (ReadPlain(first, last, stop, value)) return value;
  return ScoreNumber::Read(first, last, stop);
}

inline bool ScoreFileLine::ReadPlain(const char* first, const char* last,
                                     const char** stop, G4double& value) {
  // The digits as one integer and the power of ten it is scaled by. Such a
  // number is that integer times or divided by an exact power of ten, one
  // operation that rounds correctly, as every correct reading does.
  constexpr std::uint64_t kExact = std::uint64_t(1) << 53;
  static constexpr G4double kPowers[] = {
      1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* p = first;
  const bool negative = p < last && *p == '-';
  if (p < last && (*p == '-' || *p == '+')) ++p;
  std::uint64_t digits = 0;
  int scale = 0;
  bool any = false;
  const auto digit = [&] {
    if (p == last || *p < '0' || *p > '9') return false;
    digits = 10 * digits + static_cast<std::uint64_t>(*p++ - '0');
    any = true;
    return digits <= kExact;
  };
  bool plain = true;
  while (plain && p < last && *p >= '0' && *p <= '9') plain = digit();
  if (plain && p < last && *p == '.') {
    ++p;
    while (plain && p < last && *p >= '0' && *p <= '9') {
      plain = digit();
      --scale;
    }
  }
  plain = plain && any;
  if (plain && p < last && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool down = p < last && *p == '-';
    if (p < last && (*p == '-' || *p == '+')) ++p;
    int power = 0;
    const char* powerDigits = p;
    while (plain && p < last && *p >= '0' && *p <= '9') {
      power = 10 * power + (*p++ - '0');
      plain = power <= 1000;
    }
    plain = plain && p != powerDigits;
    scale += down ? -power : power;
  }
  if (!plain || (p != last && !IsBlank(*p)) || scale < -22 || scale > 22) {
    return false;
  }
  const G4double integer = static_cast<G4double>(digits);
  const G4double scaled =
      scale < 0 ? integer / kPowers[-scale] : integer * kPowers[scale];
  value = negative ? -scaled : scaled;
  *stop = p;
  return true;
}

inline ScoreFileLine::EntryWords ScoreFileLine::ReadEntry(
    std::string_view line) {
  // One pass over the line: the fixed words compared in place, the index
  // word measured, each number read where it starts and found to end
  // where its word does. Nothing is split into a list first.
  EntryWords entry;
  if (FirstControl(line) != nullptr) return entry;
  const char* p = line.data();
  const char* const end = p + line.size();
  const auto skip = [&] {
    while (p < end && IsBlank(*p)) ++p;
  };
  // The fixed word at p, followed by a blank or the end: p moves past it.
  const auto fixed = [&](std::string_view word) {
    if (static_cast<std::size_t>(end - p) < word.size() ||
        std::memcmp(p, word.data(), word.size()) != 0) {
      return false;
    }
    const char* after = p + word.size();
    if (after < end && !IsBlank(*after)) return false;
    p = after;
    return true;
  };
  // The number whose word starts at p, read whole: p moves past it.
  const auto number = [&](G4double& value) {
    if (p == end) return false;
    // Read where the word starts, up to the end of the line: a number never
    // takes a blank in, so it ends where its word does if it is the word.
    const char* stop = nullptr;
    value = ReadNumber(p, end, &stop);
    if (stop == p || (stop < end && !IsBlank(*stop))) return false;
    p = stop;
    return true;
  };
  skip();
  Entry kind = Entry::kNone;
  if (fixed("index:")) {
    kind = Entry::kIndex;
    skip();
    const char* index = p;
    while (p < end && !IsBlank(*p)) ++p;
    entry.index = std::string_view(index, static_cast<std::size_t>(p - index));
    if (entry.index.empty()) return {};
  } else if (fixed("SUM")) {
    skip();
    const char* all = p;
    if (!fixed("ALL")) return {};
    entry.index = std::string_view(all, 3);
    kind = Entry::kSumAll;
  } else {
    return entry;
  }
  skip();
  if (!fixed("=")) return {};
  skip();
  if (!number(entry.value)) return {};
  skip();
  if (!fixed(kind == Entry::kIndex ? "+-(REL)" : "+-")) return {};
  skip();
  if (!number(entry.word5)) return {};
  skip();
  if (p != end) return {};
  entry.kind = kind;
  return entry;
}

#endif
