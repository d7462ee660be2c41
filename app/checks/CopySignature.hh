// What tells a run's copy from another run, taken from its summary: its
// identity as read (its events and every block's names, entries, values
// and errors as numbers, in any order and however spelled or stored), and,
// for a copy whose numbers were written again with fewer digits, a sample
// of its values that a copy agrees with to about 6 significant digits.
#ifndef CopySignature_hh
#define CopySignature_hh

#include <cstdint>
#include <vector>

#include "checks/RunSummary.hh"
#include "globals.hh"
#include "system/ContentHash.hh"

class CopySignature {
 public:
  // Values agree when they differ by at most this share of the larger:
  // what writing them again with 6 significant digits changes.
  static constexpr G4double kTolerance = 2e-5;

  explicit CopySignature(const RunSummary& run);

  const ContentHash& Identity() const { return theIdentity; }
  // Two keys, one of which any run this one agrees with shares (its SUM
  // ALL lines' sum on two grids half a cell apart).
  std::uint64_t Key(int grid) const { return theKeys[grid]; }
  // The same events, blocks and sampled indices, and every sampled value,
  // error and SUM ALL within kTolerance of the other's.
  bool Agrees(const CopySignature& other) const;

 private:
  ContentHash theIdentity;
  std::uint64_t theShape = 0;  // events, blocks, entry counts, sample keys
  std::uint64_t theKeys[2] = {0, 0};
  std::vector<G4double> theValues;  // in the order of the shape
};

#endif
