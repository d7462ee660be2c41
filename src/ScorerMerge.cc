#include "ScorerMerge.hh"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "ScoreData.hh"

namespace {

// How many leading positions of a list of listSize entries the plain
// nested loop compares: the positions j with j < nEntries + 1 (as doubles),
// and never one past the list. None for a NaN count.
std::size_t CandidateCount(G4double nEntries, std::size_t listSize) {
  const G4double bound = nEntries + 1;
  if (!(bound > 0)) return 0;
  if (bound >= static_cast<G4double>(listSize)) return listSize;
  return static_cast<std::size_t>(std::ceil(bound));
}

constexpr std::size_t kPrefetchAhead = 16;

}  // namespace

EntryTargets ScorerMerge::Merge(ScorerData& into, const ScorerData& other) {
  EntryTargets targets = MatchEntries(into, other);
  AccumulateEntries(into, other, targets, 0, targets.Size());
  return targets;
}

EntryTargets ScorerMerge::MatchEntries(ScorerData& into,
                                       const ScorerData& other) {
  WriteMatchHeader(into, other);
  return Match(into, other, CanMatchIndexed(into, other));
}

EntryTargets ScorerMerge::MatchInOrder(ScorerData& into,
                                       const ScorerData& other) {
  WriteMatchHeader(into, other);
  return Match(into, other, false);
}

void ScorerMerge::WriteMatchHeader(const ScorerData& into,
                                   const ScorerData& other) {
  if (ScoreData::verbosity >= 1) {
    G4cout << static_cast<const void*>(&into) << " SCORER TO ADD "
           << other.thePSName << " N= " << other.theNEntries << " TO "
           << into.thePSName << " N= " << into.theNEntries << G4endl;
  }
}

G4bool ScorerMerge::CanMatchIndexed(const ScorerData& into,
                                    const ScorerData& other) {
  return into.theScoreDataList.size() + other.theScoreDataList.size() <=
         EntryIndex::kMaxEntries;
}

EntryTargets ScorerMerge::Match(ScorerData& into, const ScorerData& other,
                                G4bool indexed, G4int runs) {
  EntryTargets targets;
  targets.Reserve(other.theScoreDataList.size());
  if (indexed) {
    MatchIndexed(into, other, targets);
  } else {
    MatchNested(into, other, targets);
  }
  into.theNFiles += runs;
  return targets;
}

EntryTargets ScorerMerge::MergeMerged(ScorerData& into,
                                      const ScorerData& other) {
  EntryTargets targets =
      Match(into, other, CanMatchIndexed(into, other), other.theNFiles);
  for (std::size_t i = 0; i < targets.Size(); ++i) {
    const ScoreData& entry = *other.theScoreDataList[i];
    if (targets.IsAdopted(i)) {
      into.ReportHeld(targets.Position(i) + 1);
      continue;
    }
    into.theScoreDataList[targets.Position(i)]->AddWhole(entry);
  }
  return targets;
}

EntryLookup ScorerMerge::StartMatch(ScorerData& into, const ScorerData& other) {
  WriteMatchHeader(into, other);
  EntryLookup lookup;
  // A block merged into itself adopts into the list it is read from.
  if (&other == &into || !CanMatchIndexed(into, other)) return lookup;
  into.theEntryIndex.Get().Begin(into.theScoreDataList);
  lookup.theInto = &into;
  lookup.theFrom = &other;
  lookup.theIntoSize = into.theScoreDataList.size();
  lookup.theFromSize = other.theScoreDataList.size();
  lookup.theCandidates =
      CandidateCount(into.theNEntries, into.theScoreDataList.size());
  // The entries MatchIndexed takes before the count stops it, or a missing
  // entry does.
  const std::size_t taken =
      CandidateCount(other.theNEntries, other.theScoreDataList.size());
  lookup.thePositions.resize(taken);
  lookup.theFlags.assign(taken, 0);
  return lookup;
}

void ScorerMerge::PrepareMatch(ScorerData& into) {
  if (into.theScoreDataList.size() > EntryIndex::kMaxEntries) return;
  into.theEntryIndex.Get().Begin(into.theScoreDataList);
}

