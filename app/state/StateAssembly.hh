// The records of a merge state read back in the order StateSequence writes
// them, once for every form a state takes (TextFields, PacketFields), into
// records that merge on as the written ones would; and refused, as an
// InputError naming the file, when they do not hold together, which no
// merge writes but an edit resealed with its checksum may: its events not
// those of its runs, scorers and no runs, a scorer block twice, or a scorer
// or entry of more runs than the state holds.
//
// A form is the reader's walk of the records (StateFormat) that offers, besides
// the fields: Empty(); CheckChecksum(), after the tag; Word(i), field i of
// the record just read as written; Line(), where that record is;
// Fail(message) there and FailAt(line, message); Malformed(); ExpectEnd();
// and Records(count, prepare, each), which reads count records of one kind
// in batches: prepare(first, n) before records first to first + n - 1 are
// read, on this thread, then each(walk, k) for every record k of the batch,
// on the pool's threads at once, each walk at its own record; the first
// failure in record order is the one thrown.
#ifndef StateAssembly_hh
#define StateAssembly_hh

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ScoreData.hh"
#include "ScorerData.hh"
#include "input/InputError.hh"
#include "merge/MergedRuns.hh"
#include "merge/ScorerCheckpoints.hh"
#include "state/StateFormat.hh"

template <typename Fields>
class StateAssembly {
 public:
  explicit StateAssembly(Fields& fields) : theFields(fields) {}

  MergedRuns Read();

 private:
  void ReadRuns(MergedRuns& merged);
  void ReadScorer(MergedRuns& merged);
  // A scorer's checkpoints (version 3), for its entries.
  void ReadCheckpoints(MergedRuns& merged, const ScorerData& scorer,
                       std::size_t entries);
  // Refuses a record that counts more runs than the state holds, which no
  // merge of them makes.
  void CheckRuns(Fields& fields, std::int64_t count, const char* what) const {
    if (count > theRuns) {
      fields.Fail("damaged merge state: " + std::string(what) + " counts " +
                  std::to_string(count) + " runs, more than the state's " +
                  std::to_string(theRuns));
    }
  }

  Fields& theFields;
  int theVersion = 0;
  std::int64_t theRuns = 0;  // the runs the state holds
  // The line of each scorer block read, by detector and scorer name.
  std::map<std::pair<G4String, G4String>, std::size_t> theBlocks;
};

template <typename Fields>
MergedRuns StateAssembly<Fields>::Read() {
  // The tag line: the version decides how the rest is read, so it is
  // checked before the checksum, whose place a later version may move.
  if (theFields.Empty()) theFields.Malformed();
  std::int64_t tagged = 0;
  StateFormat::Tag(theFields, tagged);
  if (tagged < StateFormat::kOldestVersion || tagged > StateFormat::kVersion) {
    theFields.Fail("a merge state of format version " + theFields.Word(1) +
                   "; this scoremerge reads versions " +
                   std::to_string(StateFormat::kOldestVersion) + " to " +
                   std::to_string(StateFormat::kVersion) + " only");
  }
  const int version = static_cast<int>(tagged);
  theVersion = version;
  theFields.CheckChecksum();

  std::int64_t digits = 0;
  std::int64_t maxExponent = 0;
  StateFormat::LongDouble(theFields, digits, maxExponent);
  if (digits != StateFormat::kLongDoubleDigits ||
      maxExponent != StateFormat::kLongDoubleMaxExponent) {
    theFields.Fail("a merge state written where long double has " +
                   theFields.Word(1) + " digits; here it has " +
                   std::to_string(StateFormat::kLongDoubleDigits) +
                   ", so merging on would round differently");
  }

  MergedRuns merged;
  ReadRuns(merged);

  std::int64_t totals = 0;
  StateFormat::EventTotals(theFields, totals);
  for (std::int64_t i = 0; i < totals; ++i) {
    G4String name;
    G4double total = 0;
    G4long exact = -1;
    StateFormat::Total(theFields, version, name, total, exact);
    if (!merged.eventTotals.emplace(name, total).second) theFields.Malformed();
    merged.exactTotals.emplace(name, exact);
  }
  // Version 1 kept the library's totals alone.
  merged.exactTotalsKnown = version >= 2;
  if (!merged.exactTotalsKnown) merged.exactTotals.clear();

  if (version >= 2) {
    std::int64_t skipped = 0;
    StateFormat::SkippedFiles(theFields, skipped);
    for (std::int64_t i = 0; i < skipped; ++i) {
      StateFormat::Skip(theFields, merged.skipped.emplace_back());
    }
  }

  std::int64_t scorers = 0;
  StateFormat::Scorers(theFields, scorers);
  if (theRuns == 0 && scorers > 0) {
    theFields.Fail("damaged merge state: it holds scorers but no runs");
  }
  merged.hasCheckpoints = version >= 3;
  for (std::int64_t i = 0; i < scorers; ++i) ReadScorer(merged);
  theFields.ExpectEnd();
  return merged;
}

