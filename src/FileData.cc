#include "FileData.hh"

#include <functional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "EntryTargets.hh"
#include "HashMix.hh"
#include "ScoreData.hh"
#include "ScorerData.hh"

G4long FileData::theNEventsSum = 0;

namespace {

void PrintSizeAfter(const FileData& file) {
  if (ScoreData::verbosity >= 2) {
    G4cout << "Score Data size after " << static_cast<const void*>(&file) << " "
           << file.theScorerDataList.size() << G4endl;
  }
}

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

ScorerData* FileData::GetScorerData(std::size_t position) const {
  if (position >= theScorerDataList.size()) return nullptr;
  return theScorerDataList[position];
}

FileData FileData::operator+=(const FileData& other) {
  Merge(other, nullptr);
  return *this;
}

void FileData::Merge(const FileData& other, const ScorerMerged& onMerged) {
  if (ScoreData::verbosity >= 2) {
    G4cout << "Score Data size before " << static_cast<const void*>(this) << " "
           << theScorerDataList.size() << G4endl;
  }
  const PairVisitor merge = [&onMerged](ScorerData& into,
                                        const ScorerData& from) {
    MergeScorer(into, from, onMerged);
  };
  if (ScorerData::theNestedLoopMerge) {
    PairNested(other, merge);
  } else {
    PairIndexed(other, merge);
  }
}

std::vector<FileData::ScorerPair> FileData::PairScorers(const FileData& other) {
  std::vector<ScorerPair> pairs;
  const PairVisitor note = [&pairs](ScorerData& into, const ScorerData& from) {
    pairs.push_back({&into, &from});
  };
  if (ScorerData::theNestedLoopMerge) {
    PairNested(other, note);
  } else {
    PairIndexed(other, note);
  }
  return pairs;
}

void FileData::MergeScorer(ScorerData& into, const ScorerData& from,
                           const ScorerMerged& onMerged) {
  const EntryTargets targets = into.Merge(from);
  if (onMerged) onMerged(into, from, targets);
}

// The plain pairing, each scorer of this file against each of the other.
// Quadratic in the number of scorers; kept for comparison.
void FileData::PairNested(const FileData& other, const PairVisitor& merge) {
  const std::size_t nMine = theScorerDataList.size();
  const std::size_t nOther = other.theScorerDataList.size();
  std::set<const ScorerData*> merged;
  for (std::size_t i = 0; i < nMine; ++i) {
    ScorerData* mine = theScorerDataList[i];
    for (std::size_t j = 0; j < nOther; ++j) {
      ScorerData* theirs = other.GetScorerData(j);
      if (!(*mine != *theirs)) {
        merge(*mine, *theirs);
        merged.insert(theirs);
      }
    }
    PrintSizeAfter(*this);
  }
  // Scorers this file lacks are taken over, so that their results are
  // reported. A second one with the same names merges into the first.
  for (std::size_t j = 0; j < nOther; ++j) {
    ScorerData* theirs = other.GetScorerData(j);
    if (merged.count(theirs) != 0) continue;
    G4bool taken = false;
    for (std::size_t i = nMine; i < theScorerDataList.size(); ++i) {
      ScorerData* adopted = theScorerDataList[i];
      if (!(*theirs != *adopted)) {
        merge(*adopted, *theirs);
        taken = true;
        break;
      }
    }
    if (!taken) theScorerDataList.push_back(theirs);
    PrintSizeAfter(*this);
  }
}

// The same merge with the scorers paired through their names. Names do not
// change during a merge, so a scorer of the other file is merged exactly
// when a scorer of this file has its names, and the merges happen in the
// nested loop's order: this file's scorers in turn, each receiving its
// namesakes of the other file in their order.
void FileData::PairIndexed(const FileData& other, const PairVisitor& merge) {
  const std::size_t nMine = theScorerDataList.size();
  const std::size_t nOther = other.theScorerDataList.size();
  std::unordered_map<ScorerNames, std::vector<std::size_t>, ScorerNamesHash>
      namesakes;
  namesakes.reserve(nOther);
  for (std::size_t j = 0; j < nOther; ++j) {
    namesakes[NamesOf(*other.GetScorerData(j))].push_back(j);
  }
  std::vector<G4bool> merged(nOther, false);
  for (std::size_t i = 0; i < nMine; ++i) {
    ScorerData* mine = theScorerDataList[i];
    const auto found = namesakes.find(NamesOf(*mine));
    if (found != namesakes.end()) {
      for (std::size_t j : found->second) {
        merge(*mine, *other.GetScorerData(j));
        merged[j] = true;
      }
    }
    PrintSizeAfter(*this);
  }
  std::unordered_map<ScorerNames, std::size_t, ScorerNamesHash> taken;
  for (std::size_t j = 0; j < nOther; ++j) {
    if (merged[j]) continue;
    ScorerData* theirs = other.GetScorerData(j);
    const auto found = taken.find(NamesOf(*theirs));
    if (found != taken.end()) {
      merge(*theScorerDataList[found->second], *theirs);
    } else {
      taken.emplace(NamesOf(*theirs), theScorerDataList.size());
      theScorerDataList.push_back(theirs);
    }
    PrintSizeAfter(*this);
  }
}

void FileData::Print(std::ostream& out) {
  PrintEvents(out);
  for (ScorerData* scorer : theScorerDataList) scorer->Print(out);
}

void FileData::PrintEvents(std::ostream& out) const {
  out << "  Number of events processed : " << theNEventsSum << std::endl;
}
