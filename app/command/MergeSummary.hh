// The line on standard error after a merge: how much was merged (input
// files and, where merge states make them more, the runs they hold), what is
// missing from some runs (such entries count 0 in the runs that lack them,
// and such scorers are merged without those runs and their events, which
// the user may want to know), and how long it took.
#ifndef MergeSummary_hh
#define MergeSummary_hh

#include <cstddef>
#include <string>

#include "globals.hh"

class FileData;

class MergeSummary {
 public:
  // The merged file of nRuns runs with nEvents events in all, read from
  // nFiles input files (score files, one run each, and merge states). A
  // scorer or entry is missing from some runs when fewer runs than nRuns
  // were summed into it; entries count the SUM ALL lines too.
  MergeSummary(const FileData& merged, std::size_t nFiles, std::size_t nRuns,
               G4long nEvents);

  // "scoremerge: merged 3 files, 6000 events: 2 scorers, 9 entries (1
  // scorer and 3 entries not in every run) in 0.004 s", or "merged 2 files
  // (61 runs), ..." where merge states among them hold more runs than
  // there are files; identical runs, when there are any, are counted
  // before the time: "..., 2 empty runs identical to an earlier one in
  // 0.004 s".
  std::string Line(double seconds) const;

  // " (61 runs)" after a count of files that hold that many runs, and
  // nothing where each file is one run.
  static std::string RunsUnlikeFiles(std::size_t nFiles, std::size_t nRuns);

  std::size_t theNFiles;
  std::size_t theNRuns;
  G4long theNEvents;
  std::size_t theNScorers = 0;
  std::size_t theNEntries = 0;
  std::size_t theNPartialScorers = 0;
  std::size_t theNPartialEntries = 0;
  // Runs merged although identical to an earlier one: those that scored
  // nothing, those that can agree by chance, and those let through by
  // --allow-duplicates.
  std::size_t theNIdenticalEmpty = 0;
  std::size_t theNIdenticalByChance = 0;
  std::size_t theNDuplicates = 0;
  // With the convergence checks, their count before the time
  // (ConvergenceReport::Summary).
  std::string theConvergence;
};

#endif
