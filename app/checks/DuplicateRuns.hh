// Finds a run that is a copy of an earlier run: a job collected twice, or
// two jobs started with the same random seed. Merged, it would count the
// same events and scores twice.
//
// A run is identical to an earlier one when its content as read is: its
// events and every block's entries, values and errors as numbers, whatever
// the spacing, line ends, order of lines or compression of its file
// (CopySignature). That is bad input unless the user allows it, but only
// where agreeing by chance is implausible: runs of few counts, of whole
// numbers or of few entries can agree by chance (RunSummary::chanceLog10
// above kImplausible), and are merged and counted. Runs that scored
// nothing are identical for good reason and are counted apart. But a run
// that a merge state holds, under the same file name with the same bytes,
// is that very run, which the state has merged already: refused whatever
// chance would allow. Under another name, its bytes are judged as a copy's
// content is. Either verdict is the same whether the run comes before the
// state or after it; only the input named differs (the one that comes
// last, which -k would skip).
//
// A run whose sampled values and SUM ALL lines agree with an earlier run's
// to about 6 significant digits without being identical is a likely copy
// written again with fewer digits, named where chance is as implausible.
#ifndef DuplicateRuns_hh
#define DuplicateRuns_hh

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "checks/CopySignature.hh"
#include "checks/RunSummary.hh"
#include "merge/MergedRuns.hh"
#include "system/ContentHash.hh"
#include "system/FlatIndex.hh"

class DuplicateRuns {
 public:
  // A chance of agreeing below 10^kImplausible: with a million runs there
  // are 5 * 10^11 pairs, so a campaign would see one with a chance of 1 in
  // 2,000 at most.
  static constexpr double kImplausible = -15;

  explicit DuplicateRuns(bool allow) : theAllow(allow) {}

  // What the check works out of a run by itself, before comparing it
  // with the runs taken: made on any thread (where the run is read), so
  // that the thread that takes the runs in order only looks them up.
  struct Known {
    CopySignature signature;
    std::string shown;    // its file as the messages name it
    ContentHash fileKey;  // of its file as given and its bytes

    static Known Of(const RunSummary& run);
  };

  // What Check worked out of a run, for Take.
  struct Seen {
    Known known;
    bool plausible = false;  // chance agreement is plausible
    // The earlier run of the same content, if any, as taken when Check
    // looked: Take must follow Check with no other run taken between.
    const std::string* earlier = nullptr;
  };

  // Throws the InputError for a run identical to one taken before, where
  // chance agreement is implausible, unless duplicates are allowed. A run
  // that a merge state taken before holds (of the file and bytes of one of
  // its runs, or of its bytes under another name where chance agreement
  // is implausible) is refused as already merged through that state.
  Seen Check(const RunSummary& run) const { return Check(run, Known::Of(run)); }
  // The same with what was worked out of the run beforehand.
  Seen Check(const RunSummary& run, Known known) const;
  // Starts loading what Check and Take look up of the run, so that they
  // wait for memory once, not once for each table.
  void Prefetch(const RunSummary& run, const Known& known) const;
  // Takes a run that passed Check and is merged, with what Check gave;
  // returns the earlier run it is a likely copy of, if any.
  std::optional<std::string> Take(const RunSummary& run, Seen seen);

  // The same for the runs a merge state stands for, all at once, by the
  // hashes of their files' bytes (where that is all a state has of them):
  // throws the InputError naming the state for a run of it taken before,
  // and takes them all only when none is. A run read from its file before
  // is refused as Check refuses it after the state, naming it. Runs of
  // states taken before (two states that share runs) are refused naming
  // the states and how many runs each shares: the same file and bytes,
  // whatever they scored, or the same bytes under another name unless they
  // scored nothing or, as the earlier state's summary of the run says, can
  // agree by chance.
  void CheckAndTake(const std::string& state,
                    const std::vector<MergedRuns::Run>& runs);
  // The same, where the state keeps a summary of some of its runs
  // (summaries, in run order, null where it keeps none): a run of it is
  // identical to one taken before by its content as read too, where
  // chance agreement is implausible, as Check says; and one whose bytes
  // can agree by chance is merged and counted as such.
  void CheckState(const std::string& state,
                  const std::vector<MergedRuns::Run>& runs,
                  const std::vector<const RunSummary*>& summaries) const;
  // Takes a run of a state that passed CheckState, in run order; returns
  // the earlier run it is a likely copy of, if any, as Take does, for a
  // run with a summary.
  std::optional<std::string> TakeFromState(const std::string& state,
                                           const MergedRuns::Run& run,
                                           const RunSummary* summary);

  // The file of the run taken last by Take, as the messages name it, kept
  // as long as this.
  const std::string& Taken() const { return theWhere.back(); }

