// Finds a run whose content is identical to an earlier run's: a job
// collected twice, or two jobs started with the same random seed. Merged,
// it would count the same events and scores twice, so such a run is bad
// input unless the user allows it. Runs that scored nothing (every value
// 0, as short runs of a sparse scorer often are) are identical for good
// reason and are only counted; but one that a merge state holds, under the
// same file name with the same content, is that very run, which the state
// has merged already.
#ifndef DuplicateRuns_hh
#define DuplicateRuns_hh

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "input/ParsedRun.hh"
#include "merge/MergedRuns.hh"
#include "system/ContentHash.hh"

class DuplicateRuns {
 public:
  explicit DuplicateRuns(bool allow) : theAllow(allow) {}

  // Throws the InputError for a run identical to one taken before that
  // scored something, or for a run that scored nothing and that a merge
  // state taken before holds, unless duplicates are allowed.
  void Check(const ParsedRun& run) const;
  // Takes a run that passed Check and is merged.
  void Take(const ParsedRun& run);

  // The same for the runs a merge state stands for, all at once: throws
  // the InputError naming the state for a run of it identical to one taken
  // before (a run given with a state that holds it, or two states that
  // share a run; for a run that scored nothing, one of the same file as
  // well), and takes them all only when none is.
  void CheckAndTake(const std::string& state,
                    const std::vector<MergedRuns::Run>& runs);

  // Runs taken that were identical to an earlier one: those that scored
  // nothing, and those merged only because duplicates are allowed.
  std::size_t IdenticalEmpty() const { return theIdenticalEmpty; }
  std::size_t Allowed() const { return theAllowed; }

 private:
  // A run that scored nothing, taken before from this file with this
  // content: where it was taken, and whether a merge state held it.
  struct EmptyRun {
    std::string where;
    bool inState = false;
  };

  const std::string* Earlier(const ContentHash& hash) const;
  const EmptyRun* EarlierEmpty(const std::string& file,
                               const ContentHash& hash) const;
  void Take(const ContentHash& hash, bool scoredNothing,
            const std::string& where);
  void TakeEmpty(const std::string& file, const ContentHash& hash,
                 const std::string& where, bool inState);

  bool theAllow;
  std::unordered_map<ContentHash, std::string, ContentHash::Hasher> theFirst;
  // By the file as given and the content's hash.
  std::unordered_map<std::string, EmptyRun> theEmpty;
  std::size_t theIdenticalEmpty = 0;
  std::size_t theAllowed = 0;
};

#endif
