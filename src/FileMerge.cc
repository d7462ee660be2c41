/*
 * Merges one file's scorer list into another's, matching scorers by their two names. Merge,
 * MergeMerged and PairScorers run the same walk, Pair, and differ in the visitor they hand it: the
 * first two merge each pair on the spot and pass on where its entries went, the third records the
 * pairs for its caller to merge. A scorer without a namesake in the receiving list is appended by
 * pointer, not copied.
 */
#include "FileMerge.hh"

#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "HashMix.hh"
#include "ScoreData.hh"
#include "ScorerMerge.hh"

namespace {

// A scorer's two names, viewed in place: they do not change while a merge
// runs.
using ScorerNames = std::pair<std::string_view, std::string_view>;

ScorerNames NamesOf(const ScorerData& scorer) {
  return {scorer.theMFDName, scorer.thePSName};
}

struct ScorerNamesHash {
  std::size_t operator()(const ScorerNames& names) const {
    return scoremerge::MixHash(std::hash<std::string_view>()(names.first),
                               std::hash<std::string_view>()(names.second));
  }
};

}  // namespace

void FileMerge::ReportSizeBefore(const FileData& into) {
  if (ScoreData::verbosity >= 2) {
    G4cout << "Score Data size before " << static_cast<const void*>(&into)
           << " " << into.theScorerDataList.size() << G4endl;
  }
}

void FileMerge::ReportSizeAfter(const FileData& into) {
  if (ScoreData::verbosity >= 2) {
    G4cout << "Score Data size after " << static_cast<const void*>(&into) << " "
           << into.theScorerDataList.size() << G4endl;
  }
}

void FileMerge::Merge(FileData& into, const FileData& other,
                      const ScorerMerged& onMerged) {
  ReportSizeBefore(into);
  Pair(into, other, [&onMerged](ScorerData& mine, const ScorerData& theirs) {
    const EntryTargets targets = ScorerMerge::Merge(mine, theirs);
    // Calling an empty std::function throws, and FileData's operator+= passes nullptr, hence the
    // test.
    if (onMerged) onMerged(mine, theirs, targets);
  });
}

void FileMerge::MergeMerged(FileData& into, const FileData& other,
                            const ScorerMerged& onMerged) {
  ReportSizeBefore(into);
  Pair(into, other, [&onMerged](ScorerData& mine, const ScorerData& theirs) {
    const EntryTargets targets = ScorerMerge::MergeMerged(mine, theirs);
    if (onMerged) onMerged(mine, theirs, targets);
  });
}

std::vector<FileMerge::ScorerPair> FileMerge::PairScorers(
    FileData& into, const FileData& other) {
  std::vector<ScorerPair> pairs;
  Pair(into, other, [&pairs](ScorerData& mine, const ScorerData& theirs) {
    // These are addresses of the scorers, not of list slots, so they stay valid when a later
    // append in Pair reallocates the list.
    pairs.push_back({&mine, &theirs});
  });
  return pairs;
}

// Names do not change during a merge, so a scorer of the other file is
// merged exactly when a scorer of the receiving file has its names, in the
// order of a plain nested loop over both lists.
void FileMerge::Pair(FileData& into, const FileData& other,
                     const PairVisitor& merge) {
  // With A, A receiving and A, B, B coming in, A is merged into both receiving scorers, the first
  // B is appended and the second B is merged into it, which leaves three scorers.
  std::vector<ScorerData*>& mine = into.theScorerDataList;
  const std::size_t nMine = mine.size();
  const std::size_t nOther = other.theScorerDataList.size();
  std::unordered_map<ScorerNames, std::vector<std::size_t>, ScorerNamesHash>
      namesakes;
  namesakes.reserve(nOther);
  for (std::size_t j = 0; j < nOther; ++j) {
    namesakes[NamesOf(*other.GetScorerData(j))].push_back(j);
  }
  std::vector<G4bool> merged(nOther, false);
  for (std::size_t i = 0; i < nMine; ++i) {
    ScorerData* scorer = mine[i];
    const auto found = namesakes.find(NamesOf(*scorer));
    if (found != namesakes.end()) {
      for (std::size_t j : found->second) {
        merge(*scorer, *other.GetScorerData(j));
        merged[j] = true;
      }
    }
    ReportSizeAfter(into);
  }
  std::unordered_map<ScorerNames, std::size_t, ScorerNamesHash> taken;
  for (std::size_t j = 0; j < nOther; ++j) {
    if (merged[j]) continue;
    ScorerData* theirs = other.GetScorerData(j);
    const auto found = taken.find(NamesOf(*theirs));
    if (found != taken.end()) {
      merge(*mine[found->second], *theirs);
    } else {
      // The size is read before the push_back, so it is the position the appended scorer is about
      // to take.
      taken.emplace(NamesOf(*theirs), mine.size());
      // Both files now point to the same ScorerData, so merging a later namesake into it changes
      // the other file's scorer too.
      mine.push_back(theirs);
    }
    ReportSizeAfter(into);
  }
}
