#include "input/ScoreFileScan.hh"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "input/ScoreFileLine.hh"
#include "system/WorkerPool.hh"

namespace {

using Scanned = ScoreFileScan::Scanned;
using Kind = Scanned::Kind;
using Piece = ScoreFileScan::Piece;

// Whether the line is a well-formed index or SUM ALL line, as the parser
// would split and check it; anything else (a header line, a blank line, a
// malformed one) is kOther and goes to the parser whole.
Scanned ScanLine(std::string_view line) {
  Scanned scanned;
  scanned.start = line.data();
  // A line too long to keep its length here is refused for its length.
  scanned.size = static_cast<std::uint32_t>(
      std::min<std::size_t>(line.size(), ScoreFileLine::kMaxLine + 1));
  if (ScoreFileLine::TooLong(line.size())) return scanned;
  const std::string_view text = ScoreFileLine::WithoutCr(line);
  const ScoreFileLine::EntryWords entry = ScoreFileLine::ReadEntry(text);
  switch (entry.kind) {
    case ScoreFileLine::Entry::kNone:
      return scanned;
    case ScoreFileLine::Entry::kIndex:
      scanned.bin = IndexBins::KeyOf(entry.index);
      scanned.hashed = RunProfile::Hash(scanned.bin, entry.value, entry.word5);
      scanned.kind = Kind::kIndex;
      break;
    case ScoreFileLine::Entry::kSumAll:
      scanned.bin = IndexBins::Key{entry.index};
      scanned.kind = Kind::kSumAll;
      break;
  }
  scanned.value = entry.value;
  scanned.word5 = entry.word5;
  scanned.size = static_cast<std::uint32_t>(text.size());
  return scanned;
}

// The last run, ended, left to the parser line by line if it is short.
void DropShort(std::vector<IndexRun>& runs,
               std::vector<std::uint32_t>& wholes) {
  if (runs.back().Count() >= IndexRun::kLeastLines) return;
  wholes.resize(runs.back().WholeBegin());
  runs.pop_back();
}

// The lines of text, which ends with an end of line.
void ScanPiece(std::string_view text, Piece& piece) {
  // The lines go into a list of this thread's own while it works: the
  // pieces lie side by side, and other threads fill their neighbours.
  std::vector<Scanned> lines = std::move(piece.lines);
  std::vector<IndexRun> runs = std::move(piece.runs);
  std::vector<std::uint32_t> wholes = std::move(piece.wholes);
  lines.clear();
  runs.clear();
  wholes.clear();
  std::size_t entries = 0;
  std::size_t pos = 0;
  bool inRun = false;
  while (pos < text.size()) {
    const char* newline = static_cast<const char*>(
        std::memchr(text.data() + pos, '\n', text.size() - pos));
    const std::size_t end = static_cast<std::size_t>(newline - text.data());
    const Scanned& line =
        lines.emplace_back(ScanLine(text.substr(pos, end - pos)));
    if (line.kind != Kind::kOther) ++entries;
    if (line.kind == Kind::kIndex) {
      if (!inRun) runs.emplace_back(lines.size() - 1, wholes.size());
      runs.back().Add(line.bin, line.hashed, line.value, line.word5, wholes);
    } else if (inRun) {
      DropShort(runs, wholes);
    }
    inRun = line.kind == Kind::kIndex;
    pos = end + 1;
  }
  if (inRun) DropShort(runs, wholes);
  piece.lines = std::move(lines);
  piece.runs = std::move(runs);
  piece.wholes = std::move(wholes);
  piece.entries = entries;
}

// Where the window's text is cut into pieces: after an end of line, about
// pieceBytes apart or more, a few pieces per thread so that uneven ones
// even out.
std::vector<std::size_t> Cuts(std::string_view text, std::size_t threads,
                              std::size_t pieceBytes) {
  const std::size_t wanted =
      std::max<std::size_t>(1, std::min(4 * threads, text.size() / pieceBytes));
  const std::size_t step = text.size() / wanted;
  std::vector<std::size_t> cuts{0};
  for (std::size_t i = 1; i < wanted; ++i) {
    const std::size_t from = std::max(cuts.back(), i * step);
    const std::size_t newline = text.find('\n', from);
    if (newline == std::string_view::npos || newline + 1 >= text.size()) break;
    if (newline + 1 > cuts.back()) cuts.push_back(newline + 1);
  }
  cuts.push_back(text.size());
  return cuts;
}

}  // namespace

