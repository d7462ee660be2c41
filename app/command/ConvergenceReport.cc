/*
 * Condenses the convergence verdicts of a merge, on construction, into counts and a short list of
 * the worst failing entries per scorer; Summary and Write then only format what was kept. Entries
 * are counted in fixed ranges, on the pool's threads if there is one, and the ranges' results are
 * joined in entry order, so the text does not depend on the number of threads.
 */
#include "command/ConvergenceReport.hh"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "FileData.hh"
#include "ScoreData.hh"
#include "ScorerData.hh"
#include "checks/ConvergenceVerdicts.hh"
#include "system/WorkerPool.hh"

namespace {

// The entries counted as one task.
constexpr std::size_t kRangeEntries = 16384;

// More events needed is worse, and among as many a larger relative error.
struct Badness {
  // A need that is NaN ranks as an infinite one: left as it is, it would compare false with
  // everything and break the order that upper_bound relies on. The error is not NaN here, as the
  // constructor skips such entries.
  explicit Badness(const ConvergenceCheck::Verdict& verdict)
      : events(std::isnan(verdict.eventsNeeded) ? HUGE_VAL
                                                : verdict.eventsNeeded),
        error(verdict.relativeError) {}
  bool operator>(const Badness& other) const {
    return events > other.events ||
           (events == other.events && error > other.error);
  }
  double events;
  double error;
};

std::string Shown(double number) {
  if (std::isinf(number)) return "never";
  // Three significant digits: 12345 becomes 1.23e+04.
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", number);
  return text;
}

}  // namespace

ConvergenceReport::ConvergenceReport(const FileData& merged,
                                     const ConvergenceVerdicts& verdicts,
                                     WorkerPool* pool)
    : theTarget(verdicts.Check().Target()) {
  for (const ScorerData* scorer : merged.theScorerDataList) {
    Scorer shown;
    shown.name = scorer->theMFDName + "/" + scorer->thePSName;
    const ConvergenceVerdicts::Verdicts* judged = verdicts.Of(*scorer);
    shown.known = judged != nullptr;
    // Verdicts and entries are paired by position, so both must be in the same order.
    const std::vector<ScoreData*>& entries = scorer->theScoreDataList;
    const std::size_t size = shown.known ? judged->size() : 0;
    // Rounded up: 40000 entries make 3 parts, the last of 7232, and no entries make no part.
    std::vector<Part> parts((size + kRangeEntries - 1) / kRangeEntries);
    const auto count = [&](std::size_t p) {
      // Each task writes to its own part alone, so the threads need no lock.
      Part& part = parts[p];
      const std::size_t end = std::min(size, (p + 1) * kRangeEntries);
      for (std::size_t i = p * kRangeEntries; i < end; ++i) {
        const ConvergenceCheck::Verdict& verdict = (*judged)[i];
        // An entry without a relative error counts neither as scored nor as failing.
        if (std::isnan(verdict.relativeError)) continue;
        ++part.scored;
        if (verdict.Passes()) {
          ++part.passing;
        } else {
          Keep(part.worst, entries[i]->theIndex, verdict);
        }
      }
    };
    if (pool != nullptr && parts.size() > 1) {
      pool->Run(parts.size(), count);
    } else {
      for (std::size_t p = 0; p < parts.size(); ++p) count(p);
    }
    // In order, so that among entries as bad the first listed stay.
    for (Part& part : parts) {
      shown.scored += part.scored;
      shown.passing += part.passing;
      for (const Failing& failing : part.worst) {
        // Nothing is lost by cutting each part's list first: an entry among the scorer's worst is
        // also among the worst of its part.
        Keep(shown.worst, failing.index, failing.verdict);
      }
    }
    theScorers.push_back(std::move(shown));
  }
}

// Expects worst sorted with the worst entry first, and leaves it so, with at most kListed entries.
void ConvergenceReport::Keep(std::vector<Failing>& worst,
                             const std::string& index,
                             const ConvergenceCheck::Verdict& verdict) {
  const Badness badness(verdict);
  const auto place = std::upper_bound(worst.begin(), worst.end(), badness,
                                      [](const Badness& a, const Failing& b) {
                                        // Finds the first listed entry that the new one is worse
                                        // than, so equals stay ahead of it: a need of 500 with the
                                        // same error enters 900, 500, 100 just before the 100.
                                        return a > Badness(b.verdict);
                                      });
  if (place == worst.end() && worst.size() >= kListed) return;
  worst.insert(place, Failing{index, verdict});
  if (worst.size() > kListed) worst.pop_back();
}

std::string ConvergenceReport::Summary() const {
  std::size_t scored = 0, passing = 0;
  const Scorer* worst = nullptr;
  for (const Scorer& scorer : theScorers) {
    // A scorer with nothing scored must not become the worst: its 0 of 0 would make both products
    // below 0, and no later scorer could replace it.
    if (!scorer.known || scorer.scored == 0) continue;
    scored += scorer.scored;
    passing += scorer.passing;
    // The smallest share passing, compared without rounding.
    if (worst == nullptr ||
        scorer.passing * worst->scored < worst->passing * scorer.scored) {
      // With 9 of 10 as the worst so far, 80 of 100 takes its place, since 80 * 10 = 800 is less
      // than 9 * 100 = 900. An equal share leaves the earlier scorer.
      worst = &scorer;
    }
  }
  std::string text = ", convergence: " + std::to_string(passing) + " of " +
                     std::to_string(scored) +
                     (scored == 1 ? " entry passes" : " entries pass");
  // No scorer is named when all entries pass, or when none was scored and worst is still null.
  if (worst != nullptr && worst->passing < worst->scored) {
    text += ", worst " + worst->name + " (" + std::to_string(worst->passing) +
            " of " + std::to_string(worst->scored) + ")";
  }
  return text;
}

void ConvergenceReport::Write(std::ostream& out) const {
  for (const Scorer& scorer : theScorers) {
    if (!scorer.known) {
      out << scorer.name
          << ": not checked: it holds runs merged elsewhere, whose "
             "checkpoints are not known\n";
      continue;
    }
    const std::size_t failing = scorer.scored - scorer.passing;
    out << scorer.name << ": " << scorer.passing << " of " << scorer.scored
        << " entries pass";
    if (failing == 0) {
      out << '\n';
      continue;
    }
    out << "; " << (failing > scorer.worst.size() ? "the worst of " : "")
        << failing
        << " failing (events and runs needed for a relative "
           "error of "
        << Shown(theTarget) << "):\n";
    char line[160];
    // The header and the rows below use the same format string, which keeps the columns in line;
    // change both together.
    std::snprintf(line, sizeof line, "  %-14s %-10s %-24s %13s %11s\n", "index",
                  "rel.error", "failing checks", "events needed",
                  "runs needed");
    out << line;
    for (const Failing& entry : scorer.worst) {
      std::snprintf(line, sizeof line, "  %-14s %-10s %-24s %13s %11s\n",
                    entry.index.c_str(),
                    Shown(entry.verdict.relativeError).c_str(),
                    entry.verdict.Failing().c_str(),
                    Shown(entry.verdict.eventsNeeded).c_str(),
                    Shown(entry.verdict.runsNeeded).c_str());
      out << line;
    }
  }
}
