#include "input/IndexBin.hh"

#include <functional>

#include "KvGenUtils.hh"

IndexBin::IndexBin(const G4String& index) {
  // The dash between the bounds, found as the library finds it: the first
  // one after the first character that is not the sign of an exponent.
  std::size_t separator = G4String::npos;
  for (std::size_t pos = 1; pos < index.size(); ++pos) {
    if (index[pos] == '-' && index[pos - 1] != 'e' && index[pos - 1] != 'E') {
      separator = pos;
      break;
    }
  }
  if (separator != G4String::npos) {
    const G4String low = index.substr(0, separator);
    const G4String high = index.substr(separator + 1);
    if (KvGenUtils::IsNumber(low) && KvGenUtils::IsNumber(high)) {
      theIsRange = true;
      // Adding 0 turns -0 into 0, which the match takes as equal.
      theLow = KvGenUtils::GetValue(low) + 0.;
      theHigh = KvGenUtils::GetValue(high) + 0.;
      return;
    }
  }
  theText = index;
}

bool IndexBin::operator==(const IndexBin& other) const {
  if (theIsRange != other.theIsRange) return false;
  if (theIsRange) return theLow == other.theLow && theHigh == other.theHigh;
  return theText == other.theText;
}

std::size_t IndexBin::Hash::operator()(const IndexBin& bin) const {
  if (!bin.theIsRange) return std::hash<std::string>()(bin.theText);
  const std::hash<G4double> hash;
  return hash(bin.theLow) * 31 + hash(bin.theHigh);
}
