// Where a merged result came from, for the JSON table, beside the runs
// merged (MergedRuns::Run, in merge order with their events and content
// hashes): the version of the command that merged them and the files
// skipped, each with the reason.
#ifndef Provenance_hh
#define Provenance_hh

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "merge/MergedRuns.hh"

class InputError;

class Provenance {
 public:
  using Skipped = MergedRuns::Skipped;

  void AddSkipped(const InputError& error);
  // A file skipped by another process of the same merge, or by the merge
  // that made a merge state.
  void AddSkipped(Skipped skipped) { theSkipped.push_back(std::move(skipped)); }

  static const char* Version();
  const std::vector<Skipped>& SkippedFiles() const { return theSkipped; }

 private:
  std::vector<Skipped> theSkipped;
};

#endif
