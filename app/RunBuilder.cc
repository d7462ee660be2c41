/*
 * Moves a checked run's words into library records, block by block. The returned RunRecords owns
 * the scorers and entries, which the file record and the scorers list by plain pointer.
 */
#include "RunBuilder.hh"

#include <utility>

RunRecords RunBuilder::Build(ParsedRun&& run) {
  RunRecords records;
  for (ParsedRun::Block& block : run.blocks) {
    ScorerData* scorer = records.NewScorer(std::move(block.detectorWords));
    // The name comes first: the events are booked under it.
    scorer->SetPSName(block.scorerName);
    scorer->SetNEntries(block.nEntries);
    scorer->SetNEvents(run.nEvents);
    for (ParsedRun::Entry& entry : block.entries) {
      ScoreData* data = records.NewEntry(std::move(entry.words), entry.sumAll);
      scorer->AddScoreData(data, true);
    }
    records.File().AddScorerData(scorer);
  }
  return records;
}
