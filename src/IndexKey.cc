#include "IndexKey.hh"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "HashMix.hh"
#include "KvGenUtils.hh"

namespace {

std::uint64_t Bits(G4double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The two bounds of a text with a range's dash; false for a text without.
bool SplitRange(std::string_view text, std::string_view& low,
                std::string_view& high) {
  const std::size_t separator = IndexKey::FindRangeSeparator(text);
  if (separator == std::string_view::npos) return false;
  low = text.substr(0, separator);
  high = text.substr(separator + 1);
  return true;
}

// The value of a bound that is a plain decimal number; false for any other.
bool BoundValue(std::string_view bound, G4double& value) {
  const G4String text(bound);
  if (!KvGenUtils::IsNumber(text)) return false;
  value = KvGenUtils::GetValue(text);
  return true;
}

}  // namespace

std::size_t IndexKey::FindRangeSeparator(std::string_view text) {
  for (std::size_t pos = 1; pos < text.size(); ++pos) {
    if (text[pos] == '-' && text[pos - 1] != 'E' && text[pos - 1] != 'e') {
      return pos;
    }
  }
  return std::string_view::npos;
}

IndexKey::IndexKey(std::string_view text)
    : theText(text),
      theLow(std::numeric_limits<G4double>::quiet_NaN()),
      theHigh(std::numeric_limits<G4double>::quiet_NaN()) {
  std::string_view low, high;
  G4double lowValue, highValue;
  if (!SplitRange(text, low, high) || !BoundValue(low, lowValue) ||
      !BoundValue(high, highValue)) {
    return;
  }
  // A NaN bound equals no value, so such a range is a text of its own.
  if (std::isnan(lowValue) || std::isnan(highValue)) return;
  theIsRange = true;
  // -0 equals 0: one key for both, and so one hash.
  theLow = lowValue == 0 ? 0. : lowValue;
  theHigh = highValue == 0 ? 0. : highValue;
}

G4bool IndexKey::Match(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Two different texts can only be one range spelled two ways. The keys
  // are compared bound by bound, the lower first, so that two different
  // bins, which mostly differ there, cost two numbers and not four. (A NaN
  // bound equals nothing, and -0 equals 0, as the keys have it.)
  std::string_view lowA, highA, lowB, highB;
  if (!SplitRange(a, lowA, highA) || !SplitRange(b, lowB, highB)) {
    return false;
  }
  G4double valueA, valueB;
  if (!BoundValue(lowA, valueA) || !BoundValue(lowB, valueB) ||
      !(valueA == valueB)) {
    return false;
  }
  return BoundValue(highA, valueA) && BoundValue(highB, valueB) &&
         valueA == valueB;
}

std::uint64_t IndexKey::Hash() const {
  if (theIsRange) return scoremerge::MixHash(Bits(theLow), Bits(theHigh));
  return std::hash<std::string_view>()(theText);
}

G4bool IndexKey::operator==(const IndexKey& other) const {
  if (theIsRange != other.theIsRange) return false;
  if (theIsRange) return theLow == other.theLow && theHigh == other.theHigh;
  return theText == other.theText;
}
