/*
 * Walks the merged file's scorers and their entries once, at construction, to count them and those
 * summed from fewer runs than were merged, then builds the closing line from these counts. The
 * counts of identical runs and the convergence text start empty and are read only by Line, so they
 * must be filled in before it is called.
 */
#include "command/MergeSummary.hh"

#include <cstdio>

#include "FileData.hh"
#include "ScoreData.hh"
#include "ScorerData.hh"
#include "system/Diagnostics.hh"

namespace {

std::string Count(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

MergeSummary::MergeSummary(const FileData& merged, std::size_t nFiles,
                           std::size_t nRuns, G4long nEvents)
    : theNFiles(nFiles), theNRuns(nRuns), theNEvents(nEvents) {
  // A negative run count is not taken as partial; the check also keeps the cast to an unsigned
  // type from wrapping. With nRuns 3, a count of 2 is partial, 3 and -1 are not.
  const auto partial = [nRuns](G4int runs) {
    return runs >= 0 && static_cast<std::size_t>(runs) < nRuns;
  };
  for (const ScorerData* scorer : merged.theScorerDataList) {
    ++theNScorers;
    if (partial(scorer->GetNFiles())) ++theNPartialScorers;
    for (const ScoreData* entry : scorer->theScoreDataList) {
      ++theNEntries;
      if (partial(entry->theNFiles)) ++theNPartialEntries;
    }
  }
}

std::string MergeSummary::RunsUnlikeFiles(std::size_t nFiles,
                                          std::size_t nRuns) {
  if (nRuns == nFiles) return "";
  return " (" + Count(nRuns, "run", "runs") + ")";
}

std::string MergeSummary::Line(double seconds) const {
  std::string line = Diagnostics::Line("merged ") +
                     Count(theNFiles, "file", "files") +
                     RunsUnlikeFiles(theNFiles, theNRuns) + ", " +
                     Count(theNEvents, "event", "events") + ": " +
                     Count(theNScorers, "scorer", "scorers") + ", " +
                     Count(theNEntries, "entry", "entries");
  // Both counts are shown as soon as either is above zero, so the text can read "(0 scorers and 3
  // entries not in every run)".
  if (theNPartialScorers + theNPartialEntries > 0) {
    line += " (" + Count(theNPartialScorers, "scorer", "scorers") + " and " +
            Count(theNPartialEntries, "entry", "entries") +
            " not in every run)";
  }
  if (theNIdenticalEmpty > 0) {
    line += ", " + Count(theNIdenticalEmpty, "empty run", "empty runs") +
            " identical to an earlier one";
  }
  if (theNIdenticalByChance > 0) {
    line += ", " + Count(theNIdenticalByChance, "run", "runs") +
            " identical to an earlier one as chance allows (few counts or "
            "entries)";
  }
  if (theNDuplicates > 0) {
    line += ", " + Count(theNDuplicates, "duplicate run", "duplicate runs") +
            " merged (--allow-duplicates)";
  }
  // Appended as it stands, so the text has to bring its own leading separator.
  line += theConvergence;
  char time[32];
  std::snprintf(time, sizeof time, " in %.3f s", seconds);
  return line + time;
}
