#include "ScorerData.hh"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ios>
#include <sstream>

#include "EntryIndex.hh"
#include "G4Exception.hh"
#include "ScoreData.hh"

std::map<G4String, G4double> ScorerData::theNEventsSum;
G4bool ScorerData::theNestedLoopMerge = false;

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

// A block's entry count as the stream writes a double, unless that text
// reads back as another number (six digits cannot hold 1234567): then the
// whole number in full, so that the report states the count it means.
void WriteEntryCount(std::ostream& out, G4double count) {
  if (std::isfinite(count) && count == std::floor(count)) {
    std::ostringstream written;
    written.copyfmt(out);
    written << count;
    std::istringstream back(written.str());
    back.imbue(out.getloc());
    G4double readBack = 0;
    if (!(back >> readBack) || readBack != count) {
      std::ostringstream full;
      full.imbue(out.getloc());
      full << std::fixed;
      full.precision(0);
      full << count;
      out << full.str();
      return;
    }
  }
  out << count;
}

}  // namespace

ScorerData::IndexHolder::IndexHolder() = default;
ScorerData::IndexHolder::IndexHolder(const IndexHolder&) {}
ScorerData::IndexHolder& ScorerData::IndexHolder::operator=(
    const IndexHolder& other) {
  if (this != &other) theIndex.reset();
  return *this;
}
ScorerData::IndexHolder::~IndexHolder() = default;

EntryIndex& ScorerData::IndexHolder::Get() {
  if (!theIndex) theIndex = std::make_unique<EntryIndex>();
  return *theIndex;
}

ScorerData::ScorerData(std::vector<G4String> wordlist) {
  if (wordlist.size() > 1) theMFDName = wordlist[1];
}

void ScorerData::SetNEvents(G4double nEvents) {
  theNEventsSum[thePSName] += nEvents;
  theNEvents = nEvents;
}

void ScorerData::AddScoreData(ScoreData* entry, G4bool bMultiply) {
  theScoreDataList.push_back(entry);
  entry->SetScorerData(this);
  if (bMultiply) entry->MultiplyByNEvents();
  ReportHeld(theScoreDataList.size());
}

void ScorerData::ReportHeld(std::size_t held) const {
  if (ScoreData::verbosity >= 2) {
    G4cout << " ScorerData::AddScoreData " << thePSName << " " << held
           << G4endl;
  }
}

ScoreData* ScorerData::GetScoreData(std::size_t position) const {
  if (position >= theScoreDataList.size()) {
    G4Exception("ScorerData::GetScoreData",
                "Asking for an score that does not exists", FatalException,
                "You are trying to merge files with different scores");
    return nullptr;
  }
  return theScoreDataList[position];
}

G4bool ScorerData::operator!=(const ScorerData& other) const {
  if (theMFDName != other.theMFDName) return true;
  return thePSName != other.thePSName;
}

ScorerData ScorerData::operator+=(const ScorerData& other) {
  Merge(other);
  return *this;
}

EntryTargets ScorerData::Merge(const ScorerData& other) {
  EntryTargets targets = MatchEntries(other);
  AccumulateEntries(other, targets, 0, targets.Size());
  return targets;
}

EntryTargets ScorerData::MatchEntries(const ScorerData& other) {
  WriteMatchHeader(other);
  return Match(other);
}

void ScorerData::WriteMatchHeader(const ScorerData& other) const {
  if (ScoreData::verbosity >= 1) {
    G4cout << static_cast<const void*>(this) << " SCORER TO ADD "
           << other.thePSName << " N= " << other.theNEntries << " TO "
           << thePSName << " N= " << theNEntries << G4endl;
  }
}

G4bool ScorerData::CanMatchIndexed(const ScorerData& other) const {
  return !theNestedLoopMerge &&
         theScoreDataList.size() + other.theScoreDataList.size() <=
             EntryIndex::kMaxEntries;
}

EntryTargets ScorerData::Match(const ScorerData& other) {
  EntryTargets targets;
  targets.Reserve(other.theScoreDataList.size());
  if (CanMatchIndexed(other)) {
    MatchIndexed(other, targets);
  } else {
    MatchNested(other, targets);
  }
  theNFiles++;
  return targets;
}

