#include "checks/ValueAgreement.hh"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

namespace {

// The sums of one quantity over the runs that measured it, less those
// left out.
struct Rest {
  G4double events = 0;
  G4double weighted = 0;  // events times value
  G4double variance = 0;  // events^2 times error^2
  std::size_t runs = 0;
};

// An error of 0 is no measure of the error (one hit, or a value written
// without one).
bool WellMeasured(G4double value, G4double error) {
  return value != 0 && error != 0 && std::isfinite(value) &&
         std::isfinite(error) &&
         std::fabs(error) <= ValueAgreement::kWellMeasured * std::fabs(value);
}

}  // namespace

bool ValueAgreement::Measured::operator<(const Measured& other) const {
  return std::tie(pair, sumAll, key, run) <
         std::tie(other.pair, other.sumAll, other.key, other.run);
}

void ValueAgreement::Add(std::size_t run, std::uint32_t pair, G4double events,
                         const RunProfile::Block& block) {
  const auto run32 = static_cast<std::uint32_t>(run);
  if (std::isfinite(block.sumAll) && std::isfinite(block.sumAllError)) {
    theMeasured.push_back(
        {pair, true, 0, run32, events, block.sumAll, block.sumAllError, {}});
  }
  for (const RunProfile::Sampled& entry : block.sample) {
    if (!std::isfinite(entry.value) || !std::isfinite(entry.error)) continue;
    theMeasured.push_back({pair, false, entry.key, run32, events, entry.value,
                           entry.error, entry.index});
  }
}

G4double ValueAgreement::Critical(G4double alpha) {
  G4double low = 0;
  G4double high = 40;
  for (int i = 0; i < 100; ++i) {
    const G4double mid = 0.5 * (low + high);
    (std::erfc(mid / std::sqrt(2.0)) > alpha ? low : high) = mid;
  }
  return high;
}

std::vector<ValueAgreement::Finding> ValueAgreement::Find() const {
  std::vector<Measured> measured = theMeasured;
  std::sort(measured.begin(), measured.end());
  // Each quantity a stretch of `measured`, with its sums.
  std::vector<std::pair<std::size_t, std::size_t>> groups;
  std::vector<Rest> rests;
  for (std::size_t i = 0; i < measured.size();) {
    std::size_t end = i;
    Rest rest;
    while (end < measured.size() && measured[end].pair == measured[i].pair &&
           measured[end].sumAll == measured[i].sumAll &&
           measured[end].key == measured[i].key) {
      const Measured& m = measured[end];
      rest.events += m.events;
      rest.weighted += m.events * m.value;
      rest.variance += m.events * m.events * m.error * m.error;
      ++rest.runs;
      ++end;
    }
    if (end - i >= 3) {
      groups.emplace_back(i, end);
      rests.push_back(rest);
    }
    i = end;
  }
  std::vector<bool> out;
  for (const Measured& m : measured) {
    if (m.run >= out.size()) out.resize(m.run + 1, false);
  }
  // One test: z of one run's measurement against the rest, or none when
  // either is not well measured.
  const auto test = [&](const Measured& m, const Rest& all, G4double& z,
                        G4double& ratio, G4double& error) {
    if (!WellMeasured(m.value, m.error) || all.runs < 3) return false;
    const G4double events = all.events - m.events;
    if (!(events > 0)) return false;
    const G4double mean = (all.weighted - m.events * m.value) / events;
    const G4double variance =
        std::max(all.variance - m.events * m.events * m.error * m.error, 0.0);
    const G4double rest = std::sqrt(variance) / events;
    if (!WellMeasured(mean, rest)) return false;
    // The run's error as the rest's per-event spread gives it for its
    // events: the run's own error follows its value where the deposits
    // are skewed, which would make low runs look significant, and an odd
    // run's own spread is odd too.
    const G4double own = std::sqrt(variance / events / m.events);
    z = (m.value - mean) / std::sqrt(own * own + rest * rest);
    ratio = m.value / mean;
    error = std::fabs(ratio) * std::hypot(own / m.value, rest / mean);
    return std::isfinite(z);
  };
  std::vector<Finding> found;
  G4double critical[2] = {0, 0};  // entries, SUM ALL
  for (std::size_t round = 0; round <= kMostOdd; ++round) {
    G4double worst = 0;
    Finding finding;
    std::size_t tests[2] = {0, 0};
    for (std::size_t g = 0; g < groups.size(); ++g) {
      for (std::size_t i = groups[g].first; i < groups[g].second; ++i) {
        const Measured& m = measured[i];
        if (out[m.run]) continue;
        G4double z, ratio, error;
        if (!test(m, rests[g], z, ratio, error)) continue;
        ++tests[m.sumAll];
        const G4double bound = round == 0 ? 0 : critical[m.sumAll];
        // As a share of its bound, so that both kinds of test compare.
        const G4double score = bound > 0 ? std::fabs(z) / bound : 0;
        // On a tie the SUM ALL, which says the most of the run.
        if (round > 0 && (score > worst || (m.sumAll && score == worst))) {
          worst = score;
          finding = {m.run, m.pair, m.sumAll ? std::string() : m.index, ratio,
                     error};
        }
      }
    }
    if (round == 0) {
      // The bounds, set by the tests of all runs.
      for (int kind = 0; kind < 2; ++kind) {
        if (tests[kind] > 0) {
          critical[kind] =
              Critical(0.5 * kFalseAlarms / static_cast<G4double>(tests[kind]));
        }
      }
      continue;
    }
    if (worst <= 1) break;
    found.push_back(finding);
    out[finding.run] = true;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      for (std::size_t i = groups[g].first; i < groups[g].second; ++i) {
        const Measured& m = measured[i];
        if (m.run != finding.run) continue;
        rests[g].events -= m.events;
        rests[g].weighted -= m.events * m.value;
        rests[g].variance -= m.events * m.events * m.error * m.error;
        --rests[g].runs;
      }
    }
  }
  std::sort(found.begin(), found.end(),
            [](const Finding& a, const Finding& b) { return a.run < b.run; });
  return found;
}

std::string ValueAgreement::Said(const Finding& finding) {
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "%.3g +- %.2g", finding.ratio,
                finding.error);
  return (finding.index.empty() ? "" : " index " + finding.index) + " is " +
         numbers + " times the rest";
}
