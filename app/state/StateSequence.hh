// The records of a merge state in the order they are written (StateFormat),
// once for every form a state takes: the text of a state file (StateWriter)
// and the binary form that the processes of one merge exchange
// (StatePacket). A form is a sink that offers
//   Line()                the walk that the next record is written to,
//   Wrote()               after each record written to Line(),
//   Records(count, each)  count records of one kind, record k written by
//                         each(walk, k) to a walk of the sink's choosing
//                         (pieces made on the pool's threads at once),
//   Pool()                the threads the work may be spread over, and
//   Finish()              the checksum of all before it, the last record.
#ifndef StateSequence_hh
#define StateSequence_hh

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

#include "FileData.hh"
#include "ScoreData.hh"
#include "ScorerData.hh"
#include "checks/RunSummary.hh"
#include "merge/MergedRuns.hh"
#include "merge/ScorerCheckpoints.hh"
#include "state/StateContent.hh"
#include "state/StateFormat.hh"
#include "system/WorkerPool.hh"

namespace StateSequence {

// The state gives each entry its owner by where it stands: every entry of
// a scorer's list must be its own, listed once (a merge of runs never lists
// one entry twice). An entry listed by another scorer too fails there.
inline void CheckOwnEntries(const ScorerData& scorer) {
  const std::vector<ScoreData*>& list = scorer.theScoreDataList;
  const bool own = std::all_of(
      list.begin(), list.end(),
      [&](const ScoreData* entry) { return entry->theScorerData == &scorer; });
  // Entries mostly stand in memory in list order, made or copied one after
  // the other: none is listed twice if each stands after the one before.
  bool once =
      std::adjacent_find(list.begin(), list.end(),
                         std::greater_equal<const ScoreData*>()) == list.end();
  if (own && !once) {
    std::vector<const ScoreData*> entries(list.begin(), list.end());
    std::sort(entries.begin(), entries.end());
    once = std::adjacent_find(entries.begin(), entries.end()) == entries.end();
  }
  if (!own || !once) {
    throw std::logic_error(
        "an entry of scorer " + scorer.thePSName +
        " is shared with another scorer; it cannot be written as a state");
  }
}

// A scorer's checkpoints, for its entries: 0 0 where they are unknown.
template <typename Sink>
void WriteCheckpoints(Sink& sink, const ScorerCheckpoints* checkpoints,
                      std::size_t entries) {
  auto& line = sink.Line();
  const std::size_t groups = checkpoints != nullptr ? checkpoints->Groups() : 0;
  const std::uint64_t capacity =
      checkpoints != nullptr ? checkpoints->Capacity() : 0;
  StateFormat::Checkpoints(line, groups, capacity);
  sink.Wrote();
  if (groups == 0) return;
  for (std::size_t g = 0; g < groups; ++g) {
    const std::uint64_t runs = checkpoints->RunsOf(g);
    const double events = checkpoints->EventsOf(g);
    StateFormat::Group(line, runs, events);
    sink.Wrote();
  }
  sink.Records(entries, [&](auto& walk, std::size_t j) {
    std::array<ScorerCheckpoints::Sums, ScorerCheckpoints::kGroups> sums{};
    for (std::size_t g = 0; j < checkpoints->Entries() && g < groups; ++g) {
      sums[g] = checkpoints->Of(j, g);
    }
    StateFormat::GroupSums(walk, groups, sums.data());
  });
}

// Where a run's summary stands in the state written
// (StateFormat::RunSummaryRecords): its run's number and its scorers' lists
// of range bins, its fields those the checks hold.
struct SummaryPlace {
  static constexpr bool kApart = false;
  const std::size_t& Run() const { return run; }
  const std::int64_t& List(std::size_t b) const { return lists[b]; }
  void Checked(const RunSummary&) const {}
  void Checked(const RunSummary&, std::size_t, std::size_t) const {}

