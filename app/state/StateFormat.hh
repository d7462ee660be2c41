// A merge state file: one merge's result written so that it can be merged
// further, exactly as though its runs were read again. Text, one record a
// line, the fields of a line separated by one blank (StateField), the
// records in this order:
//
//   Tag, LongDouble, Events
//   Runs R, then R of Run                  the merged runs, in merge order
//   EventTotals T, then T of Total         events booked per scorer name
//   SkippedFiles K, then K of Skip         files skipped as bad, in order
//   Scorers S, then S blocks in merge order: a Scorer of L lines, then L of
//   Entry; from version 3, then Checkpoints G, and where G is not 0, G of
//   Group and L of Sums
//   Binnings B, then B grids of range bins: a Binning of N, then N of Bin
//   BinLists L, then L lists of bins: a BinList of S, then S of Stretch
//   RunChecks C, then C blocks in run order: a RunCheck of K, then K
//   blocks: a ScorerCheck of M, then M of Sample
//   Checksum                               of every byte before its line
//
// Version 1 had no skipped files, no exact event totals and nothing of its
// runs for the checks across runs; it is read as far as it goes (a record
// given its version leaves out what it lacked). Version 3 is version 2
// with the scorers' checkpoints for the convergence checks; a merge that
// did not keep them writes version 2.
//
// Each record is described once, below: its keyword, then its fields in
// order, which a Walk visits. The writer's walk appends each field to the
// line (StateLine); the reader's reads it back, refusing a field out of the
// bounds given here. A Walk offers Keyword(name), which begins a record,
// Integer(value, low, high), Flag(value) (0 or 1), Number(value) (a long
// double, a double widened), Text(value), Hash(value) and End(), which ends
// it. The record functions are templates so that the writer walks its
// records as they are (const) and the reader the ones it fills.
#ifndef StateFormat_hh
#define StateFormat_hh

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "state/StateSignature.hh"