class ScoreFileScan::Run {
 public:
  Run(InputFile& input, WorkerPool& pool,
      const ScoreFileParser::EntrySink& sink, Maker* maker,
      const ScoreFileParser::CountSink& countSink, std::size_t windowBytes,
      std::size_t pieceBytes, Window (&windows)[3])
      : theInput(input),
        thePool(pool),
        theParser(input.Name(), sink, countSink),
        theMaker(maker),
        theWindowBytes(windowBytes),
        thePieceBytes(pieceBytes),
        theWindows(windows) {}

  // Each window's lines are parsed while the next window is scanned and
  // the one after it read, so that the one thread that parses seldom waits.
  // What reading finds wrong (damaged compressed data, say) is told after
  // the lines read before it are parsed, as the plain parser meets it: the
  // first error in the file's order is the one told.
  ParsedRun Parse() {
    Window* window = &theWindows[0];
    Window* next = &theWindows[1];
    Window* after = &theWindows[2];
    Fill(nullptr, *window);
    Step(nullptr, window, nullptr, nullptr);
    bool haveNext = ReadsOn(*window);
    if (haveNext) Fill(window, *next);
    for (;;) {
      const bool haveAfter = haveNext && ReadsOn(*next);
      Step(window, haveNext ? next : nullptr, haveAfter ? next : nullptr,
           after);
      const std::string_view rest = window->Rest();
      if (window->atEnd) {
        if (theMaker != nullptr) theMaker->Parsed(thePool);
        if (!rest.empty()) LastLine(rest);
        return theParser.Finish(theNumber);
      }
      if (ScoreFileLine::TooLong(rest.size())) {
        theParser.TooLong(++theNumber, rest.substr(0, ScoreFileLine::kMaxLine));
      }
      // What the reading found wrong, after the lines read before it.
      if (window->readError) std::rethrow_exception(window->readError);
      Window* parsed = window;
      window = next;
      next = after;
      after = parsed;
      haveNext = haveAfter;
    }
  }

 private:
  // The text after the previous window's last end of line, then more, up
  // to the window's size or the end of the file; that rest is no longer
  // than the longest line, so that at least a window's room follows it.
  void Fill(const Window* previous, Window& window) {
    if (window.text == nullptr) {
      window.text.reset(new char[theWindowBytes + ScoreFileLine::kMaxLine + 1]);
    }
    std::size_t held = 0;
    if (previous != nullptr) {
      const std::string_view rest = previous->Rest();
      std::memcpy(window.text.get(), rest.data(), rest.size());
      held = rest.size();
    }
    window.atEnd = false;
    window.readError = nullptr;
    try {
      do {
        const std::size_t room =
            held < theWindowBytes
                ? theWindowBytes - held
                : theWindowBytes + ScoreFileLine::kMaxLine + 1 - held;
        const std::size_t n = theInput.Read(window.text.get() + held, room);
        window.atEnd = n == 0;
        held += n;
      } while (held < theWindowBytes && !window.atEnd);
    } catch (...) {
      window.readError = std::current_exception();
    }
    window.held = held;
    const std::size_t lastNewline = window.Text().rfind('\n');
    window.whole = lastNewline == std::string_view::npos ? 0 : lastNewline + 1;
    window.count = 0;
  }

  // Whether the file goes on after the window, to be read.
  static bool ReadsOn(const Window& window) {
    return !window.atEnd && !window.readError &&
           !ScoreFileLine::TooLong(window.Rest().size());
  }

