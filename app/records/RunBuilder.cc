#include "records/RunBuilder.hh"

#include <algorithm>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "ScorerEntries.hh"
#include "input/ScoreFileParser.hh"
#include "input/ScoreFileScan.hh"
#include "records/SpareTexts.hh"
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

void AddEntry(RunRecords& records, ScorerData* scorer, std::string_view index,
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
// threads in file order, each piece's into its own stretch of the storage,
// while the window's lines are parsed. The parse hands each to its scorer
// in order; once the window is parsed, the scorers' lists take them in runs
// (with any entry line the scan left to the parser, made then, in its
// place), and the records learn their scorer and its events on the pool
// while the next window is parsed, so that the parsing thread touches no
// record that another thread makes.
class WindowRecords : public ScoreFileScan::Maker {
 public:
  explicit WindowRecords(RunRecords& records) : theRecords(records) {}

  // The records of the window parsed last are finished in the same batch
  // of tasks that makes this window's.
  std::size_t Scanned(const std::vector<ScoreFileScan::Piece>& pieces,
                      std::size_t count) override {
    theFinish = ToFinish();
    theFinishMade = std::move(theMade);
    theFinishMultiplied = theMadeMultiplied;
    theMadeMultiplied = theEvents != nullptr;
    theMakeEvents = theEvents;
    thePieces = &pieces;
    theFirst.assign(count + 1, 0);
    for (std::size_t p = 0; p < count; ++p) {
      theFirst[p + 1] = theFirst[p] + pieces[p].entries;
    }
    theMade.assign(theFirst[count], nullptr);
    theRecords.Entries().Reserve(theMade.size());
    theNext = 0;
    theSpans.clear();
    theListed = 0;
    theMaking = true;
    return theFinish.size() + count;
  }

  void Make(std::size_t task) override {
    if (task < theFinish.size()) return Finish(theFinish[task]);
    const std::size_t p = task - theFinish.size();
    EntryBlocks& storage = theRecords.Entries();
    std::size_t i = theFirst[p];
    // One index text for the task, whose room serves every line that a
    // record holds in place; a longer text is set in room that records
    // freed before left (the record made with no index, then given it, is
    // the record made with it: making one writes nothing at verbosity 0).
    G4String index;
    SpareTexts::Taker texts;
    for (const ScoreFileScan::Scanned& line : (*thePieces)[p].lines) {
      if (line.kind == ScoreFileScan::Scanned::Kind::kOther) continue;
      const bool sumAll = line.kind == ScoreFileScan::Scanned::Kind::kSumAll;
      const std::string_view text = line.bin.text;
      const bool onHeap = !sumAll && SpareTexts::OnHeap(text.size());
      if (onHeap) {
        index.clear();
      } else {
        index.assign(text.data(), text.size());
      }
      ScoreData* const entry = new (storage.Place(i))
          ScoreData(index, line.value, line.word5, sumAll);
      theMade[i] = entry;
      if (onHeap) texts.SetIndex(*entry, text);
      if (theMakeEvents != nullptr) {
        // The run's total while the record is at hand, with the events
        // that every scorer of the run holds; its own scorer once the
        // window is parsed.
        entry->SetScorerData(theMakeEvents);
        entry->MultiplyByNEvents();
      }
      ++i;
    }
  }

  void Made(bool parsed) override {
    theMaking = false;
    if (!parsed) {
      // Only some were made: they go, and nothing is held.
      for (ScoreData* entry : theMade) {
        if (entry != nullptr) entry->~ScoreData();
      }
      theMade.clear();
      theSpans.clear();
      theLeft.clear();
      return;
    }
    theRecords.Entries().Hold(theMade.size());
    List();
  }

  // The records of the next count scanned entry lines go to this scorer.
  void Next(ScorerData* scorer, std::size_t count = 1) {
    if (theSpans.empty() || theSpans.back().scorer != scorer ||
        theSpans.back().left) {
      theSpans.push_back({scorer, theNext, theNext, false});
    }
    theNext += count;
    theSpans.back().end += count;
  }

  // An entry line that the scan left to the parser, in its place after the
  // records handed out so far: made at once, or, while the window's
  // records are made, once they are.
  void Left(ScorerData* scorer, const ScoreFileParser::EntryLine& entry) {
    if (!theMaking) {
      List();
      return AddEntry(theRecords, scorer, entry.index, entry.value, entry.word5,
                      entry.sumAll);
    }
    theSpans.push_back({scorer, theLeft.size(), theLeft.size() + 1, true});
    theLeft.push_back(
        {G4String(entry.index), entry.value, entry.word5, entry.sumAll});
  }

  // A scorer of the run, once there is one: it holds the run's events, as
  // every other scorer of the run does.
  void Events(ScorerData* scorer) {
    if (theEvents == nullptr) theEvents = scorer;
  }

  // The last window's records, finished once its lines are parsed.
  void Parsed(WorkerPool& pool) override {
    theFinish = ToFinish();
    theFinishMade = std::move(theMade);
    theFinishMultiplied = theMadeMultiplied;
    pool.Run(theFinish.size(), [&](std::size_t r) { Finish(theFinish[r]); });
    theSpans.clear();
    theListed = 0;
  }

 private:
  static constexpr std::size_t kRange = 8192;
  struct Span {
    ScorerData* scorer;
    std::size_t begin;
    std::size_t end;
    bool left;  // of theLeft, not of theMade
  };
  struct LeftEntry {
    G4String index;
    G4double value;
    G4double word5;
    bool sumAll;
  };

  // The records handed out so far, in their scorers' lists, and the entry
  // lines left to the parser made in their places.
  void List() {
    for (; theListed < theSpans.size(); ++theListed) {
      const Span& span = theSpans[theListed];
      if (span.left) {
        const LeftEntry& entry = theLeft[span.begin];
        AddEntry(theRecords, span.scorer, entry.index, entry.value, entry.word5,
                 entry.sumAll);
        continue;
      }
      ScorerEntries::List(*span.scorer, theMade.data() + span.begin,
                          theMade.data() + span.end);
    }
    theLeft.clear();
  }

  // The records handed out, listed, in ranges to finish on the pool, each
  // of one scorer.
  std::vector<Span> ToFinish() {
    List();
    std::vector<Span> ranges;
    for (const Span& span : theSpans) {
      if (span.left) continue;
      for (std::size_t b = span.begin; b < span.end; b += kRange) {
        ranges.push_back(
            {span.scorer, b, std::min(span.end, b + kRange), false});
      }
    }
    return ranges;
  }

  // The entries learn their scorer and become the run's totals with the
  // scorer's events, as ScorerData::AddScoreData(entry, true) makes them
  // after listing them.
  void Finish(const Span& range) const {
    ScorerEntries::Own(*range.scorer, theFinishMade.data() + range.begin,
                       theFinishMade.data() + range.end, !theFinishMultiplied);
  }

  RunRecords& theRecords;
  std::vector<ScoreData*> theMade;  // of the window parsed last or now
  std::size_t theNext = 0;
  std::vector<Span> theSpans;      // the records handed out, by scorer
  std::size_t theListed = 0;       // spans in their lists
  std::vector<LeftEntry> theLeft;  // left to the parser, while making
  bool theMaking = false;          // the window's records are being made
  // What the batch does: the pieces whose records it makes, where each
  // piece's go, and the ranges of the window before to finish.
  const std::vector<ScoreFileScan::Piece>* thePieces = nullptr;
  std::vector<std::size_t> theFirst;
  std::vector<Span> theFinish;
  std::vector<ScoreData*> theFinishMade;
  // A scorer of the run, whose events the records of a window made after
  // it was are multiplied by as they are made; whether those of the window
  // being made and of the one to finish were.
  ScorerData* theEvents = nullptr;
  ScorerData* theMakeEvents = nullptr;
  bool theMadeMultiplied = false;
  bool theFinishMultiplied = false;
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
      made.Events(scorer);
    }
    return scorer;
  };
  const ScoreFileParser::EntrySink sink =
      [&](const ParsedRun& parsed, const ScoreFileParser::EntryLine& entry) {
        ScorerData* owner = blockScorer(parsed);
        if (entry.scanned) {
          made.Next(owner);
        } else {
          made.Left(owner, entry);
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