void ScorerMerge::LookUpEntries(const ScorerData& into, const ScorerData& other,
                                EntryLookup& lookup, std::size_t begin,
                                std::size_t end) {
  const EntryIndex* index = into.theEntryIndex.Peek();
  if (!IsUsable(into, other, lookup) || index == nullptr) return;
  const std::size_t taken = lookup.Size();
  end = std::min(end, taken);
  if (begin >= end) return;
  // The ranges that tile the lookup check shares of the index that tile
  // it, so that every position is checked once all are looked up. (Both
  // sizes are below 2^32.)
  const std::size_t held = lookup.theIntoSize;
  const G4bool holds = index->Holds(begin * held / taken, end * held / taken,
                                    into.theScoreDataList);
  const std::vector<ScoreData*>& theirs = other.theScoreDataList;
  EntryIndex::Cursor cursor{begin, begin};
  for (std::size_t i = begin; i < end; ++i) {
    if (i + kPrefetchAhead < end) {
      scoremerge::PrefetchIndex(theirs[i + kPrefetchAhead]);
    }
    const ScoreData* entry = theirs[i];
    std::size_t position = EntryIndex::kNone;
    unsigned char flags = EntryLookup::kLookedUp;
    if (entry != nullptr) {
      G4bool otherSpelling = false;
      position = index->First(entry->theIndex, cursor, otherSpelling);
      if (position != EntryIndex::kNone) {
        cursor.Found(position);
        if (otherSpelling) flags |= EntryLookup::kOtherSpelling;
      }
    }
    // A position among the candidates stays the match whatever is adopted
    // before it: the candidates only grow, and adopted entries come after
    // every entry held.
    if (position >= lookup.theCandidates) flags |= EntryLookup::kInOrder;
    lookup.thePositions[i] = position;
    lookup.theFlags[i] = flags;
  }
  if (!holds) lookup.theFlags[begin] |= EntryLookup::kStale;
}

G4bool ScorerMerge::IsUsable(const ScorerData& into, const ScorerData& other,
                             const EntryLookup& lookup) {
  return lookup.theInto == &into && lookup.theFrom == &other &&
         lookup.theIntoSize == into.theScoreDataList.size() &&
         lookup.theFromSize == other.theScoreDataList.size();
}

EntryTargets ScorerMerge::FinishMatch(ScorerData& into, const ScorerData& other,
                                      EntryLookup&& lookup) {
  G4bool usable = IsUsable(into, other, lookup);
  if (usable) {
    // Every entry looked up, and no share of the index found stale.
    unsigned char all = EntryLookup::kLookedUp;
    unsigned char any = 0;
    for (const unsigned char flags : lookup.theFlags) {
      all &= flags;
      any |= flags;
    }
    usable = all == EntryLookup::kLookedUp && !(any & EntryLookup::kStale);
  }
  EntryTargets targets = usable
                             ? MatchLookedUp(into, other, lookup)
                             : Match(into, other, CanMatchIndexed(into, other));
  lookup = EntryLookup();
  return targets;
}

// What MatchIndexed gives, from the positions looked up: only the entries
// whose match depends on what is adopted before them (none found among the
// candidates of the start), the entries with a range spelled otherwise
// (kept for later lookups) and a missing entry (which ends the matching)
// are gone through, in order.
EntryTargets ScorerMerge::MatchLookedUp(ScorerData& into,
                                        const ScorerData& other,
                                        EntryLookup& lookup) {
  EntryIndex& index = into.theEntryIndex.Get();
  const std::size_t taken = lookup.Size();
  const std::vector<ScoreData*>& theirs = other.theScoreDataList;
  EntryTargets targets;
  targets.thePositions = std::move(lookup.thePositions);
  targets.theAdopted.assign(taken, false);
  std::size_t candidates = lookup.theCandidates;
  std::size_t adopted = 0;
  G4bool stopped = false;
  constexpr unsigned char kVisit =
      EntryLookup::kInOrder | EntryLookup::kOtherSpelling;
  for (std::size_t i = 0; i < taken; ++i) {
    const unsigned char flags = lookup.theFlags[i];
    if (!(flags & kVisit)) continue;
    ScoreData* entry = theirs[i];
    if (entry == nullptr) {
      targets.thePositions.resize(i);
      targets.theAdopted.resize(i);
      stopped = true;
      break;
    }
    std::size_t& position = targets.thePositions[i];
    if (flags & EntryLookup::kInOrder) {
      // None of the entries held has its index among the candidates: an
      // entry adopted before it in this merge may.
      if (position == EntryIndex::kNone && adopted > 0) {
        position = index.First(entry->theIndex);
      }
      if (position >= candidates) {
        position = AdoptIndexed(into, entry, index, candidates);
        targets.theAdopted[i] = true;
        ++targets.theNAdopted;
        ++adopted;
        continue;
      }
    }
    if (flags & EntryLookup::kOtherSpelling) {
      index.RecordAlias(position, entry->theIndex);
    }
  }
  // The entry past the other block's list that its count asks for:
  // reported missing, as MatchIndexed reports it.
  if (!stopped && static_cast<G4double>(taken) < other.theNEntries + 1) {
    other.GetScoreData(taken);
  }
  into.theNFiles++;
  return targets;
}

