// The identity of a file's content: a 128-bit hash of its bytes after
// decompression, so that the same run stored plain and compressed, or under
// two names, has the same hash. Two runs with equal hashes hold the same
// text with near certainty (a chance collision among a million files is
// about 1 in 10^26).
#ifndef ContentHash_hh
#define ContentHash_hh

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class ContentHash {
 public:
  ContentHash() = default;
  ContentHash(std::uint64_t high, std::uint64_t low)
      : theHigh(high), theLow(low) {}

  // The two halves, for a binary form of the hash.
  std::uint64_t High() const { return theHigh; }
  std::uint64_t Low() const { return theLow; }

  // 32 lowercase hex digits, the high half first.
  std::string Hex() const;
  // The hash that Hex wrote, or nothing for any other text.
  static std::optional<ContentHash> FromHex(std::string_view text);

  bool operator==(const ContentHash& other) const {
    return theHigh == other.theHigh && theLow == other.theLow;
  }
  bool operator!=(const ContentHash& other) const { return !(*this == other); }

  // For hashed containers: the bits are uniform already.
  struct Hasher {
    std::size_t operator()(const ContentHash& hash) const {
      return static_cast<std::size_t>(hash.theLow);
    }
  };

 private:
  std::uint64_t theHigh = 0;
  std::uint64_t theLow = 0;
};

#endif
