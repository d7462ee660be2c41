// The key by which the entry match pairs the entries of two runs: two index
// texts stand for the same entry exactly when their keys are equal.
//
// A lo-hi range whose two bounds are plain decimal numbers (KvGenUtils::
// IsNumber) has the key of its two values, -0 taken as 0, so that 1-2,
// 1.0-2.0 and +1-2e0 are one entry. Every other text is its own key: a
// single number (5 and 5.0 are two entries), a range with a bound that is
// no number (1-b), and a range with a NaN bound, which equals no value.
// The bounds are split at the first dash past the first character that
// does not follow an exponent letter, so that -5--3 is -5 to -3 and
// 1e-05-2e-05 is 1e-05 to 2e-05.
//
// A key views the text it was made from, which must outlive it.
#ifndef IndexKey_hh
#define IndexKey_hh

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "globals.hh"

class IndexKey {
 public:
  explicit IndexKey(std::string_view text);

  // The dash between the bounds of a lo-hi range, as described above;
  // std::string_view::npos if the text has none.
  static std::size_t FindRangeSeparator(std::string_view text);

  // Whether two texts stand for the same entry: what comparing their keys
  // gives, without reading any number unless both texts have a dash.
  static G4bool Match(std::string_view a, std::string_view b);

  G4bool IsRange() const { return theIsRange; }
  // The bounds of a range; NaN, equal to nothing, for any other key.
  G4double Low() const { return theLow; }
  G4double High() const { return theHigh; }
  std::string_view Text() const { return theText; }

  // Equal keys have equal hashes.
  std::uint64_t Hash() const;

  // The key of a lo-hi range whose bounds were read already, as a key reads
  // them (neither NaN, -0 as 0): what IndexKey(text) gives, without reading
  // them again.
  static IndexKey OfRange(std::string_view text, G4double low, G4double high) {
    IndexKey key(std::string_view{});
    key.theText = text;
    key.theIsRange = true;
    key.theLow = low;
    key.theHigh = high;
    return key;
  }

  // The same key over another copy of its text, which must be equal to
  // its own: for a caller that keeps the key longer than the text it was
  // made from, without reading the bounds again.
  IndexKey Viewing(std::string_view copy) const {
    IndexKey key = *this;
    key.theText = copy;
    return key;
  }

  G4bool operator==(const IndexKey& other) const;
  G4bool operator!=(const IndexKey& other) const { return !(*this == other); }

 private:
  std::string_view theText;
  G4bool theIsRange = false;
  G4double theLow;
  G4double theHigh;
};

#endif
