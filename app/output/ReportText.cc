#include "output/ReportText.hh"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "FileData.hh"
#include "ReportParts.hh"
#include "ScoreData.hh"
#include "ScorerData.hh"
#include "system/WorkerPool.hh"

namespace {

// One task's lines: a scorer's header (with its first range) and the
// entries [begin, end).
struct Piece {
  const ScorerData* scorer;
  bool header;
  std::size_t begin;
  std::size_t end;
};

// Every owner's primitive scorer name booked in the event totals, as the
// plain report books them, so that the ranges only read the map.
void BookOwners(const FileData& merged) {
  for (const ScorerData* scorer : merged.theScorerDataList) {
    const ScorerData* owner = nullptr;
    for (const ScoreData* entry : scorer->theScoreDataList) {
      if (entry->theScorerData == nullptr || entry->theScorerData == owner) {
        continue;
      }
      owner = entry->theScorerData;
      ScorerData::theNEventsSum[owner->thePSName];
    }
  }
}

}  // namespace

void ReportText::Write(FileData& merged, std::ostream& out, WorkerPool& pool) {
  std::size_t entries = 0;
  for (const ScorerData* scorer : merged.theScorerDataList) {
    entries += scorer->theScoreDataList.size();
  }
  if (pool.Size() == 1 || ScoreData::verbosity > 0 || entries < kMinEntries) {
    merged.Print(out);
    return;
  }
  BookOwners(merged);
  std::vector<Piece> pieces;
  for (const ScorerData* scorer : merged.theScorerDataList) {
    const std::size_t size = scorer->theScoreDataList.size();
    std::size_t begin = 0;
    do {
      const std::size_t end = std::min(size, begin + kRangeEntries);
      pieces.push_back({scorer, begin == 0, begin, end});
      begin = end;
    } while (begin < size);
  }
  ReportParts::PrintEvents(out);
  pool.InOrder(
      pieces.size(),
      [&](std::size_t p, std::string& text) {
        const Piece& piece = pieces[p];
        std::ostringstream lines;
        lines.copyfmt(out);
        if (piece.header) ReportParts::PrintHeader(*piece.scorer, lines);
        ReportParts::PrintEntries(*piece.scorer, lines, piece.begin, piece.end);
        text = lines.str();
      },
      [&out](const std::string& text) { out << text; });
}