  // One step on the pool: the lines of parse (if any) parsed, the window
  // after fillFrom (if any) read into fill, and the whole lines of scan (if
  // any) scanned in pieces.
  void Step(Window* parse, Window* scan, const Window* fillFrom, Window* fill) {
    std::vector<std::size_t> cuts{0};
    if (scan != nullptr && scan->whole > 0) {
      cuts = Cuts(scan->Text().substr(0, scan->whole), thePool.Size(),
                  thePieceBytes);
    }
    const std::size_t count = cuts.size() - 1;
    if (scan != nullptr) {
      if (scan->pieces.size() < count) scan->pieces.resize(count);
      scan->count = count;
    }
    // Parsing first, the longest task; then reading, which the next step
    // waits for; then the records of the lines parsed.
    const std::size_t first = (parse != nullptr) + (fillFrom != nullptr);
    const std::size_t made =
        parse != nullptr && theMaker != nullptr && parse->count > 0
            ? theMaker->Scanned(parse->pieces, parse->count)
            : 0;
    const std::size_t scans = first + made;
    try {
      // Before the merge's batches: reading a run takes longer than
      // merging the one before (some 60 against 30 ms for 20 MB), so the
      // merge waits for the reading and not the other way round.
      thePool.RunFirst(scans + count, [&](std::size_t task) {
        if (task == 0 && parse != nullptr) return ParseLines(*parse);
        if (task < first) return Fill(fillFrom, *fill);
        if (task < scans) return theMaker->Make(task - first);
        const std::size_t p = task - scans;
        ScanPiece(scan->Text().substr(cuts[p], cuts[p + 1] - cuts[p]),
                  scan->pieces[p]);
      });
    } catch (...) {
      if (made > 0) theMaker->Made(false);
      throw;
    }
    if (made > 0) theMaker->Made(true);
  }

  // The index lines of a piece as the parser takes a run of them.
  struct IndexLines {
    const std::vector<Scanned>& lines;
    ScoreFileParser::ScannedIndex operator[](std::size_t i) const {
      const Scanned& line = lines[i];
      return {line.Line(), &line.bin, line.value, line.word5, &line.hashed};
    }
  };

  // The lines in order; each run of index lines in one go, as summed up.
  void ParseLines(Window& window) {
    for (std::size_t p = 0; p < window.count; ++p) {
      Piece& piece = window.pieces[p];
      const std::vector<Scanned>& lines = piece.lines;
      std::size_t i = 0;
      for (IndexRun& run : piece.runs) {
        while (i < run.Begin()) Parse(lines[i++]);
        theParser.SummedIndexLines(theNumber + 1, IndexLines{lines}, run,
                                   piece.wholes.data());
        theNumber += run.Count();
        i = run.End();
      }
      while (i < lines.size()) Parse(lines[i++]);
    }
  }

  void Parse(const Scanned& line) {
    ++theNumber;
    switch (line.kind) {
      case Kind::kOther:
        if (ScoreFileLine::TooLong(line.Line().size())) {
          theParser.TooLong(theNumber,
                            line.Line().substr(0, ScoreFileLine::kMaxLine));
        }
        theParser.Line(theNumber, line.Line(), true);
        return;
      case Kind::kIndex:
      case Kind::kSumAll:
        theParser.ScannedEntry(
            theNumber, line.Line(),
            ScoreFileParser::EntryLine{line.bin.text, line.value, line.word5,
                                       line.kind == Kind::kSumAll, true,
                                       &line.bin});
        return;
    }
  }

  // The text after the last end of line, at the end of the file.
  void LastLine(std::string_view line) {
    ++theNumber;
    if (ScoreFileLine::TooLong(line.size())) {
      theParser.TooLong(theNumber, line.substr(0, ScoreFileLine::kMaxLine));
    }
    theParser.Line(theNumber, line, false);
  }

  InputFile& theInput;
  WorkerPool& thePool;
  ScoreFileParser theParser;
  Maker* const theMaker;
  const std::size_t theWindowBytes;
  const std::size_t thePieceBytes;
  Window (&theWindows)[3];
  std::size_t theNumber = 0;  // of the last line parsed
};

ParsedRun ScoreFileScan::Parse(InputFile& input,
                               const ScoreFileParser::EntrySink& sink,
                               Maker* maker,
                               const ScoreFileParser::CountSink& countSink) {
  return Run(input, thePool, sink, maker, countSink, theWindowBytes,
             thePieceBytes, theWindows)
      .Parse();
}
