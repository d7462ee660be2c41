#include "merge/RunBuilder.hh"

#include <new>
#include <utility>
#include <vector>

#include "input/ScoreFileParser.hh"
#include "input/ScoreFileScan.hh"
#include "system/WorkerPool.hh"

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

namespace {

// The records of the scanned entry lines of a window, made in file order
// on the pool's threads, each piece's into its own stretch of the storage.
class WindowRecords {
 public:
  explicit WindowRecords(RunRecords& records) : theRecords(records) {}

  void Make(const std::vector<ScoreFileScan::Piece>& pieces, std::size_t count,
            WorkerPool& pool) {
    std::vector<std::size_t> first(count + 1, 0);
    for (std::size_t p = 0; p < count; ++p) {
      first[p + 1] = first[p] + pieces[p].entries;
    }
    const std::size_t total = first[count];
    theMade.assign(total, nullptr);
    theNext = 0;
    EntryBlocks& storage = theRecords.Entries();
    storage.Reserve(total);
    try {
      pool.Run(count, [&](std::size_t p) {
        std::size_t i = first[p];
        for (const ScoreFileScan::Scanned& line : pieces[p].lines) {
          if (line.kind == ScoreFileScan::Scanned::Kind::kOther) continue;
          theMade[i] = new (storage.Place(i))
              ScoreData(G4String(line.index), line.value, line.word5,
                        line.kind == ScoreFileScan::Scanned::Kind::kSumAll);
          ++i;
        }
      });
    } catch (...) {
      // Only some were made: they go, and nothing is held.
      for (ScoreData* made : theMade) {
        if (made != nullptr) made->~ScoreData();
      }
      theMade.clear();
      throw;
    }
    storage.Hold(total);
  }

  // The record of the next scanned entry line.
  ScoreData* Next() { return theMade[theNext++]; }

 private:
  RunRecords& theRecords;
  std::vector<ScoreData*> theMade;
  std::size_t theNext = 0;
};

}  // namespace

RunBuilder::Built RunBuilder::ParseAndBuild(InputFile& file,
                                            ScoreFileScan* scan) {
  RunRecords records;
  ScorerData* scorer = nullptr;
  std::size_t blocks = 0;
  WindowRecords made(records);
  const ScoreFileParser::EntrySink sink =
      [&](const ParsedRun& parsed, const ScoreFileParser::EntryLine& entry) {
        // Every block has at least its SUM ALL line, so its first entry
        // opens its scorer.
        if (parsed.blocks.size() != blocks) {
          blocks = parsed.blocks.size();
          scorer =
              NewScorer(records, parsed.blocks.back(), parsed.nEvents, false);
        }
        if (entry.scanned) {
          scorer->AddScoreData(made.Next(), true);
        } else {
          AddEntry(records, scorer, G4String(entry.index), entry.value,
                   entry.word5, entry.sumAll);
        }
      };
  const ScoreFileScan::Prepare prepare =
      [&](const std::vector<ScoreFileScan::Piece>& pieces, std::size_t count,
          WorkerPool& pool) { made.Make(pieces, count, pool); };
  ParsedRun run = scan != nullptr ? scan->Parse(file, sink, prepare)
                                  : ScoreFileParser::Parse(file, sink);
  return {std::move(run), std::move(records)};
}

void RunBuilder::BookEvents(RunRecords& records, G4double nEvents) {
  for (const auto& scorer : records.Scorers()) scorer->SetNEvents(nEvents);
}