  // Runs taken that were identical to an earlier one: those that scored
  // nothing, those that can agree by chance, and those merged only because
  // duplicates are allowed.
  std::size_t IdenticalEmpty() const { return theIdenticalEmpty; }
  std::size_t IdenticalByChance() const { return theIdenticalByChance; }
  std::size_t Allowed() const { return theAllowed; }

 private:
  // A run taken before from this file with this content: where it was
  // taken (in theWhere), and the merge state that held it, if any (then a
  // run of the same file and bytes is that very run, however likely a
  // chance agreement).
  // One is kept for every run taken: a merge state by its number in
  // theStates (0 for none), not its name.
  struct FileRun {
    std::uint32_t where = 0;
    std::uint32_t state = 0;  // 0 for a run read from its file
  };
  // A run of a merge state, as the state names it.
  struct StateRun {
    std::string run;
    std::uint32_t state = 0;
  };
  using ByHash = FlatIndex<ContentHash, ContentHash::Hasher>;

  // How a run was taken: read from its file or through a state, its
  // scores such that they can agree by chance or not.
  enum class Kind : char { kRead, kReadByChance, kInState, kInStateByChance };

  const FileRun* EarlierFile(const ContentHash& fileKey) const;
  void TakeFile(const ContentHash& fileKey, std::uint32_t where,
                std::uint32_t state);
  // The number of a state whose runs are being taken (its name as shown),
  // from 1; and the name of a number.
  std::uint32_t StateNumber(const std::string& state);
  const std::string& StateName(std::uint32_t state) const {
    return theStates[state - 1];
  }
  // An identical run taken, as IdenticalEmpty, IdenticalByChance and
  // Allowed count it: one that scored nothing, else one whose scores can
  // agree by chance, else one taken because duplicates are allowed.
  void CountIdentical(bool scoredNothing, bool byChance);
  // Puts the runs read from their files so far in theByFile.
  void ListFilesRead() const;
  // How the first run taken of these bytes was taken, if any.
  std::optional<Kind> FirstKind(const ContentHash& hash) const;
  // The refusals of CheckState by bytes: a run of the state read from its
  // file before, then runs shared with states taken before.
  void CheckGivenBefore(const std::string& state,
                        const std::vector<MergedRuns::Run>& runs) const;
  void CheckShared(const std::string& state,
                   const std::vector<MergedRuns::Run>& runs) const;
  const std::string* Earlier(const RunSummary& run,
                             const CopySignature& signature) const;
  const std::string* EarlierBytes(const ContentHash& hash) const;
  // Takes a run's content as read and its signature, named where, and its
  // bytes, named bytesWhere; returns the earlier run it is a likely copy
  // of, if any.
  std::optional<std::string> TakeSignature(const RunSummary& run, Seen seen,
                                           std::uint32_t where,
                                           std::uint32_t bytesWhere);
  const std::string* Found(const ByHash& map, const ContentHash& hash) const;
  std::uint32_t Where(std::string where, Kind kind);
  static bool Plausible(const RunSummary& run);
  static std::string Odds(const RunSummary& run);

  bool theAllow;
  // Where each run taken was taken, as the messages name it: the maps hold
  // its place here; beside it, how.
  std::deque<std::string> theWhere;
  std::vector<Kind> theKind;
  // The first run of each content as read, and of each file's bytes.
  ByHash theFirst;
  ByHash theFirstBytes;
  // The first run of the states taken with each file's bytes.
  std::unordered_map<ContentHash, StateRun, ContentHash::Hasher> theInState;
  // The contents as read of the runs of states taken, where the state
  // keeps them.
  std::unordered_set<ContentHash, ContentHash::Hasher> theContentInState;
  // The signatures of the runs taken, by both their keys: for each of the
  // two, the last signature taken with a key, and for each signature the
  // one taken before it with the same key (kNone for none), so that a
  // key's signatures are met the last taken first.
  static constexpr std::uint32_t kNone = ~std::uint32_t(0);
  std::deque<std::pair<CopySignature, std::uint32_t>> theSignatures;
  FlatIndex<std::uint64_t, std::hash<std::uint64_t>> theLastByKey[2];
  std::vector<std::uint32_t> theBeforeByKey[2];
  // By a hash of the file as given and the content's hash: every run.
  // Looked up only where merge states are merged, so the runs read from
  // their files are listed in theFilesRead, in order, until then.
  mutable std::unordered_map<ContentHash, FileRun, ContentHash::Hasher>
      theByFile;
  mutable std::vector<std::pair<ContentHash, std::uint32_t>> theFilesRead;
  // The states whose runs were taken, as shown, by number (from 1).
  std::vector<std::string> theStates;
  bool theStatesTaken = false;  // a run of a state is in theByFile
  std::size_t theIdenticalEmpty = 0;
  std::size_t theIdenticalByChance = 0;
  std::size_t theAllowed = 0;
};

#endif