EntryLookup ScorerData::StartMatch(const ScorerData& other) {
  WriteMatchHeader(other);
  EntryLookup lookup;
  // A block merged into itself adopts into the list it is read from.
  if (&other == this || !CanMatchIndexed(other)) return lookup;
  theEntryIndex.Get().Begin(theScoreDataList);
  lookup.theInto = this;
  lookup.theFrom = &other;
  lookup.theIntoSize = theScoreDataList.size();
  lookup.theFromSize = other.theScoreDataList.size();
  lookup.theCandidates = CandidateCount(theNEntries, theScoreDataList.size());
  // The entries MatchIndexed takes before the count stops it, or a missing
  // entry does.
  const std::size_t taken =
      CandidateCount(other.theNEntries, other.theScoreDataList.size());
  lookup.thePositions.resize(taken);
  lookup.theFlags.assign(taken, 0);
  return lookup;
}

void ScorerData::PrepareMatch() {
  if (theNestedLoopMerge || theScoreDataList.size() > EntryIndex::kMaxEntries) {
    return;
  }
  theEntryIndex.Get().Begin(theScoreDataList);
}

void ScorerData::LookUpEntries(const ScorerData& other, EntryLookup& lookup,
                               std::size_t begin, std::size_t end) const {
  const EntryIndex* index = theEntryIndex.Peek();
  if (!IsUsable(other, lookup) || index == nullptr) return;
  const std::size_t taken = lookup.Size();
  end = std::min(end, taken);
  if (begin >= end) return;
  // The ranges that tile the lookup check shares of the index that tile
  // it, so that every position is checked once all are looked up. (Both
  // sizes are below 2^32.)
  const std::size_t held = lookup.theIntoSize;
  const G4bool holds =
      index->Holds(begin * held / taken, end * held / taken, theScoreDataList);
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

G4bool ScorerData::IsUsable(const ScorerData& other,
                            const EntryLookup& lookup) const {
  return lookup.theInto == this && lookup.theFrom == &other &&
         lookup.theIntoSize == theScoreDataList.size() &&
         lookup.theFromSize == other.theScoreDataList.size();
}

EntryTargets ScorerData::FinishMatch(const ScorerData& other,
                                     EntryLookup&& lookup) {
  G4bool usable = IsUsable(other, lookup);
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
  EntryTargets targets = usable ? MatchLookedUp(other, lookup) : Match(other);
  lookup = EntryLookup();
  return targets;
}

// What MatchIndexed gives, from the positions looked up: only the entries
// whose match depends on what is adopted before them (none found among the
// candidates of the start), the entries with a range spelled otherwise
// (kept for later lookups) and a missing entry (which ends the matching)
// are gone through, in order.
EntryTargets ScorerData::MatchLookedUp(const ScorerData& other,
                                       EntryLookup& lookup) {
  EntryIndex& index = theEntryIndex.Get();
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
        position = AdoptIndexed(entry, index, candidates);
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
  theNFiles++;
  return targets;
}

std::size_t ScorerData::AdoptIndexed(ScoreData* entry, EntryIndex& index,
                                     std::size_t& candidates) {
  const std::size_t position = Adopt(entry);
  index.Append(entry);
  candidates = CandidateCount(theNEntries, theScoreDataList.size());
  return position;
}

void ScorerData::AccumulateEntries(const ScorerData& other,
                                   const EntryTargets& targets,
                                   std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    ScoreData* entry = other.theScoreDataList[i];
    const std::size_t position = targets.Position(i);
    if (targets.IsAdopted(i)) {
      // The lines an adoption writes, with the number of entries held
      // right after it.
      ReportHeld(position + 1);
      if (ScoreData::verbosity >= 2) {
        G4cout << thePSName << " CREATING NEW DATA " << entry->GetIndex()
               << G4endl;
      }
      continue;
    }
    ScoreData* mine = theScoreDataList[position];
    mine->Accumulate(*entry);
    ReportAdding(*entry, *mine);
  }
}

void ScorerData::ReportAdding(const ScoreData& entry,
                              const ScoreData& mine) const {
  if (ScoreData::verbosity >= 2) {
    G4cout << thePSName << " ADDING DATA " << entry.GetIndex() << " to "
           << mine.GetIndex() << G4endl;
  }
}

