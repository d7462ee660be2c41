#include "tables/EntryTable.hh"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "FileData.hh"
#include "IndexKey.hh"
#include "ScoreData.hh"
#include "ScoreStatistics.hh"
#include "ScorerData.hh"
#include "merge/EventTotal.hh"
#include "merge/MergedCheckpoints.hh"
#include "merge/MergedExtras.hh"
#include "system/NumberText.hh"
#include "system/WorkerPool.hh"

const std::array<const char*, EntryTable::kTexts> EntryTable::kTextColumns = {
    "detector", "scorer", "index"};
const std::array<const char*, EntryTable::kNumbers> EntryTable::kNumberColumns =
    {"low",
     "high",
     "number",
     "mean",
     "error",
     "relative_error",
     "propagated_error",
     "propagated_relative_error",
     "average",
     "weighted_average",
     "weighted_error",
     "weighted_relative_error",
     "runs",
     "runs_with_entry",
     "events"};

const std::array<const char*, 2 + EntryTable::kConvergenceNumbers>
    EntryTable::kConvergenceColumns = {
        "converged",   "failing_checks", "vov",        "figure_of_merit",
        "error_slope", "events_needed",  "runs_needed"};

std::array<double, EntryTable::kConvergenceNumbers>
EntryTable::ConvergenceNumbers(const ConvergenceCheck::Verdict& verdict) {
  return {verdict.vov, verdict.figureOfMerit, verdict.slope,
          verdict.eventsNeeded, verdict.runsNeeded};
}

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// An error over the value it belongs to, as every relative column has it:
// |error / value|, so that a cut on it holds for negative values too, and
// by IEEE rules where the value is 0: infinite for an error that is not 0,
// NaN for 0 / 0 (an entry no run scored). Worked out in the type of its
// operands and then rounded, as the report's own relative errors are.
template <typename Real>
double Relative(Real error, Real value) {
  return static_cast<double>(std::fabs(error / value));
}

