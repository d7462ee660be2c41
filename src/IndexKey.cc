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
  const std::size_t separator = FindRangeSeparator(text);
  if (separator == std::string_view::npos) return;
  const G4String low(text.substr(0, separator));
  const G4String high(text.substr(separator + 1));
  if (!KvGenUtils::IsNumber(low) || !KvGenUtils::IsNumber(high)) return;
  const G4double lowValue = KvGenUtils::GetValue(low);
  const G4double highValue = KvGenUtils::GetValue(high);
  if (std::isnan(lowValue) || std::isnan(highValue)) return;
  theIsRange = true;
  // -0 equals 0: one key for both, and so one hash.
  theLow = lowValue == 0 ? 0. : lowValue;
  theHigh = highValue == 0 ? 0. : highValue;
}

G4bool IndexKey::Match(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Two different texts can only be one range spelled two ways.
  if (FindRangeSeparator(a) == std::string_view::npos ||
      FindRangeSeparator(b) == std::string_view::npos) {
    return false;
  }
  return IndexKey(a) == IndexKey(b);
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
