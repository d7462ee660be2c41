#include "command/ConvergenceReport.hh"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "FileData.hh"
#include "ScoreData.hh"
#include "ScorerData.hh"
#include "merge/MergedCheckpoints.hh"

namespace {

// More events needed is worse; not a number (no error at all) is worst.
double Badness(const ConvergenceCheck::Verdict& verdict) {
  return std::isnan(verdict.eventsNeeded) ? HUGE_VAL : verdict.eventsNeeded;
}

std::string Shown(double number) {
  if (std::isinf(number)) return "never";
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", number);
  return text;
}

}  // namespace

ConvergenceReport::ConvergenceReport(const FileData& merged,
                                     const MergedCheckpoints& checkpoints,
                                     const ConvergenceCheck& check)
    : theTarget(check.Target()) {
  for (const ScorerData* scorer : merged.theScorerDataList) {
    Scorer shown;
    shown.name = scorer->theMFDName + "/" + scorer->thePSName;
    const ScorerCheckpoints* history = checkpoints.Of(*scorer);
    shown.known = history != nullptr;
    const std::vector<ScoreData*>& entries = scorer->theScoreDataList;
    for (std::size_t i = 0; shown.known && i < entries.size(); ++i) {
      const ConvergenceCheck::Verdict verdict = check.Judge(*history, i);
      if (std::isnan(verdict.relativeError)) continue;
      ++shown.scored;
      if (verdict.Passes()) {
        ++shown.passing;
      } else {
        Keep(shown, {entries[i]->theIndex, verdict});
      }
    }
    theScorers.push_back(std::move(shown));
  }
}

void ConvergenceReport::Keep(Scorer& scorer, Failing failing) {
  std::vector<Failing>& worst = scorer.worst;
  const auto place =
      std::upper_bound(worst.begin(), worst.end(), failing,
                       [](const Failing& a, const Failing& b) {
                         return Badness(a.verdict) > Badness(b.verdict);
                       });
  if (place == worst.end() && worst.size() >= kListed) return;
  worst.insert(place, std::move(failing));
  if (worst.size() > kListed) worst.pop_back();
}

std::string ConvergenceReport::Summary() const {
  std::size_t scored = 0, passing = 0;
  const Scorer* worst = nullptr;
  for (const Scorer& scorer : theScorers) {
    if (!scorer.known || scorer.scored == 0) continue;
    scored += scorer.scored;
    passing += scorer.passing;
    // The smallest share passing, compared without rounding.
    if (worst == nullptr ||
        scorer.passing * worst->scored < worst->passing * scorer.scored) {
      worst = &scorer;
    }
  }
  std::string text = ", convergence: " + std::to_string(passing) + " of " +
                     std::to_string(scored) +
                     (scored == 1 ? " entry passes" : " entries pass");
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