namespace StateFormat {

constexpr int kVersion = 3;
// The version written without checkpoints.
constexpr int kVersionWithoutCheckpoints = 2;
// The oldest version read.
constexpr int kOldestVersion = 1;
// Sums in another extended format would round differently from here on.
constexpr int kLongDoubleDigits = std::numeric_limits<long double>::digits;
constexpr int kLongDoubleMaxExponent =
    std::numeric_limits<long double>::max_exponent;

constexpr std::int64_t kAny = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// The keyword of the last line, which the reader looks for first.
constexpr std::string_view kChecksum = "checksum";

// scoremerge-state VERSION: the tag and the format's version, any whole
// number here; the reader refuses those it does not read.
template <typename Walk, typename Version>
void Tag(Walk& walk, Version& version) {
  walk.Keyword(StateSignature::kTag);
  walk.Integer(version, -kAny - 1, kAny);
  walk.End();
}

// long-double DIGITS MAX_EXPONENT: the extended format the sums are in.
template <typename Walk, typename Digits>
void LongDouble(Walk& walk, Digits& digits, Digits& maxExponent) {
  walk.Keyword("long-double");
  walk.Integer(digits, 0, kAny);
  walk.Integer(maxExponent, 0, kAny);
  walk.End();
}

// KEYWORD N: how many records of a kind follow; each count record below
// is one of these.
template <typename Walk, typename Count>
void CountOf(Walk& walk, const char* keyword, Count& count) {
  walk.Keyword(keyword);
  walk.Integer(count, 0, kAny);
  walk.End();
}

// events N: the events over all merged runs.
template <typename Walk, typename Count>
void Events(Walk& walk, Count& events) {
  walk.Keyword("events");
  walk.Integer(events, 0, kAny);
  walk.End();
}

// runs R: how many Run lines follow.
template <typename Walk, typename Count>
void Runs(Walk& walk, Count& count) {
  CountOf(walk, "runs", count);
}

// run HASH EMPTY EVENTS FILE: a run's fields given one by one, the hash of
// its content, EMPTY 1 if every value in it was 0, its events, at least
// `fewest`, and its file as that merge was given it.
template <typename Walk, typename Hash, typename Flag, typename Count,
          typename Name>
void RunLine(Walk& walk, Hash& hash, Flag& scoredNothing, Count& events,
             Name& file, std::int64_t fewest) {
  walk.Keyword("run");
  walk.Hash(hash);
  walk.Flag(scoredNothing);
  walk.Integer(events, fewest, kAny);
  walk.Text(file);
  walk.End();
}

// A merged run (MergedRuns::Run), of 1 event or more. (A run met apart from
// a state, RunSummaryRecords, may be one refused, of any events.)
template <typename Walk, typename MergedRun>
void Run(Walk& walk, MergedRun& run) {
  RunLine(walk, run.hash, run.scoredNothing, run.events, run.file, 1);
}

// event-totals T: how many Total lines follow.
template <typename Walk, typename Count>
void EventTotals(Walk& walk, Count& count) {
  CountOf(walk, "event-totals", count);
}

// total NAME EVENTS EXACT: the events booked for a primitive scorer name,
// as the library sums them and exactly (-1 where that is not known: past
// 64 bits). Version 1 has no EXACT.
template <typename Walk, typename Name, typename Number, typename Whole>
void Total(Walk& walk, int version, Name& name, Number& events, Whole& exact) {
  walk.Keyword("total");
  walk.Text(name);
  walk.Number(events);
  if (version >= 2) walk.Integer(exact, -1, kAny);
  walk.End();
}

// skipped K: how many Skip lines follow (version 2 on).
template <typename Walk, typename Count>
void SkippedFiles(Walk& walk, Count& count) {
  CountOf(walk, "skipped", count);
}

// skip FILE LINE REASON: a file skipped as bad (MergedRuns::Skipped), as
// that merge was given it, the line at fault (0 for the file as a whole)
// and why.
template <typename Walk, typename Skipped>
void Skip(Walk& walk, Skipped& skipped) {
  walk.Keyword("skip");
  walk.Text(skipped.file);
  walk.Integer(skipped.line, 0, kAny);
  walk.Text(skipped.reason);
  walk.End();
}

// scorers S: how many scorer blocks follow.
template <typename Walk, typename Count>
void Scorers(Walk& walk, Count& count) {
  CountOf(walk, "scorers", count);
}

// scorer DETECTOR NAME EVENTS ENTRIES FILES LINES: a merged scorer
// (ScorerData) and the number of its Entry lines, which follow.
template <typename Walk, typename ScorerData, typename Count>
void Scorer(Walk& walk, ScorerData& scorer, Count& lines) {
  walk.Keyword("scorer");
  walk.Text(scorer.theMFDName);
  walk.Text(scorer.thePSName);
  walk.Number(scorer.theNEvents);
  walk.Number(scorer.theNEntries);
  walk.Integer(scorer.theNFiles, 1, kInt32Max);
  walk.Integer(lines, 1, kAny);
  walk.End();
}

// entry INDEX SUMALL FILES EVENTS DIVIDE INVERSE TOTAL SUM SQUARES ERROR
//       RUNS ERRORS
// A merged entry (ScoreData): the sums the merge keeps for it, its run
// count, the events of its first run, the two inverse-variance sums, the
// total, the value sum, the squares sum and the error of its first run;
// then its extras (EntryExtras): the runs that had it (-1 when unknown)
// and the sum for its propagated error.
template <typename Walk, typename ScoreData, typename EntryExtras>
void Entry(Walk& walk, ScoreData& entry, EntryExtras& extras) {
  walk.Keyword("entry");
  walk.Text(entry.theIndex);
  walk.Flag(entry.theIsSumAll);
  walk.Integer(entry.theNFiles, 1, kInt32Max);
  walk.Integer(entry.theNEvents, kInt32Min, kInt32Max);
  walk.Number(entry.theScoreDivideError);
  walk.Number(entry.theInvErrorExp2);
  walk.Number(entry.theScoreTot);
  walk.Number(entry.theScore);
  walk.Number(entry.theScoreSq);
  walk.Number(entry.theScoreError);
  walk.Integer(extras.theRuns, -1, kAny);
  walk.Number(extras.theErrorTotSq);
  walk.End();
}

// checkpoints G CAPACITY: a scorer's checkpoints (ScorerCheckpoints), in G
// groups of at most CAPACITY runs; 0 0 where they are not known.
template <typename Walk, typename Count, typename Capacity>
void Checkpoints(Walk& walk, Count& groups, Capacity& capacity) {
  walk.Keyword("checkpoints");
  walk.Integer(groups, 0, 16);
  walk.Integer(capacity, 0, kAny);
  walk.End();
}

// group RUNS EVENTS: a checkpoint group's runs and their events.
template <typename Walk, typename Count, typename Number>
void Group(Walk& walk, Count& runs, Number& events) {
  walk.Keyword("group");
  walk.Integer(runs, 1, kAny);
  walk.Number(events);
  walk.End();
}

// sums TOTAL ERRORSQ ...: an entry's sums in each of the G groups, in
// order, the runs' totals and the squares of their errors of the total
// (ScorerCheckpoints::Sums).
template <typename Walk, typename Sums>
void GroupSums(Walk& walk, std::size_t groups, Sums* sums) {
  walk.Keyword("sums");
  for (std::size_t g = 0; g < groups; ++g) {
    walk.Number(sums[g].total);
    walk.Number(sums[g].errorSq);
  }
  walk.End();
}

// binnings B: how many Binning grids follow (version 2 on).
template <typename Walk, typename Count>
void Binnings(Walk& walk, Count& count) {
  CountOf(walk, "binnings", count);
}

// binning N: a grid of range bins, every bin that the runs listed for a
// scorer, sorted (CheckedRuns::Encode), whose N Bin lines follow.
template <typename Walk, typename Count>
void Binning(Walk& walk, Count& bins) {
  walk.Keyword("binning");
  walk.Integer(bins, 1, kAny);
  walk.End();
}

// bin LOW HIGH: a range bin by the values of its bounds.
template <typename Walk, typename Range>
void Bin(Walk& walk, Range& bin) {
  walk.Keyword("bin");
  walk.Number(bin.first);
  walk.Number(bin.second);
  walk.End();
}

// bin-lists L: how many BinList lists follow (version 2 on).
template <typename Walk, typename Count>
void BinLists(Walk& walk, Count& count) {
  CountOf(walk, "bin-lists", count);
}

// bin-list GRID S: a list of range bins that one or more runs listed for a
// scorer (CheckedRuns), as S stretches of the Binning grid GRID (from 0),
// whose Stretch lines follow in order.
template <typename Walk, typename Whole, typename Count>
void BinList(Walk& walk, Whole& grid, Count& stretches) {
  walk.Keyword("bin-list");
  walk.Integer(grid, 0, kAny);
  walk.Integer(stretches, 1, kAny);
  walk.End();
}

// stretch FIRST COUNT: the grid's bins FIRST (from 0) to FIRST + COUNT - 1.
template <typename Walk, typename FirstAndCount>
void Stretch(Walk& walk, FirstAndCount& stretch) {
  walk.Keyword("stretch");
  walk.Integer(stretch.first, 0, kAny);
  walk.Integer(stretch.second, 1, kAny);
  walk.End();
}

// run-checks C: how many RunCheck blocks follow (version 2 on), one for
// each run that the checks across runs know, in run order.
template <typename Walk, typename Count>
void RunChecks(Walk& walk, Count& count) {
  CountOf(walk, "run-checks", count);
}

// run-check RUN CHANCE EVENTS K: what the checks know of the state's run
// RUN (from 0; RunSummary, its file, bytes, events as counted and whether
// it scored nothing being its Run line's): the log10 of its chance of
// agreeing with another run by chance, its events as the library takes
// them, and its K scorers, whose ScorerCheck blocks follow.
template <typename Walk, typename Whole, typename RunSummary, typename Count>
void RunCheck(Walk& walk, Whole& run, RunSummary& summary, Count& scorers) {
  walk.Keyword("run-check");
  walk.Integer(run, 0, kAny);
  walk.Number(summary.chanceLog10);
  walk.Number(summary.nEvents);
  walk.Integer(scorers, 0, kAny);
  walk.End();
}

// scorer-check DETECTOR NAME ENTRIES LOW HIGH SUMALL ERROR BINNING M: a
// scorer of the run (RunSummary::Scorer): its names, its index lines, the
// two halves of its content as read (64-bit hashes, each written as the
// whole number of its bits), its SUM ALL and that line's error, the
// BinList of its range bins (from 0; -1 for none) and its M sampled
// entries, whose Sample lines follow.
template <typename Walk, typename Scorer, typename Whole, typename Count>
void ScorerCheck(Walk& walk, Scorer& scorer, Whole& binning, Count& samples) {
  walk.Keyword("scorer-check");
  walk.Text(scorer.detector);
  walk.Text(scorer.scorer);
  walk.Number(scorer.entries);
  walk.Integer(scorer.contentLow, kInt64Min, kAny);
  walk.Integer(scorer.contentHigh, kInt64Min, kAny);
  walk.Number(scorer.sumAll);
  walk.Number(scorer.sumAllError);
  walk.Integer(binning, -1, kAny);
  walk.Integer(samples, 0, kAny);
  walk.End();
}

// sample KEY VALUE ERROR INDEX: a sampled entry (RunSummary::Entry): its
// bin's hash (written as the whole number of its bits), its value, its
// absolute error and its index as the run wrote it.
template <typename Walk, typename Entry>
void Sample(Walk& walk, Entry& entry) {
  walk.Keyword("sample");
  walk.Integer(entry.key, kInt64Min, kAny);
  walk.Number(entry.value);
  walk.Number(entry.error);
  walk.Text(entry.index);
  walk.End();
}

// A list's member k, which a reader adds where the list holds k members:
// a walk reads a record's count, then the records one by one, so that a
// count of a damaged state costs no more than the records that are there.
template <typename List>
const typename List::value_type& Member(const List& list, std::size_t k) {
  return list[k];
}
template <typename List>
typename List::value_type& Member(List& list, std::size_t k) {
  if (k == list.size()) list.emplace_back();
  return list[k];
}

// A run's summary (RunSummary), every field of it: its RunCheck record, then
// for each of its scorers a ScorerCheck record and its Sample records. In a
// state, the run's Run line holds its file, bytes, events as counted and
// whether it scored nothing; a summary met apart from a state
// (Place::kApart) has them first, as a Run line of any events. The place
// holds what the state has of the summary's: the run's number (Run()) and
// each scorer's list of range bins (List(b)); and it checks what was read
// where the records read it: after the RunCheck record (Checked(summary))
// and after each ScorerCheck (Checked(summary, b, samples)).
template <typename Walk, typename Summary, typename Place>
void RunSummaryRecords(Walk& walk, Summary& summary, Place& place) {
  // Every field of the summary, its scorers and their sampled entries is
  // named here, beside the records that walk them: a field added to
  // RunSummary fails to compile until it is named here too, where its walk
  // is to be added.
  [[maybe_unused]] auto& [file, bytes, events, nEvents, scoredNothing,
                          chanceLog10, scorers] = summary;
  if (Place::kApart) {
    RunLine(walk, bytes, scoredNothing, events, file, kInt64Min);
  }
  std::size_t count = scorers.size();
  RunCheck(walk, place.Run(), summary, count);
  place.Checked(summary);
  for (std::size_t b = 0; b < count; ++b) {
    auto& scorer = Member(scorers, b);
    [[maybe_unused]] auto& [detector, name, entries, contentLow, contentHigh,
                            sumAll, sumAllError, sample] = scorer;
    std::size_t samples = sample.size();
    ScorerCheck(walk, scorer, place.List(b), samples);
    place.Checked(summary, b, samples);
    for (std::size_t k = 0; k < samples; ++k) {
      auto& entry = Member(sample, k);
      [[maybe_unused]] auto& [key, value, error, index] = entry;
      Sample(walk, entry);
    }
  }
}

// checksum HASH: XXH3-128 (ContentHash) of every byte before this line,
// the last.
template <typename Walk, typename ContentHash>
void Checksum(Walk& walk, ContentHash& hash) {
  walk.Keyword(kChecksum);
  walk.Hash(hash);
  walk.End();
}

}  // namespace StateFormat

#endif
