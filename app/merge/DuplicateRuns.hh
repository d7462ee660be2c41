// Finds a run whose content is identical to an earlier run's: a job
// collected twice, or two jobs started with the same random seed. Merged,
// it would count the same events and scores twice, so such a run is bad
// input unless the user allows it. Runs that scored nothing (every value
// 0, as short runs of a sparse scorer often are) are identical for good
// reason and are only counted.
#ifndef DuplicateRuns_hh
#define DuplicateRuns_hh

#include <cstddef>
#include <string>
#include <unordered_map>

#include "input/ContentHash.hh"
#include "input/ParsedRun.hh"

class DuplicateRuns {
 public:
  explicit DuplicateRuns(bool allow) : theAllow(allow) {}

  // Throws the InputError for a run identical to one taken before that
  // scored something, unless duplicates are allowed.
  void Check(const ParsedRun& run) const;
  // Takes a run that passed Check and is merged.
  void Take(const ParsedRun& run);

  // Runs taken that were identical to an earlier one: those that scored
  // nothing, and those merged only because duplicates are allowed.
  std::size_t IdenticalEmpty() const { return theIdenticalEmpty; }
  std::size_t Allowed() const { return theAllowed; }

 private:
  const std::string* Earlier(const ParsedRun& run) const;

  bool theAllow;
  std::unordered_map<ContentHash, std::string, ContentHash::Hasher> theFirst;
  std::size_t theIdenticalEmpty = 0;
  std::size_t theAllowed = 0;
};

#endif
