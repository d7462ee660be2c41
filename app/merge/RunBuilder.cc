#include "merge/RunBuilder.hh"

#include <utility>

#include "input/ScoreFileParser.hh"

namespace {

// The scorer of a block, added to the file. With bookEvents the run's
// events are booked under its name, which must be set first; otherwise the
// scorer only holds them.
ScorerData* NewScorer(RunRecords& records, const ParsedRun::Block& block,
                      G4double nEvents, bool bookEvents) {
  ScorerData* scorer = records.NewScorer(block.detectorWords);
  scorer->SetPSName(block.scorerName);
  scorer->SetNEntries(block.nEntries);
  if (bookEvents) {
    scorer->SetNEvents(nEvents);
  } else {
    scorer->theNEvents = nEvents;
  }
  records.File().AddScorerData(scorer);
  return scorer;
}

void AddEntry(RunRecords& records, ScorerData* scorer, const G4String& index,
              G4double value, G4double word5, bool sumAll) {
  scorer->AddScoreData(records.NewEntry(index, value, word5, sumAll), true);
}

}  // namespace

RunRecords RunBuilder::Build(const ParsedRun& run) {
  RunRecords records;
  for (const ParsedRun::Block& block : run.blocks) {
    ScorerData* scorer = NewScorer(records, block, run.nEvents, true);
    for (const ParsedRun::Entry& entry : block.entries) {
      AddEntry(records, scorer, entry.index, entry.value, entry.word5,
               entry.sumAll);
    }
  }
  return records;
}

RunBuilder::Built RunBuilder::ParseAndBuild(InputFile& file) {
  RunRecords records;
  ScorerData* scorer = nullptr;
  std::size_t blocks = 0;
  ParsedRun run = ScoreFileParser::Parse(
      file,
      [&](const ParsedRun& parsed, const ScoreFileParser::EntryLine& entry) {
        // Every block has at least its SUM ALL line, so its first entry
        // opens its scorer.
        if (parsed.blocks.size() != blocks) {
          blocks = parsed.blocks.size();
          scorer =
              NewScorer(records, parsed.blocks.back(), parsed.nEvents, false);
        }
        AddEntry(records, scorer, G4String(entry.index), entry.value,
                 entry.word5, entry.sumAll);
      });
  return {std::move(run), std::move(records)};
}

void RunBuilder::BookEvents(RunRecords& records, G4double nEvents) {
  for (const auto& scorer : records.Scorers()) scorer->SetNEvents(nEvents);
}