template <typename Fields>
void StateAssembly<Fields>::ReadRuns(MergedRuns& merged) {
  StateFormat::Events(theFields, merged.events);
  const std::size_t eventsLine = theFields.Line();
  StateFormat::Runs(theFields, theRuns);
  G4long runEvents = 0;
  for (std::int64_t i = 0; i < theRuns; ++i) {
    MergedRuns::Run& run = merged.runs.emplace_back();
    StateFormat::Run(theFields, run);
    if (__builtin_add_overflow(runEvents, run.events, &runEvents)) {
      theFields.Fail(
          "damaged merge state: the events of its runs add up to more "
          "than 64 bits hold");
    }
  }
  if (runEvents != merged.events) {
    theFields.FailAt(eventsLine, "damaged merge state: its events line says " +
                                     std::to_string(merged.events) +
                                     ", but the events of its runs add "
                                     "up to " +
                                     std::to_string(runEvents));
  }
}

template <typename Fields>
void StateAssembly<Fields>::ReadScorer(MergedRuns& merged) {
  RunRecords& records = merged.records;
  ScorerData* scorer = records.NewScorer({});
  std::int64_t entries = 0;
  StateFormat::Scorer(theFields, *scorer, entries);
  const auto [block, isNew] = theBlocks.emplace(
      std::make_pair(scorer->theMFDName, scorer->thePSName), theFields.Line());
  if (!isNew) {
    theFields.Fail("damaged merge state: the scorer block of " +
                   InputError::Quote(scorer->thePSName) + " of detector " +
                   InputError::Quote(scorer->theMFDName) +
                   " is there twice (first at line " +
                   std::to_string(block->second) + ")");
  }
  CheckRuns(theFields, scorer->theNFiles, "the scorer");
  // The merge walks a scorer's entries by its count, which the list must
  // hold: the indexed entries and the SUM ALL line.
  if (!(scorer->theNEntries + 1 == static_cast<G4double>(entries))) {
    theFields.Malformed();
  }
  std::vector<EntryExtras> extras;
  std::vector<ScoreData*>& list = scorer->theScoreDataList;
  theFields.Records(
      static_cast<std::size_t>(entries),
      [&](std::size_t first, std::size_t count) {
        extras.resize(first + count);
        for (std::size_t k = 0; k < count; ++k) {
          ScoreData* entry = records.NewEntry(G4String(), 0, 0, false);
          entry->SetScorerData(scorer);
          list.push_back(entry);
        }
      },
      [&](Fields& fields, std::size_t k) {
        StateFormat::Entry(fields, *list[k], extras[k]);
        CheckRuns(fields, list[k]->theNFiles, "the entry");
        CheckRuns(fields, extras[k].theRuns, "the entry's extras");
      });
  const bool known =
      std::none_of(extras.begin(), extras.end(),
                   [](const EntryExtras& extra) { return extra.theRuns < 0; });
  if (known) {
    merged.extras.Set(*scorer, std::move(extras));
  } else {
    merged.extras.TakeScorer(*scorer, nullptr);
  }
  if (theVersion >= 3) {
    ReadCheckpoints(merged, *scorer, static_cast<std::size_t>(entries));
  }
  records.File().AddScorerData(scorer);
}

template <typename Fields>
void StateAssembly<Fields>::ReadCheckpoints(MergedRuns& merged,
                                            const ScorerData& scorer,
                                            std::size_t entries) {
  std::size_t groups = 0;
  std::uint64_t capacity = 0;
  StateFormat::Checkpoints(theFields, groups, capacity);
  if (groups == 0) {
    merged.checkpoints.MakeUnknown(scorer);
    return;
  }
  // A group holds at most the capacity, and all of them the scorer's runs.
  if (capacity == 0 || capacity > static_cast<std::uint64_t>(theRuns)) {
    theFields.Malformed();
  }
  ScorerCheckpoints checkpoints;
  checkpoints.Grow(entries);
  checkpoints.Restore(capacity, groups);
  std::int64_t runs = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    std::uint64_t groupRuns = 0;
    double events = 0;
    StateFormat::Group(theFields, groupRuns, events);
    if (groupRuns > capacity) theFields.Malformed();
    runs += static_cast<std::int64_t>(groupRuns);
    checkpoints.SetGroup(g, groupRuns, events);
  }
  if (runs != scorer.theNFiles) {
    theFields.Fail("damaged merge state: the checkpoints of scorer " +
                   InputError::Quote(scorer.thePSName) + " count " +
                   std::to_string(runs) + " runs, where the scorer has " +
                   std::to_string(scorer.theNFiles));
  }
  theFields.Records(
      entries, [](std::size_t, std::size_t) {},
      [&](Fields& fields, std::size_t k) {
        std::array<ScorerCheckpoints::Sums, ScorerCheckpoints::kGroups> sums;
        StateFormat::GroupSums(fields, groups, sums.data());
        for (std::size_t g = 0; g < groups; ++g) {
          checkpoints.At(k, g) = sums[g];
        }
      });
  merged.checkpoints.Set(scorer, std::move(checkpoints));
}

#endif
