// The bin an index text stands for, as the library's entry match sees it:
// two index texts match exactly when their bins are equal. A lo-hi range
// whose bounds are both numbers is that pair of values, so 1-2 and 1.0-2.0
// are one bin; any other text is a bin of its own.
//
// The reader uses it to refuse a block that lists one bin twice: the merge
// would add every later run's value into the first of the two lines only,
// and both would be reported with wrong statistics.
#ifndef IndexBin_hh
#define IndexBin_hh

#include <cstddef>
#include <string>

#include "globals.hh"

class IndexBin {
 public:
  explicit IndexBin(const G4String& index);

  bool operator==(const IndexBin& other) const;

  struct Hash {
    std::size_t operator()(const IndexBin& bin) const;
  };

 private:
  bool theIsRange = false;
  G4double theLow = 0;
  G4double theHigh = 0;
  std::string theText;  // for a bin that is no range
};

#endif
