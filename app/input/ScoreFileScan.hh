// A large score file parsed with the help of a worker pool: what
// ScoreFileParser::Parse does, the same run or the same InputError, with
// the costly part of the work spread over the pool's threads.
//
// The text is read in windows of whole lines. Each window is cut into
// pieces at ends of line, and the pool's threads scan the pieces at once:
// they read each line in one pass (ScoreFileLine::ReadEntry) and, for the
// index and SUM ALL lines that are well formed (nearly all lines of a score
// file), take their two numbers and work out the index's bin and what the run's
// profile hashes of the line. The lines then go through one ScoreFileParser in
// file order, the scanned entry lines without being split or read again
// (ScoreFileParser::ScannedEntry), every other line as the plain parser takes
// it. Each run of index lines of a piece is summed up by the thread that
// scanned it (IndexRun), so that the parser in order takes it at once where
// none of its bins can repeat one. So the checks, their order and every message
// are the plain parser's, and the sink gets the same entry lines in the same
// order. While one window's lines are parsed (on one of the pool's threads) and
// their records made (Maker), the next window is scanned and the one after it
// read.
//
// What is held beyond the parser's own: three windows of text and what
// their lines were found to be, 96 bytes a line, 4 more for a whole-number
// bin and 24 more and its text for a range: about 16 MiB.
#ifndef ScoreFileScan_hh
#define ScoreFileScan_hh

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "input/IndexBins.hh"
#include "input/IndexRun.hh"
#include "input/InputFile.hh"
#include "input/ParsedRun.hh"
#include "input/RunProfile.hh"
#include "input/ScoreFileParser.hh"

class WorkerPool;

class ScoreFileScan {
 public:
  // The text read and scanned at once.
  static constexpr std::size_t kWindowBytes = std::size_t(2) << 20;
  // The least text of a piece: smaller ones would cost more to hand out
  // than they save.
  static constexpr std::size_t kPieceBytes = std::size_t(32) << 10;

  // Scans on the pool, which it uses alone while it parses, windows of at
  // least windowBytes (and a line more) in pieces of at least pieceBytes.
  explicit ScoreFileScan(WorkerPool& pool,
                         std::size_t windowBytes = kWindowBytes,
                         std::size_t pieceBytes = kPieceBytes)
      : thePool(pool),
        theWindowBytes(std::max<std::size_t>(1, windowBytes)),
        thePieceBytes(std::max<std::size_t>(1, pieceBytes)) {}

  // A line of a piece as the scan found it. An entry line is kept without
  // its CR, with its index word and numbers; any other line as it stands,
  // for the plain parser.
  struct Scanned {
    enum class Kind : unsigned char { kOther, kIndex, kSumAll };
    IndexBins::Key bin;         // of an index line; its text is the index
    RunProfile::Hashed hashed;  // of an index line, for its run's profile
    G4double value = 0;
    G4double word5 = 0;
    // The line: where it starts, and its length (of an entry line without
    // its CR; of a line too long to take, one byte more than is taken).
    const char* start = nullptr;
    std::uint32_t size = 0;
    Kind kind = Kind::kOther;
    std::string_view Line() const { return {start, size}; }
  };
  // The lines of a piece in order, and how many of them are entry lines;
  // its runs of index lines, each summed up (IndexRun), and their bins
  // that are whole numbers.
  struct Piece {
    std::vector<Scanned> lines;
    std::size_t entries = 0;
    std::vector<IndexRun> runs;
    std::vector<std::uint32_t> wholes;
  };

  // What a caller makes of the scanned entry lines of each window, on the
  // pool: for the records that its sink would otherwise make line by line.
  // They are made in the batch of tasks that parses the window's lines, so
  // that making them costs the file no wait of its own; the sink gets the
  // window's entry lines, marked scanned, meanwhile, and must not touch the
  // records being made until Made.
  class Maker {
   public:
    virtual ~Maker() = default;
    // On the parsing's calling thread, the first count pieces of a window
    // once scanned, the lines of the windows before parsed, none of them
    // refused: how many tasks make their records, to run in the batch
    // that parses their lines.
    virtual std::size_t Scanned(const std::vector<Piece>& pieces,
                                std::size_t count) = 0;
    // One of those tasks, on any of the pool's threads.
    virtual void Make(std::size_t task) = 0;
    // Once the batch ended: whether every task of it ran without an error,
    // the window's lines parsed and none of them refused. If not, what was
    // made is dropped.
    virtual void Made(bool parsed) = 0;
    // After the last window's lines are parsed, none of them refused.
    virtual void Parsed(WorkerPool& pool) = 0;
  };

  // With a count sink, runs of scanned index lines reach it together
  // instead of the sink line by line (ScoreFileParser::ScannedIndexLines).
  ParsedRun Parse(InputFile& input,
                  const ScoreFileParser::EntrySink& sink = nullptr,
                  Maker* maker = nullptr,
                  const ScoreFileParser::CountSink& countSink = nullptr);

 private:
  class Run;

  // Text read at once, and its whole lines as scanned.
  struct Window {
    std::unique_ptr<char[]> text;  // a window's size and a longest line
    std::size_t held = 0;          // bytes of text
    std::size_t whole = 0;         // bytes of whole lines, up to the last LF
    bool atEnd = false;            // the file ends after the text
    std::exception_ptr readError;  // what ended the reading after the text
    std::vector<Piece> pieces;
    std::size_t count = 0;  // pieces of these lines
    std::string_view Text() const { return {text.get(), held}; }
    std::string_view Rest() const { return Text().substr(whole); }
  };

  WorkerPool& thePool;
  const std::size_t theWindowBytes;
  const std::size_t thePieceBytes;
  // Three, so that one is parsed while the next is scanned and the one
  // after it read; kept for the next file, so that their memory is not made
  // anew for each.
  Window theWindows[3];
};

#endif
