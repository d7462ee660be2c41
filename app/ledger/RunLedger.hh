// The book of the runs of one merge, or of one check (--check), kept run
// by run in merge order: the runs that went in (each with its file, the
// hash of its content, whether it scored anything and its events), their
// events in all and per primitive scorer name, the runs identical to an
// earlier one (DuplicateRuns), how the runs fit together (RunConsistency)
// and the files skipped as bad, with their reasons (Provenance).
//
// A run comes in from its score file (Admit) or through a merge state that
// stands for runs merged before, here or on another process (AdmitState).
// Either is booked or refused with an InputError naming its file, before
// any of its records reach the merge (RunMerger), which they are left to.
#ifndef RunLedger_hh
#define RunLedger_hh

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "checks/CheckedRuns.hh"
#include "checks/DuplicateRuns.hh"
#include "checks/PreparedRun.hh"
#include "checks/RunConsistency.hh"
#include "input/ParsedRun.hh"
#include "ledger/Provenance.hh"
#include "merge/EventTotal.hh"
#include "merge/MergedRuns.hh"

class InputError;

class RunLedger {
 public:
  // A merge lists its runs, counts their events and books them with the
  // library's event totals. A check merges nothing, so it lists no runs,
  // counts no events and leaves the library alone; it refuses copies and
  // sees how the runs fit together as a merge of them would.
  enum class Purpose { kMerge, kCheck };

  RunLedger(Purpose purpose, bool allowDuplicates);
  // The pair check names the runs by the copy check's names of them.
  RunLedger(const RunLedger&) = delete;
  RunLedger& operator=(const RunLedger&) = delete;

  // Keeps, from here on, what the checks across runs know of each run
  // admitted (CheckedRuns), for a merge state to carry: a merge that
  // writes a state, or whose processes hand on their merged parts.
  void KeepChecks() {
    if (!theChecked) theChecked.emplace();
  }
  // What was kept, in merge order, or null.
  const CheckedRuns* Checks() const {
    return theChecked ? &*theChecked : nullptr;
  }

  // A run read from its score file, before any of it reaches the library.
  // Refused when its content is an earlier run's (unless duplicates are
  // allowed or it scored nothing) or, in a merge, when its events take
  // the total past 64 bits; otherwise, in a merge, listed after the runs
  // so far with its events added and booked under its scorers' names, and
  // its content known and its scorers and bins compared with the earlier
  // runs'.
  void Admit(const ParsedRun& run);
  // The same with what the checks worked out of the run beforehand
  // (PreparedRun::Of, on the thread that read it), none where nothing
  // was.
  void Admit(const ParsedRun& run, std::optional<PreparedRun> prepared);

  // A merge state given among the inputs, read by read (StateReader).
  // Refused at verbosity 1 and more (StateVerbosity) before it is read,
  // when it does not read, or when a run of it was taken already, by its
  // bytes or by its content as read (DuplicateRuns::CheckState); then, in
  // a merge, when its events take the total past 64 bits. Otherwise its
  // runs are checked across runs one by one in their order, as runs given
  // here would be (by what the state keeps of them: CheckedRuns), and, in
  // a merge, listed after those so far, its events added and its event
  // totals booked with the library's as its runs booked them. Returns the state
  // with its records and extras (in a merge its runs moved into the ledger) for
  // the merge to go on from; none for a state of no runs (a process that had
  // none to merge). The files its merge skipped are listed after those so far,
  // for the JSON table (not counted: they were no inputs of this merge).
  std::optional<MergedRuns> AdmitState(const std::string& file,
                                       const std::function<MergedRuns()>& read);
  // The same from the state's text.
  std::optional<MergedRuns> AdmitState(const std::string& file,
                                       const std::string& text);
  // The same for a state read already (the merged part of a later process,
  // from its binary form), from the duplicate check on.
  std::optional<MergedRuns> AdmitRead(const std::string& file,
                                      MergedRuns state);

  // A file skipped as bad (-k): counted, and kept with its reason.
  void Skip(const InputError& error);
  // The files skipped by every process of a merge spread over several,
  // counted on the one that leads it; each process's are listed with their
  // reasons in the merged part it hands on (a merge state).
  void CountSkippedInAll(std::size_t skipped) { theSkipped = skipped; }

  // Books the events of every run admitted as the library's event total,
  // for the report's first line.
  void BookEventTotal() const;

  // The runs admitted, in merge order, those that states stand for
  // included.
  const std::vector<MergedRuns::Run>& Runs() const { return theRuns; }
  const EventTotal& Events() const { return theEvents; }
  const DuplicateRuns& Duplicates() const { return theDuplicates; }
  const RunConsistency& Consistency() const { return theConsistency; }
  std::size_t Skipped() const { return theSkipped; }
  const Provenance& Sources() const { return theProvenance; }

 private:
  bool Merges() const { return thePurpose == Purpose::kMerge; }
  // In a merge, lists the run after those so far, adds its events and
  // books them under its scorers' names.
  void Book(const ParsedRun& run);
  // Lists a state's skipped files after those so far.
  void TakeSkipped(MergedRuns& state);
  // Refuses a state that holds a copy of a run taken before; otherwise
  // takes its runs for the checks across runs, one by one in their order,
  // as the runs themselves would have been.
  void CheckStateRuns(const std::string& file, const MergedRuns& state);

  Purpose thePurpose;
  std::vector<MergedRuns::Run> theRuns;
  EventTotal theEvents;
  DuplicateRuns theDuplicates;
  RunConsistency theConsistency;
  // The range bins of the run being admitted, the list kept from run to run.
  RunConsistency::RunBins theBins;
  std::optional<CheckedRuns> theChecked;  // kept for a merge state
  std::size_t theSkipped = 0;
  Provenance theProvenance;
};

#endif
