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

class InputError;

class Provenance {
 public:
  struct Skipped {
    std::string file;
    std::size_t line = 0;  // 0: the file as a whole
    std::string reason;
  };

  void AddSkipped(const InputError& error);
  // A file skipped by another process of the same merge.
  void AddSkipped(Skipped skipped) { theSkipped.push_back(std::move(skipped)); }

  static const char* Version();
  const std::vector<Skipped>& SkippedFiles() const { return theSkipped; }

 private:
  std::vector<Skipped> theSkipped;
};

#endif