  std::size_t run;
  const std::vector<std::int64_t>& lists;
};

// What the checks across runs know of the state's runs: the grids of
// range bins, the lists of them that runs have, then what is known of
// each run, in run order.
template <typename Sink>
void WriteChecks(Sink& sink, const StateContent& state) {
  static const CheckedRuns kNone;
  const CheckedRuns& checks = state.checks != nullptr ? *state.checks : kNone;
  if (state.checks != nullptr && checks.Runs().size() != state.runs.size()) {
    throw std::logic_error(
        "the checks know of other runs than the state's; it cannot be "
        "written");
  }
  auto& line = sink.Line();
  const CheckedRuns::Encoded& encoded = checks.Encode();
  const std::size_t grids = encoded.grids.size();
  StateFormat::Binnings(line, grids);
  sink.Wrote();
  for (const std::vector<CheckedRuns::Range>& grid : encoded.grids) {
    const std::size_t bins = grid.size();
    StateFormat::Binning(line, bins);
    sink.Wrote();
    sink.Records(bins, [&](auto& walk, std::size_t k) {
      StateFormat::Bin(walk, grid[k]);
    });
  }
  const std::size_t lists = encoded.stretches.size();
  StateFormat::BinLists(line, lists);
  sink.Wrote();
  for (std::size_t l = 0; l < lists; ++l) {
    const std::vector<CheckedRuns::Stretch>& stretches = encoded.stretches[l];
    const std::size_t count = stretches.size();
    StateFormat::BinList(line, encoded.gridOf[l], count);
    sink.Wrote();
    sink.Records(count, [&](auto& walk, std::size_t k) {
      StateFormat::Stretch(walk, stretches[k]);
    });
  }
  const std::vector<CheckedRuns::Run>& runs = checks.Runs();
  const std::size_t known = static_cast<std::size_t>(
      std::count_if(runs.begin(), runs.end(),
                    [](const CheckedRuns::Run& run) { return run.summary; }));
  StateFormat::RunChecks(line, known);
  sink.Wrote();
  for (std::size_t r = 0; r < runs.size(); ++r) {
    if (!runs[r].summary) continue;
    SummaryPlace place{r, runs[r].lists};
    StateFormat::RunSummaryRecords(line, *runs[r].summary, place);
    sink.Wrote();
  }
}

// The state's records in order; the merged file's scorers and entries in
// list order, each entry with its extras, or -1 and 0 where they are
// unknown.
template <typename Sink>
void Write(Sink& sink, const StateContent& state) {
  auto& line = sink.Line();
  const int version = state.checkpoints != nullptr
                          ? StateFormat::kVersion
                          : StateFormat::kVersionWithoutCheckpoints;
  StateFormat::Tag(line, version);
  StateFormat::LongDouble(line, StateFormat::kLongDoubleDigits,
                          StateFormat::kLongDoubleMaxExponent);
  StateFormat::Events(line, state.events);
  const std::size_t runCount = state.runs.size();
  StateFormat::Runs(line, runCount);
  for (const MergedRuns::Run& run : state.runs) {
    StateFormat::Run(line, run);
    sink.Wrote();
  }
  const std::size_t totalCount = state.eventTotals.size();
  StateFormat::EventTotals(line, totalCount);
  for (const auto& [name, total] : state.eventTotals) {
    const auto exact = state.exactTotals.find(name);
    const G4long known = exact != state.exactTotals.end() ? exact->second : -1;
    StateFormat::Total(line, version, name, total, known);
    sink.Wrote();
  }
  const std::size_t skippedCount = state.skipped.size();
  StateFormat::SkippedFiles(line, skippedCount);
  for (const MergedRuns::Skipped& skipped : state.skipped) {
    StateFormat::Skip(line, skipped);
    sink.Wrote();
  }
  const MergedExtras& extras = state.extras;
  const std::vector<ScorerData*>& scorers = state.file.theScorerDataList;
  const std::size_t scorerCount = scorers.size();
  StateFormat::Scorers(line, scorerCount);
  sink.Wrote();
  sink.Pool().Run(scorers.size(),
                  [&](std::size_t s) { CheckOwnEntries(*scorers[s]); });
  static const EntryExtras kUnknown{-1, 0};
  for (const ScorerData* scorer : scorers) {
    const std::size_t entries = scorer->theScoreDataList.size();
    StateFormat::Scorer(line, *scorer, entries);
    sink.Wrote();
    const std::vector<EntryExtras>* own = extras.Of(*scorer);
    sink.Records(entries, [&](auto& walk, std::size_t j) {
      const EntryExtras& extra =
          own != nullptr && j < own->size() ? (*own)[j] : kUnknown;
      StateFormat::Entry(walk, *scorer->theScoreDataList[j], extra);
    });
    if (state.checkpoints != nullptr) {
      WriteCheckpoints(sink, state.checkpoints->Of(*scorer), entries);
    }
  }
  WriteChecks(sink, state);
  sink.Finish();
}

}  // namespace StateSequence

#endif