// The value of an index that is a plain decimal number as a whole (an
// optional sign, digits with an optional point, an optional exponent);
// none for any other text.
std::optional<double> NumberOf(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // from_chars takes a minus sign but no plus sign.
  const bool plus = text.front() == '+';
  if (plus) text.remove_prefix(1);
  const std::size_t sign = !plus && !text.empty() && text[0] == '-' ? 1 : 0;
  if (text.size() <= sign) return std::nullopt;
  const char first = text[sign];
  if (!(first == '.' || (first >= '0' && first <= '9'))) return std::nullopt;
  double value = 0;
  const std::from_chars_result read =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (read.ec != std::errc() || read.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

void EntryTable::Row::AppendShown(std::size_t column, std::string& to) const {
  if (column == kEventsColumn && exactEvents) {
    NumberText::AppendInteger(*exactEvents, to);
    return;
  }
  NumberText::Append(*numbers[column], to);
}

EntryTable::EntryTable(const FileData& file, const MergedExtras& extras,
                       const EventTotal* events) {
  for (const ScorerData* scorer : file.theScorerDataList) {
    // What ScoreStatistics would look up for each entry the scorer owns.
    const auto total = ScorerData::theNEventsSum.find(scorer->thePSName);
    Scorer shared{
        scorer,
        theSize,
        extras.Of(*scorer),
        nullptr,
        nullptr,
        std::nullopt,
        scorer->GetNFiles(),
        total != ScorerData::theNEventsSum.end() ? total->second : 0.};
    if (events != nullptr)
      shared.exactEvents = events->OfScorer(scorer->thePSName);
    theScorers.push_back(shared);
    theSize += scorer->theScoreDataList.size();
  }
}

void EntryTable::Converge(const ConvergenceVerdicts& verdicts,
                          const MergedCheckpoints& checkpoints) {
  theConvergence = true;
  for (Scorer& scorer : theScorers) {
    scorer.verdicts = verdicts.Of(*scorer.scorer);
    scorer.checkpoints =
        scorer.verdicts != nullptr ? checkpoints.Of(*scorer.scorer) : nullptr;
  }
}

void EntryTable::Fill(const Scorer& owner, std::size_t position,
                      Row& row) const {
  const ScorerData& scorer = *owner.scorer;
  const ScoreData& entry = *scorer.theScoreDataList[position];
  // An entry another scorer owns has that one's runs and events.
  const ScoreStatistics stats =
      entry.theScorerData == &scorer
          ? ScoreStatistics(entry, owner.runs, owner.events)
          : ScoreStatistics(entry);
  const EntryExtras* extra =
      owner.extras != nullptr && position < owner.extras->size()
          ? &(*owner.extras)[position]
          : nullptr;
  row.texts = {scorer.theMFDName, scorer.thePSName, entry.theIndex};
  auto& n = row.numbers;
  n.fill(std::nullopt);
  if (!entry.theIsSumAll) {
    const IndexKey key(entry.theIndex);
    if (key.IsRange()) {
      n[0] = key.Low();
      n[1] = key.High();
    } else {
      n[2] = NumberOf(entry.theIndex);
    }
  }
  n[3] = stats.theMean;
  n[4] = stats.theDispersion;
  // Where the mean is 0 the report writes a relative error of 0.
  n[5] = Relative(stats.theDispersion, stats.theMean);
  if (extra != nullptr) {
    // Over the same event total as the mean, so that the two relative
    // errors compare; the total cancels in the relative one.
    n[6] = static_cast<double>(extra->PropagatedError(stats.theNEvents));
    n[7] = Relative(std::sqrt(extra->theErrorTotSq), entry.theScoreTot);
    n[13] = static_cast<double>(extra->theRuns);
  }
  // The averages are extended precision in the library; the tables
  // hold doubles, as every reader of them does.
  n[8] = static_cast<double>(stats.theAverage);
  // No run with an error entered the weighted sums: there is no
  // weighted average, where the report writes 0 +-(REL) 0. A weighted
  // average of 0 has its error, where the report writes a relative one
  // of 0.
  const bool weighted = entry.theInvErrorExp2 != 0;
  n[9] = weighted ? static_cast<double>(stats.theWeighted) : kNan;
  n[10] = weighted ? stats.theWeightedError : kNan;
  n[11] = weighted
              ? Relative<long double>(stats.theWeightedError, stats.theWeighted)
              : kNan;
  n[12] = stats.theNFiles;
  n[kEventsColumn] = stats.theNEvents;
  row.exactEvents = owner.exactEvents;
  row.checkpoints = owner.checkpoints;
  row.position = position;
  row.verdict = owner.checkpoints != nullptr && owner.verdicts != nullptr
                    ? &(*owner.verdicts)[position]
                    : nullptr;
}

void EntryTable::Make(std::size_t first, std::size_t end,
                      const RowText& rowText, std::string& text) const {
  // The last scorer whose rows start at or before the first: scorers
  // without entries share their first row with the next.
  std::size_t s = static_cast<std::size_t>(
      std::upper_bound(theScorers.begin(), theScorers.end(), first,
                       [](std::size_t row, const Scorer& scorer) {
                         return row < scorer.firstRow;
                       }) -
      theScorers.begin() - 1);
  Row row;
  for (std::size_t r = first; r < end; ++r) {
    while (s + 1 < theScorers.size() && theScorers[s + 1].firstRow <= r) ++s;
    Fill(theScorers[s], r - theScorers[s].firstRow, row);
    row.scorer = s;
    rowText(r, row, text);
  }
}

void EntryTable::Write(const RowText& rowText, const Writer& write,
                       WorkerPool* pool) const {
  const std::size_t pieces = (theSize + kRowsAtOnce - 1) / kRowsAtOnce;
  WorkerPool::With(pool, [&](WorkerPool& on) {
    on.InOrder(
        pieces,
        [&](std::size_t p, std::string& text) {
          Make(p * kRowsAtOnce, std::min(theSize, (p + 1) * kRowsAtOnce),
               rowText, text);
        },
        write);
  });
}