std::size_t ScorerData::Adopt(ScoreData* entry) {
  theScoreDataList.push_back(entry);
  entry->SetScorerData(this);
  theNEntries += 1;
  return theScoreDataList.size() - 1;
}

// The plain nested loop: every entry of the other scorer against this
// scorer's entries in order. Quadratic; kept for comparison.
void ScorerData::MatchNested(const ScorerData& other, EntryTargets& targets) {
  // Both bounds are the stored counts, read again at every step: entries
  // adopted earlier in this merge are matched by later ones.
  for (std::size_t i = 0; static_cast<G4double>(i) < other.theNEntries + 1;
       ++i) {
    ScoreData* entry = other.GetScoreData(i);
    // Only reached when the exception handler returned; every further
    // position is missing too.
    if (entry == nullptr) break;
    std::size_t match = EntryIndex::kNone;
    for (std::size_t j = 0; static_cast<G4double>(j) < theNEntries + 1 &&
                            j < theScoreDataList.size();
         ++j) {
      if (*theScoreDataList[j] == *entry) {
        match = j;
        break;
      }
    }
    if (match != EntryIndex::kNone) {
      targets.Add(match, false);
    } else {
      targets.Add(Adopt(entry), true);
    }
  }
}

// The same matching with the index: the first position holding the entry's
// key is the first position the nested loop would match, if it lies among
// the positions that loop compares; otherwise no compared position matches
// and the entry is adopted, and indexed at the end of the list.
void ScorerData::MatchIndexed(const ScorerData& other, EntryTargets& targets) {
  EntryIndex& index = theEntryIndex.Get();
  index.Begin(theScoreDataList);
  const std::vector<ScoreData*>& theirs = other.theScoreDataList;
  // The count of compared positions changes only when an entry is adopted.
  std::size_t candidates = CandidateCount(theNEntries, theScoreDataList.size());
  EntryIndex::Cursor cursor;
  for (std::size_t i = 0; static_cast<G4double>(i) < other.theNEntries + 1;
       ++i) {
    // The other run's index texts, ahead of their turn (this scorer's are
    // fetched as the index checks them).
    if (i + kPrefetchAhead < theirs.size()) {
      scoremerge::PrefetchIndex(theirs[i + kPrefetchAhead]);
    }
    ScoreData* entry = i < theirs.size() ? theirs[i] : other.GetScoreData(i);
    if (entry == nullptr) break;
    const std::size_t position =
        index.FindFirst(entry->theIndex, cursor, candidates, theScoreDataList);
    if (position != EntryIndex::kNone) {
      targets.Add(position, false);
      cursor.Found(position);
    } else {
      targets.Add(AdoptIndexed(entry, index, candidates), true);
    }
  }
}

void ScorerData::Print(std::ostream& out) {
  PrintHeader(out);
  PrintEntries(out, 0, theScoreDataList.size());
}

void ScorerData::PrintHeader(std::ostream& out) const {
  out << " MultiFunctionalDet: " << theMFDName << std::endl;
  out << " PrimitiveScorer: " << thePSName << std::endl;
  out << " Number of entries= ";
  WriteEntryCount(out, theNEntries);
  out << std::endl;
}

void ScorerData::PrintEntries(std::ostream& out, std::size_t begin,
                              std::size_t end) const {
  // The event total is looked up once for each owner in turn rather than
  // for every entry: nothing changes the totals while the report is made.
  const G4int fastPrecision = ScoreData::FastPrecision(out);
  const ScorerData* owner = nullptr;
  G4double totalEvents = 0;
  for (std::size_t i = begin; i < end; ++i) {
    ScoreData* entry = theScoreDataList[i];
    if (entry->theScorerData == nullptr) {
      entry->Print(out);
      continue;
    }
    if (entry->theScorerData != owner) {
      owner = entry->theScorerData;
      totalEvents = theNEventsSum[owner->thePSName];
    }
    entry->PrintLine(out, owner->theNFiles, owner->thePSName, totalEvents,
                     fastPrecision);
  }
}
