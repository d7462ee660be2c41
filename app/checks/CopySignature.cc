/*
 * Reduces a run's summary to three levels of likeness, built in one pass over its scorers in name
 * order. The identity takes in the content hashes and sums, and so answers to an exact copy; the
 * shape hashes just events, names, entry counts and sample keys, which survive rewriting with
 * fewer digits. The keys join the shape with a coarse cell of the summed totals: they find
 * candidates, and Agrees then settles the match value by value.
 */
#include "checks/CopySignature.hh"

#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "input/RunProfile.hh"

namespace {

// Grows a hash by the bytes of one more value.
template <typename T>
std::uint64_t Then(std::uint64_t hash, const T& value) {
  return XXH3_64bits_withSeed(&value, sizeof value, hash);
}

// Hashes the characters: the template would take the string object's own bytes, which can differ
// between equal texts.
std::uint64_t Then(std::uint64_t hash, const std::string& text) {
  return XXH3_64bits_withSeed(text.data(), text.size(), hash);
}

// The cells of the log of a positive sum on two grids, the second shifted
// by half a cell: two sums within kTolerance share a cell on one of them.
constexpr G4double kCell = 1e-4;

bool Close(G4double a, G4double b) {
  // Needed for two equal infinities, whose difference is NaN. A zero agrees only with a zero, as
  // its difference from another value is the whole scale.
  if (a == b) return true;
  const G4double scale = std::max(std::fabs(a), std::fabs(b));
  return std::fabs(a - b) <= CopySignature::kTolerance * scale;
}

}  // namespace

CopySignature::CopySignature(const RunSummary& run) {
  const std::vector<RunSummary::Scorer>& scorers = run.scorers;
  // Scorers in name order, so that their order in the file does not count;
  // each name made once.
  std::vector<std::string> names(scorers.size());
  for (std::size_t b = 0; b < scorers.size(); ++b) {
    const RunSummary::Scorer& scorer = scorers[b];
    names[b].reserve(scorer.detector.size() + 1 + scorer.scorer.size());
    names[b].append(scorer.detector).append(1, '\n').append(scorer.scorer);
  }
  std::vector<std::size_t> order(scorers.size());
  for (std::size_t b = 0; b < order.size(); ++b) order[b] = b;
  if (order.size() > 1) {
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return names[a] < names[b];
    });
  }
  std::size_t values = 0;
  for (const RunSummary::Scorer& scorer : scorers) {
    values += 2 + 2 * scorer.sample.size();
  }
  theValues.reserve(values);
  std::uint64_t low = Then(0, run.events);
  std::uint64_t high = Then(1, run.events);
  std::uint64_t shape = Then(2, run.events);
  G4double sum = 0;
  for (const std::size_t b : order) {
    const RunSummary::Scorer& scorer = scorers[b];
    const std::uint64_t named = Then(3, names[b]);
    low = Then(Then(Then(Then(Then(low, named), scorer.contentLow),
                         scorer.contentHigh),
                    RunProfile::Bits(scorer.sumAll)),
               RunProfile::Bits(scorer.sumAllError));
    high = Then(Then(Then(high, named), scorer.contentHigh), scorer.contentLow);
    shape = Then(Then(shape, named), scorer.entries);
    theValues.push_back(scorer.sumAll);
    theValues.push_back(scorer.sumAllError);
    for (const RunSummary::Entry& entry : scorer.sample) {
      shape = Then(shape, entry.key);
      theValues.push_back(entry.value);
      theValues.push_back(entry.error);
    }
    sum += std::fabs(scorer.sumAll);
  }
  theIdentity = ContentHash(high, low);
  theShape = shape;
  for (int grid = 0; grid < 2; ++grid) {
    // With logs of 0.00009 and 0.00011, grid 0 gives cells 0 and 1, but grid 1 gives floor(1.4)
    // and floor(1.6), both 1. A zero or non-finite sum has no usable log and keeps cell -1.
    std::int64_t cell = -1;
    if (sum > 0 && std::isfinite(sum)) {
      cell = static_cast<std::int64_t>(
          std::floor(std::log(sum) / kCell + 0.5 * grid));
    }
    theKeys[grid] = Then(Then(shape, grid), cell);
  }
}

bool CopySignature::Agrees(const CopySignature& other) const {
  // An equal shape lines the values up, so that position i is the same number of the same scorer
  // in both.
  if (theShape != other.theShape ||
      theValues.size() != other.theValues.size()) {
    return false;
  }
  for (std::size_t i = 0; i < theValues.size(); ++i) {
    if (!Close(theValues[i], other.theValues[i])) return false;
  }
  return true;
}
