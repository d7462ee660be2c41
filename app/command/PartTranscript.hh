// What a process of a merge spread over several met of the duplicate check
// in its part of the inputs, in input order: each run's summary and each
// merge state's runs, with the verdict its own check gave (taken, or the
// message it was refused with). A process sees only the runs of its own
// part, so a run that copies one of another process's part is taken there;
// the leader replays the parts' transcripts in input order against one
// check, as one process would meet the runs, and the merge is spread only
// where every verdict is the one the replay gives.
#ifndef PartTranscript_hh
#define PartTranscript_hh

#include <string>
#include <vector>

#include "checks/DuplicateRuns.hh"
#include "checks/RunSummary.hh"
#include "merge/MergedRuns.hh"

class PartTranscript {
 public:
  // refusal: empty for a run or state taken, else what it was refused
  // with.
  void AddRun(const RunSummary& run, const std::string& refusal);
  // A state refused is known by its file alone: its runs were not taken.
  // A state taken comes with its runs and, where it keeps them, their
  // summaries (summaries, null where it keeps none).
  void AddState(const std::string& file,
                const std::vector<MergedRuns::Run>& runs,
                const std::vector<const RunSummary*>& summaries,
                const std::string& refusal);
  // The process ended its part on a failure: the parts after it are not
  // read as one process would read them, and need not agree.
  void EndFailed();

  const std::string& Text() const { return theText; }

  // Whether the transcripts of the parts after the first, in input
  // order, get the verdicts they hold from one check of every run that
  // goes on from the first part's (first: its check, as its process left
  // it).
  static bool Agree(const DuplicateRuns& first,
                    const std::vector<std::string>& parts);

 private:
  std::string theText;
};

#endif