std::size_t ScorerMerge::AdoptIndexed(ScorerData& into, ScoreData* entry,
                                      EntryIndex& index,
                                      std::size_t& candidates) {
  const std::size_t position = Adopt(into, entry);
  index.Append(entry);
  candidates = CandidateCount(into.theNEntries, into.theScoreDataList.size());
  return position;
}

void ScorerMerge::AccumulateEntries(ScorerData& into, const ScorerData& other,
                                    const EntryTargets& targets,
                                    std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    ScoreData* entry = other.theScoreDataList[i];
    const std::size_t position = targets.Position(i);
    if (targets.IsAdopted(i)) {
      // The lines an adoption writes, with the number of entries held
      // right after it.
      into.ReportHeld(position + 1);
      if (ScoreData::verbosity >= 2) {
        G4cout << into.thePSName << " CREATING NEW DATA " << entry->GetIndex()
               << G4endl;
      }
      continue;
    }
    ScoreData* mine = into.theScoreDataList[position];
    mine->Accumulate(*entry);
    ReportAdding(into, *entry, *mine);
  }
}

void ScorerMerge::ReportAdding(const ScorerData& into, const ScoreData& entry,
                               const ScoreData& mine) {
  if (ScoreData::verbosity >= 2) {
    G4cout << into.thePSName << " ADDING DATA " << entry.GetIndex() << " to "
           << mine.GetIndex() << G4endl;
  }
}

std::size_t ScorerMerge::Adopt(ScorerData& into, ScoreData* entry) {
  into.theScoreDataList.push_back(entry);
  entry->SetScorerData(&into);
  into.theNEntries += 1;
  return into.theScoreDataList.size() - 1;
}

// The plain nested loop: every entry of the other scorer against the
// receiving scorer's entries in order. Quadratic.
void ScorerMerge::MatchNested(ScorerData& into, const ScorerData& other,
                              EntryTargets& targets) {
  // Both bounds are the stored counts, read again at every step: entries
  // adopted earlier in this merge are matched by later ones.
  for (std::size_t i = 0; static_cast<G4double>(i) < other.theNEntries + 1;
       ++i) {
    ScoreData* entry = other.GetScoreData(i);
    // Only reached when the exception handler returned; every further
    // position is missing too.
    if (entry == nullptr) break;
    std::size_t match = EntryIndex::kNone;
    for (std::size_t j = 0; static_cast<G4double>(j) < into.theNEntries + 1 &&
                            j < into.theScoreDataList.size();
         ++j) {
      if (*into.theScoreDataList[j] == *entry) {
        match = j;
        break;
      }
    }
    if (match != EntryIndex::kNone) {
      targets.Add(match, false);
    } else {
      targets.Add(Adopt(into, entry), true);
    }
  }
}

// The same matching with the index: the first position holding the entry's
// key is the first position the nested loop would match, if it lies among
// the positions that loop compares; otherwise no compared position matches
// and the entry is adopted, and indexed at the end of the list.
void ScorerMerge::MatchIndexed(ScorerData& into, const ScorerData& other,
                               EntryTargets& targets) {
  EntryIndex& index = into.theEntryIndex.Get();
  index.Begin(into.theScoreDataList);
  const std::vector<ScoreData*>& theirs = other.theScoreDataList;
  // The count of compared positions changes only when an entry is adopted.
  std::size_t candidates =
      CandidateCount(into.theNEntries, into.theScoreDataList.size());
  EntryIndex::Cursor cursor;
  for (std::size_t i = 0; static_cast<G4double>(i) < other.theNEntries + 1;
       ++i) {
    // The other run's index texts, ahead of their turn (the receiving
    // scorer's are fetched as the index checks them).
    if (i + kPrefetchAhead < theirs.size()) {
      scoremerge::PrefetchIndex(theirs[i + kPrefetchAhead]);
    }
    ScoreData* entry = i < theirs.size() ? theirs[i] : other.GetScoreData(i);
    if (entry == nullptr) break;
    const std::size_t position = index.FindFirst(
        entry->theIndex, cursor, candidates, into.theScoreDataList);
    if (position != EntryIndex::kNone) {
      targets.Add(position, false);
      cursor.Found(position);
    } else {
      targets.Add(AdoptIndexed(into, entry, index, candidates), true);
    }
  }
}
