#include "tables/EntryTable.hh"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "FileData.hh"
#include "IndexKey.hh"
#include "ScoreData.hh"
#include "ScoreStatistics.hh"
#include "ScorerData.hh"
#include "input/EventTotal.hh"
#include "merge/MergedExtras.hh"
#include "tables/NumberText.hh"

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

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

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

std::string EntryTable::Row::Shown(std::size_t column) const {
  if (column == kEventsColumn && exactEvents) {
    return std::to_string(*exactEvents);
  }
  return NumberText::Of(*numbers[column]);
}

EntryTable::EntryTable(const FileData& file, const MergedExtras& extras,
                       const EventTotal* events) {
  for (const ScorerData* scorer : file.theScorerDataList) {
    const std::vector<ScoreData*>& entries = scorer->theScoreDataList;
    // The same for every entry of the scorer: looked up once.
    std::optional<G4long> exactEvents;
    if (events != nullptr) exactEvents = events->OfScorer(scorer->GetPSName());
    for (std::size_t position = 0; position < entries.size(); ++position) {
      const ScoreData& entry = *entries[position];
      const ScoreStatistics stats(entry);
      const EntryExtras* extra = extras.Find(*scorer, position);
      Row row{{scorer->GetMFDName(), scorer->GetPSName(), entry.GetIndex()},
              {},
              std::nullopt};
      auto& n = row.numbers;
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
      n[5] = stats.theRelError;
      if (extra != nullptr) {
        // Over the same event total as the mean, so that the two relative
        // errors compare; the total cancels in the relative one.
        n[6] = static_cast<double>(extra->PropagatedError(stats.theNEvents));
        n[7] = static_cast<double>(std::sqrt(extra->theErrorTotSq) /
                                   entry.theScoreTot);
        n[13] = static_cast<double>(extra->theRuns);
      }
      // The averages are extended precision in the library; the tables
      // hold doubles, as every reader of them does.
      n[8] = static_cast<double>(stats.theAverage);
      // No run with an error entered the weighted sums: there is no
      // weighted average, where the report writes 0 +-(REL) 0.
      const bool weighted = entry.theInvErrorExp2 != 0;
      n[9] = weighted ? static_cast<double>(stats.theWeighted) : kNan;
      n[10] = weighted ? stats.theWeightedError : kNan;
      n[11] = weighted ? stats.theWeightedRelError : kNan;
      n[12] = stats.theNFiles;
      n[kEventsColumn] = stats.theNEvents;
      row.exactEvents = exactEvents;
      theRows.push_back(std::move(row));
    }
  }
}
