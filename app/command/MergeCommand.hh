// The merge from start to end, as a list of stages run in order: gather
// the runs, refuse an output that would destroy something, read and check
// each run and merge its records into the first, write the report and the
// tables asked for and, unless quiet, a summary line on standard error.
#ifndef MergeCommand_hh
#define MergeCommand_hh

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "command/CommandOptions.hh"
#include "input/InputList.hh"
#include "merge/MergedRuns.hh"

class MergePeers;
class ReadPipeline;
struct StateContent;
class Progress;

class MergeCommand {
 public:
  // With peers, the merge is spread over their processes (MergePeers).
  explicit MergeCommand(CommandOptions options, MergePeers* peers = nullptr);

  int Run();

 private:
  class MergeAlone;
  // What one merge holds from stage to stage; made by Merge, so that
  // everything in it is gone (temporary outputs removed, records freed)
  // before a failure is reported.
  struct Work;

  // Merge, its failure reported; sets alone where the leader is to merge
  // alone.
  int Attempt(bool& alone);
  void Merge();

  void GatherInputs(Work& work);
  void PrepareOutputs(Work& work) const;
  void ReadAndMerge(Work& work) const;
  // Combines the results of the peers into the leader's.
  void Combine(Work& work) const;
  // Refuses a merge that every input was skipped from, and says how many.
  void CheckCoverage(Work& work) const;
  void Write(Work& work) const;
  // What the merge so far holds as a merge state, handed to use.
  static void WithState(Work& work,
                        const std::function<void(const StateContent&)>& use);
  // The merge so far as a merge state, for a later merge to go on from.
  static void WriteState(Work& work, std::ostream& out);
  // Goes on from a merge state, read from the file (none where it is
  // refused before it is read): its runs into the ledger, its records into
  // the merge.
  static void MergeState(Work& work, const std::string& file,
                         std::optional<MergedRuns>& read);
  void Summarise(const Work& work) const;

  // Reads the next run of the pipeline and merges it, or skips it as bad.
  void MergeNext(Work& work, ReadPipeline& pipeline, Progress& progress) const;

  bool Leads() const;
  // The peers the merge is spread over; none when merging alone.
  MergePeers* Peers() const;
  // Over more than one process.
  bool Spread() const;
  // A note on a file: written, or held for Reconcile while spread.
  void Note(Work& work, Progress& progress, const std::string& line) const;
  // After the parts are read: whether they agree with one check of every
  // run, in input order, as one process would have met them. When they
  // do, the leader writes every part's notes, in input order, up to the
  // first part that failed; throws MergeAlone, the inputs kept for the
  // leader, when they do not.
  void Reconcile(Work& work, bool failed);
  // Runs a stage; with peers, all agree afterwards whether any failed.
  void Stage(const std::function<void()>& stage) const;

  CommandOptions theOptions;
  MergePeers* thePeers;
  // The leader merges every input alone (the parts did not agree), the
  // inputs gathered first.
  bool theAlone = false;
  std::optional<InputList> theGathered;
};

#endif
