// Run score files made up from a seed for the tests that compare merges of
// many runs: random values and errors, bins some runs leave out (adopted
// by the merge later), range bins spelled two ways, a scorer that only
// later runs have, and bins of value 0 and error 0. Scale multiplies every
// scorer's bins, for runs large enough to be merged in pieces at once.
#ifndef GeneratedRuns_hh
#define GeneratedRuns_hh

#include <cstdio>
#include <random>
#include <string>
#include <vector>

inline std::vector<std::string> GeneratedRuns(int count, unsigned seed,
                                              int scale = 1) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::string> runs;
  for (int r = 0; r < count; ++r) {
    const int events = 1000 + static_cast<int>(random() % 9000);
    std::string text =
        "  Number of events processed : " + std::to_string(events) + "\n";
    const auto block = [&](const char* detector, const char* scorer, int bins,
                           bool ranges) {
      std::vector<std::string> lines;
      for (int b = 0; b < bins; ++b) {
        if (unit(random) < 0.15) continue;  // not in this run
        char index[64];
        if (ranges && r % 2 == 1) {
          std::snprintf(index, sizeof index, "%.9e-%.9e", b * 0.25,
                        (b + 1) * 0.25);
        } else if (ranges) {
          std::snprintf(index, sizeof index, "%g-%g", b * 0.25, (b + 1) * 0.25);
        } else {
          std::snprintf(index, sizeof index, "%d", b);
        }
        const bool empty = b % 7 == 3;
        char line[160];
        std::snprintf(line, sizeof line, " index: %s = %.17g +-(REL) %.17g\n",
                      index, empty ? 0.0 : 1.0 + unit(random) * b,
                      empty ? 0.0 : 0.01 + 0.2 * unit(random));
        lines.push_back(line);
      }
      text += std::string(" MultiFunctionalDet: ") + detector +
              "\n PrimitiveScorer: " + scorer +
              "\n Number of entries= " + std::to_string(lines.size()) + "\n";
      for (const std::string& line : lines) text += line;
      char sum[96];
      std::snprintf(sum, sizeof sum, " SUM ALL = %.17g +- %.17g\n",
                    10 + unit(random), unit(random));
      text += sum;
    };
    block("phantom", "dose", 30 * scale, false);
    block("phantom", "spectrum", 12 * scale, true);
    if (r >= count / 3) block("shield", "dose", 5 * scale, false);
    runs.push_back(text);
  }
  return runs;
}

#endif
