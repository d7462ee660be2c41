#include "records/RunBuilder.hh"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "ScorerEntries.hh"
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
  // Room for the block's entries and its SUM ALL line at once, within
  // reason for a count that a bad file may overstate.
  scorer->theScoreDataList.reserve(
      static_cast<std::size_t>(std::min(block.nEntries, 1e6)) + 1);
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

// The records of the scanned entry lines of a window, made on the pool's
// threads in file order, each piece's into its own stretch of the storage.
// The parse hands each to its scorer in order; the scorers' lists take them
// in runs, and the records learn their scorer and its events on the pool
// again once the window is parsed, so that the parsing thread touches no
// record that another thread made.
class WindowRecords : public ScoreFileScan::Maker {
 public:
  explicit WindowRecords(RunRecords& records) : theRecords(records) {}

  // The records of the window parsed last are finished in the same batch
  // of tasks that makes the next window's.
  void Scanned(const std::vector<ScoreFileScan::Piece>& pieces,
               std::size_t count, WorkerPool& pool) override {
    const std::vector<Span> finish = ToFinish();
    std::vector<std::size_t> first(count + 1, 0);
    for (std::size_t p = 0; p < count; ++p) {
      first[p + 1] = first[p] + pieces[p].entries;
    }
    const std::size_t total = first[count];
    std::vector<ScoreData*> made(total, nullptr);
    EntryBlocks& storage = theRecords.Entries();
    storage.Reserve(total);
    try {
      pool.Run(finish.size() + count, [&](std::size_t task) {
        if (task < finish.size()) return Finish(finish[task]);
        const std::size_t p = task - finish.size();
        std::size_t i = first[p];
        for (const ScoreFileScan::Scanned& line : pieces[p].lines) {
          if (line.kind == ScoreFileScan::Scanned::Kind::kOther) continue;
          made[i] = new (storage.Place(i))
              ScoreData(G4String(line.bin.text), line.value, line.word5,
                        line.kind == ScoreFileScan::Scanned::Kind::kSumAll);
          ++i;
        }
      });
    } catch (...) {
      // Only some were made: they go, and nothing is held.
      for (ScoreData* entry : made) {
        if (entry != nullptr) entry->~ScoreData();
      }
      throw;
    }
    storage.Hold(total);
    theMade = std::move(made);
    theNext = 0;
    theSpans.clear();
    theListed = 0;
  }

  // The records of the next count scanned entry lines go to this scorer.
  void Next(ScorerData* scorer, std::size_t count = 1) {
    if (theSpans.empty() || theSpans.back().scorer != scorer) {
      theSpans.push_back({scorer, theNext, theNext});
    }
    theNext += count;
    theSpans.back().end += count;
  }

  // The records handed out so far, in their scorers' lists.
  void List() {
    for (; theListed < theSpans.size(); ++theListed) {
      const Span& span = theSpans[theListed];
      ScorerEntries::List(*span.scorer, theMade.data() + span.begin,
                          theMade.data() + span.end);
    }
  }

  // The last window's records, finished once its lines are parsed.
  void Parsed(WorkerPool& pool) override {
    const std::vector<Span> finish = ToFinish();
    pool.Run(finish.size(), [&](std::size_t r) { Finish(finish[r]); });
    theSpans.clear();
    theListed = 0;
  }

 private:
  static constexpr std::size_t kRange = 8192;
  struct Span {
    ScorerData* scorer;
    std::size_t begin;
    std::size_t end;
  };

  // The records handed out, listed, in ranges to finish on the pool, each
  // of one scorer.
  std::vector<Span> ToFinish() {
    List();
    std::vector<Span> ranges;
    for (const Span& span : theSpans) {
      for (std::size_t b = span.begin; b < span.end; b += kRange) {
        ranges.push_back({span.scorer, b, std::min(span.end, b + kRange)});
      }
    }
    return ranges;
  }

  // The entries learn their scorer and become the run's totals with the
  // scorer's events, as ScorerData::AddScoreData(entry, true) makes them
  // after listing them.
  void Finish(const Span& range) const {
    ScorerEntries::Own(*range.scorer, theMade.data() + range.begin,
                       theMade.data() + range.end, true);
  }

  RunRecords& theRecords;
  std::vector<ScoreData*> theMade;
  std::size_t theNext = 0;
  std::vector<Span> theSpans;  // the records handed out, by scorer
  std::size_t theListed = 0;   // spans in their lists
};

}  // namespace

RunBuilder::Built RunBuilder::ParseAndBuild(InputFile& file,
                                            ScoreFileScan* scan) {
  RunRecords records;
  ScorerData* scorer = nullptr;
  std::size_t blocks = 0;
  WindowRecords made(records);
  // Every block has at least its SUM ALL line, so its first entry opens
  // its scorer.
  const auto blockScorer = [&](const ParsedRun& parsed) {
    if (parsed.blocks.size() != blocks) {
      blocks = parsed.blocks.size();
      scorer = NewScorer(records, parsed.blocks.back(), parsed.nEvents, false);
    }
    return scorer;
  };
  const ScoreFileParser::EntrySink sink =
      [&](const ParsedRun& parsed, const ScoreFileParser::EntryLine& entry) {
        ScorerData* owner = blockScorer(parsed);
        if (entry.scanned) {
          made.Next(owner);
        } else {
          made.List();  // the records before it come first in the list
          AddEntry(records, owner, G4String(entry.index), entry.value,
                   entry.word5, entry.sumAll);
        }
      };
  const ScoreFileParser::CountSink count = [&](const ParsedRun& parsed,
                                               std::size_t lines) {
    made.Next(blockScorer(parsed), lines);
  };
  ParsedRun run = scan != nullptr ? scan->Parse(file, sink, &made, count)
                                  : ScoreFileParser::Parse(file, sink);
  return {std::move(run), std::move(records)};
}

void RunBuilder::BookEvents(RunRecords& records, G4double nEvents) {
  for (const auto& scorer : records.Scorers()) scorer->SetNEvents(nEvents);
}
