#include "merge/RunBuilder.hh"

#include <utility>

#include "input/ScoreFileReader.hh"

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

RunBuilder::Built RunBuilder::ReadAndBuild(const std::string& path) {
  RunRecords records;
  ScorerData* scorer = nullptr;
  std::size_t blocks = 0;
  ParsedRun run = ScoreFileReader::Read(
      path,
      [&](const ParsedRun& parsed, const ScoreFileParser::EntryLine& entry) {
        if (parsed.blocks.size() != blocks) {
          blocks = parsed.blocks.size();
          const ParsedRun::Block& block = parsed.blocks.back();
          scorer = records.NewScorer(block.detectorWords);
          scorer->SetPSName(block.scorerName);
          scorer->SetNEntries(block.nEntries);
          scorer->theNEvents = parsed.nEvents;
          records.File().AddScorerData(scorer);
        }
        scorer->AddScoreData(
            records.NewEntry(G4String(entry.index), entry.value, entry.word5,
                             entry.sumAll),
            true);
      });
  return {std::move(run), std::move(records)};
}

void RunBuilder::BookEvents(RunRecords& records, G4double nEvents) {
  for (const auto& scorer : records.Scorers()) scorer->SetNEvents(nEvents);
}
