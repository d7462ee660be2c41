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
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "ScoreData.hh"
#include "ScorerData.hh"
#include "checks/CheckedRuns.hh"
#include "input/InputError.hh"
#include "merge/MergedRuns.hh"
#include "merge/ScorerCheckpoints.hh"
#include "records/EntryBlocks.hh"
#include "state/StateFormat.hh"
#include "system/FreshPages.hh"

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
  void ReadChecks(MergedRuns& merged);
  std::vector<CheckedRuns::Range> ReadBinning();
  // A list of range bins: its grid and stretches, checked.
  struct BinList {
    std::size_t grid = 0;
    std::vector<CheckedRuns::Stretch> stretches;
  };
  BinList ReadBinList(
      const std::vector<std::vector<CheckedRuns::Range>>& grids);
  // The grids and the lists read, the lists keyed on the pool's threads.
  void AddLists(std::vector<std::vector<CheckedRuns::Range>> grids,
                std::vector<BinList> lists, CheckedRuns& checks) const;
  void ReadRunCheck(MergedRuns& merged, std::int64_t& next, std::int64_t lists);
  // Where a run's summary stands in the state read
  // (StateFormat::RunSummaryRecords): its run, which must come after the
  // run of the summary before (next) and which gives it its Run line's
  // fields, and its scorers' lists of range bins, of the known lists.
  struct SummaryPlace {
    static constexpr bool kApart = false;
    std::int64_t& Run() { return run; }
    std::int64_t& List(std::size_t b) { return StateFormat::Member(lists, b); }
    void Checked(RunSummary& summary);
    void Checked(const RunSummary&, std::size_t b, std::size_t samples);

    StateAssembly& assembly;
    MergedRuns& merged;
    std::int64_t& next;
    std::int64_t known;
    std::int64_t run = 0;
    std::vector<std::int64_t> lists;
  };
  // Refuses a record that counts more runs than the state holds, which no
  // merge of them makes.
  void CheckRuns(Fields& fields, std::int64_t count, const char* what) const {
    if (count > theRuns) {
      fields.Fail("damaged merge state: " + std::string(what) + " counts " +
                  std::to_string(count) + " runs, more than the state's " +
                  std::to_string(theRuns));
    }
  }

  // The entries a scorer's lists have room for before they grow: as many
  // as a count that may be damaged allows.
  static constexpr std::size_t kRoomAtOnce = std::size_t(1) << 22;
  // Room in list for size values, its fresh pages made ready at once on
  // the pool's threads: grown and first touched batch by batch on this
  // thread, a scorer's two lists took a tenth of the reading of a large
  // state.
  template <typename Value>
  void MakeRoom(std::vector<Value>& list, std::size_t size) const {
    list.reserve(std::min(size, kRoomAtOnce));
    if (theFields.Pool() != nullptr) {
      FreshPages::Prepare(reinterpret_cast<char*>(list.data()),
                          list.capacity() * sizeof(Value), *theFields.Pool());
    }
  }
  // Runs task(i) for each i below count, on the pool's threads where there
  // is one.
  template <typename Task>
  void RunEach(std::size_t count, const Task& task) const {
    if (theFields.Pool() != nullptr) {
      theFields.Pool()->Run(count, task);
    } else {
      for (std::size_t i = 0; i < count; ++i) task(i);
    }
  }
  // Runs task(begin, end) over ranges of [0, count), on the pool's threads
  // where there is one.
  template <typename Task>
  void RunInRanges(std::size_t count, const Task& task) const {
    constexpr std::size_t kRange = 4096;
    const std::size_t ranges = (count + kRange - 1) / kRange;
    const auto range = [&](std::size_t r) {
      task(r * kRange, std::min(count, (r + 1) * kRange));
    };
    if (theFields.Pool() != nullptr) {
      theFields.Pool()->Run(ranges, range);
    } else {
      for (std::size_t r = 0; r < ranges; ++r) range(r);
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
  merged.checks = std::make_shared<CheckedRuns>();
  if (version >= 2) ReadChecks(merged);
  // Runs the checks know nothing of are known by their file and bytes.
  while (merged.checks->Runs().size() < merged.runs.size()) {
    merged.checks->AddUnknown();
  }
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
void StateAssembly<Fields>::ReadChecks(MergedRuns& merged) {
  std::int64_t count = 0;
  StateFormat::Binnings(theFields, count);
  std::vector<std::vector<CheckedRuns::Range>> grids;
  for (std::int64_t i = 0; i < count; ++i) grids.push_back(ReadBinning());
  std::int64_t lists = 0;
  StateFormat::BinLists(theFields, lists);
  std::vector<BinList> read;
  for (std::int64_t i = 0; i < lists; ++i) read.push_back(ReadBinList(grids));
  AddLists(std::move(grids), std::move(read), *merged.checks);
  std::int64_t known = 0;
  StateFormat::RunChecks(theFields, known);
  if (known > theRuns) {
    theFields.Fail("damaged merge state: it checks " + std::to_string(known) +
                   " runs, more than the state's " + std::to_string(theRuns));
  }
  std::int64_t next = 0;  // the run whose check may come next
  for (std::int64_t i = 0; i < known; ++i) ReadRunCheck(merged, next, lists);
}

template <typename Fields>
typename StateAssembly<Fields>::BinList StateAssembly<Fields>::ReadBinList(
    const std::vector<std::vector<CheckedRuns::Range>>& grids) {
  std::int64_t grid = 0;
  std::int64_t count = 0;
  StateFormat::BinList(theFields, grid, count);
  if (grid >= static_cast<std::int64_t>(grids.size())) {
    theFields.Fail("damaged merge state: a list of range bins of grid " +
                   std::to_string(grid) + " of " +
                   std::to_string(grids.size()));
  }
  BinList list;
  list.grid = static_cast<std::size_t>(grid);
  std::vector<CheckedRuns::Stretch>& stretches = list.stretches;
  theFields.Records(
      static_cast<std::size_t>(count),
      [&](std::size_t first, std::size_t n) { stretches.resize(first + n); },
      [&](Fields& fields, std::size_t k) {
        StateFormat::Stretch(fields, stretches[k]);
      });
  if (!CheckedRuns::Fits(grids[list.grid].size(), stretches)) {
    theFields.Fail(
        "damaged merge state: a list of range bins is not stretches of its "
        "grid in order");
  }
  return list;
}

template <typename Fields>
void StateAssembly<Fields>::AddLists(
    std::vector<std::vector<CheckedRuns::Range>> grids,
    std::vector<BinList> lists, CheckedRuns& checks) const {
  // A list holds most of its grid's bins: keyed at once, each some 50,000
  // bins in a large merge, where one after the other on this thread they
  // took most of a state's reading after its entries.
  std::vector<std::uint64_t> keys(lists.size());
  RunEach(lists.size(), [&](std::size_t l) {
    keys[l] = CheckedRuns::KeyOf(grids[lists[l].grid], lists[l].stretches);
  });
  for (std::vector<CheckedRuns::Range>& grid : grids) {
    checks.AddGrid(std::move(grid));
  }
  for (std::size_t l = 0; l < lists.size(); ++l) {
    checks.AddList(lists[l].grid, std::move(lists[l].stretches), keys[l]);
  }
}

template <typename Fields>
std::vector<CheckedRuns::Range> StateAssembly<Fields>::ReadBinning() {
  std::int64_t count = 0;
  StateFormat::Binning(theFields, count);
  std::vector<CheckedRuns::Range> bins;
  theFields.Records(
      static_cast<std::size_t>(count),
      [&](std::size_t first, std::size_t n) { bins.resize(first + n); },
      [&](Fields& fields, std::size_t k) {
        StateFormat::Bin(fields, bins[k]);
      });
  // As a run's bins are kept: bounds that are numbers, in order.
  const bool numbers =
      std::all_of(bins.begin(), bins.end(), [](const CheckedRuns::Range& bin) {
        return !std::isnan(bin.first) && !std::isnan(bin.second);
      });
  const bool ascending = std::adjacent_find(bins.begin(), bins.end(),
                                            [](const CheckedRuns::Range& a,
                                               const CheckedRuns::Range& b) {
                                              return !(a < b);
                                            }) == bins.end();
  if (!numbers || !ascending) {
    theFields.Fail(
        "damaged merge state: a grid of range bins is not in order of "
        "their bounds");
  }
  return bins;
}

template <typename Fields>
void StateAssembly<Fields>::ReadRunCheck(MergedRuns& merged, std::int64_t& next,
                                         std::int64_t lists) {
  SummaryPlace place{*this, merged, next, lists, 0, {}};
  RunSummary summary;
  StateFormat::RunSummaryRecords(theFields, summary, place);
  CheckedRuns::Run checked;
  checked.summary = std::move(summary);
  checked.lists = std::move(place.lists);
  merged.checks->AddRun(std::move(checked));
}

template <typename Fields>
void StateAssembly<Fields>::SummaryPlace::Checked(RunSummary& summary) {
  if (run < next || run >= assembly.theRuns) {
    assembly.theFields.Fail(
        "damaged merge state: a run's checks out of order, or of a run it "
        "does not hold");
  }
  for (; next < run; ++next) merged.checks->AddUnknown();
  ++next;
  // What the run's line says of it.
  const MergedRuns::Run& of = merged.runs[static_cast<std::size_t>(run)];
  summary.file = of.file;
  summary.bytes = of.hash;
  summary.events = of.events;
  summary.scoredNothing = of.scoredNothing;
}

template <typename Fields>
void StateAssembly<Fields>::SummaryPlace::Checked(const RunSummary&,
                                                  std::size_t b,
                                                  std::size_t samples) {
  if (lists[b] >= known) {
    assembly.theFields.Fail(
        "damaged merge state: a scorer's range bins are list " +
        std::to_string(lists[b]) + " of " + std::to_string(known));
  }
  if (samples > RunSummary::kSample) assembly.theFields.Malformed();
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
  MakeRoom(extras, static_cast<std::size_t>(entries));
  MakeRoom(list, static_cast<std::size_t>(entries));
  theFields.Records(
      static_cast<std::size_t>(entries),
      [&](std::size_t first, std::size_t count) {
        extras.resize(first + count);
        list.resize(first + count);
        // Made in place on the pool: an empty entry cannot fail to be made,
        // so that every one made is held.
        EntryBlocks& blocks = records.Entries();
        blocks.Reserve(count);
        RunInRanges(count, [&](std::size_t begin, std::size_t end) {
          for (std::size_t k = begin; k < end; ++k) {
            ScoreData* entry =
                new (blocks.Place(k)) ScoreData(G4String(), 0, 0, false);
            entry->SetScorerData(scorer);
            list[first + k] = entry;
          }
        });
        blocks.Hold(count);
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
