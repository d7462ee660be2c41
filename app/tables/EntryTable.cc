#include "tables/EntryTable.hh"

#include "FileData.hh"
#include "ScoreData.hh"
#include "ScoreStatistics.hh"
#include "ScorerData.hh"

const std::array<const char*, EntryTable::kTexts> EntryTable::kTextColumns = {
    "detector", "scorer", "index"};
const std::array<const char*, EntryTable::kNumbers> EntryTable::kNumberColumns =
    {"mean",
     "relative_error",
     "average",
     "weighted_average",
     "weighted_relative_error",
     "runs",
     "events"};

EntryTable::EntryTable(const FileData& file) {
  for (const ScorerData* scorer : file.theScorerDataList) {
    for (const ScoreData* entry : scorer->theScoreDataList) {
      const ScoreStatistics stats(*entry);
      // The averages are extended precision in the library; the tables
      // hold doubles, as every reader of them does.
      theRows.push_back(
          {{scorer->GetMFDName(), scorer->GetPSName(), entry->GetIndex()},
           {stats.theMean, stats.theRelError,
            static_cast<double>(stats.theAverage),
            static_cast<double>(stats.theWeighted), stats.theWeightedRelError,
            static_cast<double>(stats.theNFiles), stats.theNEvents}});
    }
  }
}
