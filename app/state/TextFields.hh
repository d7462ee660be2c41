// The reader's walk of a merge state's text (StateFormat, StateAssembly):
// each record's line split into its words, each field read from the next
// word, a field out of the bounds given refused. The text comes from a
// source piece by piece and is never held whole: what is held is the
// lines not yet read of a few MiB at most. A run of records of one kind
// (Records) is read in batches of lines, the lines of a batch cut into
// ranges that the pool's threads read at once; where the source may be
// read on any thread, one of them reads the text after the batch from it
// meanwhile, so that the reading of the source and its checksum do not
// hold up the lines.
//
// The text's last line is its checksum (StateChecksum), which is known to
// be the last only once the text ends: it is not a record, and the records
// end before it. A refusal of the content counts only when the checksum
// holds; the reader that meets one reads the rest of the text
// (Conclude) to tell which refusal is the state's.
#ifndef TextFields_hh
#define TextFields_hh

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "state/StateChecksum.hh"
#include "system/ContentHash.hh"
#include "system/WorkerPool.hh"

class TextFields {
 public:
  // The next bytes of the text into the room given; 0 at its end.
  using Source = std::function<std::size_t(char*, std::size_t)>;

  // A state's text from its source. Its refusals name file; a line longer
  // than a run file's allows is refused as one of sourceName's. With a
  // pool, runs of records are read on its threads, and, where anyThread
  // says that the source may be called on any thread (one at a time; not
  // a pipe, whose read may block where only the owner's signal ends it),
  // the text after a batch is read from it while the batch is.
  TextFields(const std::string& file, Source source,
             const std::string& sourceName, WorkerPool* pool,
             bool anyThread = false);

  // The walk (StateFormat): the next line, which must be a record of this
  // keyword; its fields in order; and the end of its line.
  void Keyword(std::string_view keyword);
  template <typename Whole>
  void Integer(Whole& value, std::int64_t low, std::int64_t high) {
    value = static_cast<Whole>(ReadInteger(low, high));
  }
  void Flag(bool& value) { value = ReadInteger(0, 1) == 1; }
  template <typename Real>
  void Number(Real& value) {
    value = static_cast<Real>(ReadNumber());
  }
  template <typename String>
  void Text(String& value) {
    value = String(ReadText());
  }
  void Hash(ContentHash& value);
  void End() {
    if (theField != theWords.size()) Malformed();
  }

  // For StateAssembly.
  bool Empty();
  // From here on a refusal counts only if the checksum holds.
  void CheckChecksum() { theSealed = true; }
  std::string Word(std::size_t field) const {
    return std::string(theWords.at(field));
  }
  WorkerPool* Pool() const { return thePool; }
  std::size_t Line() const { return theLine; }
  [[noreturn]] void Fail(const std::string& message) const {
    FailAt(theLine, message);
  }
  [[noreturn]] void FailAt(std::size_t line, const std::string& message) const;
  [[noreturn]] void Malformed() const {
    Fail("malformed merge state line: not what this version writes there");
  }
  // No record follows, and the checksum holds.
  void ExpectEnd();
  template <typename Prepare, typename Each>
  void Records(std::size_t count, const Prepare& prepare, const Each& each);

  // After a refusal of the content: the rest of the text read, so that a
  // line too long or a checksum that does not hold, which come first, is
  // thrown instead; returns when the refusal stands.
  void Conclude();

 private:
  // The records read as one batch at most, the lines of a batch at most
  // (but for one line), and the records of one range.
  static constexpr std::size_t kBatch = 32768;
  static constexpr std::size_t kBatchBytes = std::size_t(8) << 20;
  static constexpr std::size_t kRange = 1024;
  // The least room for the text read at once, and the window's room: a
  // batch, a line past it and such a piece.
  static constexpr std::size_t kPiece = std::size_t(4) << 20;
  static constexpr std::size_t kWindow =
      kBatchBytes + (std::size_t(2) << 20) + kPiece;

  // The lines of one range of a batch, after line `line`.
  TextFields(const std::string& file, std::string_view lines, std::size_t line);

  // Splits the next line into its words; false at the end of the records.
  bool NextLine();
  // Where the line that begins at offset `from` past thePosition ends
  // (past its line feed), read far enough; from itself at the end of the
  // records. A line too long is refused at its number, line.
  std::size_t LineEnd(std::size_t from, std::size_t line);
  // More of the text after what is held, the lines read dropped; false at
  // its end.
  bool More();
  // Whether the text after offset end of the window is to be read ahead
  // while the lines before it are read; makes the room for it.
  bool ReadsAhead(std::size_t end);
  // The text from offset end on into the room ahead, then as much of the
  // source as it holds; a failure of the source kept for More to throw,
  // where the text would have been read without reading ahead.
  void ReadAhead(std::size_t end);
  // Past the batch that ends at offset end of the window, its lines
  // counted; the window is the text read ahead from there where it was.
  void Past(std::size_t end, std::size_t lines, bool ahead);
  [[noreturn]] void TooLong(std::size_t line);
  // The word of the next field.
  std::string_view Field() {
    if (theField >= theWords.size()) Malformed();
    return theWords[theField++];
  }
  std::int64_t ReadInteger(std::int64_t low, std::int64_t high);
  long double ReadNumber();
  const std::string& ReadText();
  // Where each range of the next lines begins, past thePosition, the last
  // where they end: n lines, or fewer (lines) where kBatchBytes would be
  // passed, the lines missing at the end of the records in empty ranges.
  std::vector<std::size_t> RangeStarts(std::size_t n, std::size_t& lines);

  const std::string& theFile;
  std::string theSourceName;
  Source theSource;  // none for a range
  // The text held: the lines read, which make room as more is read, then
  // those not yet read; it comes in pieces of as much as there is room for.
  std::unique_ptr<char[]> theWindow;
  std::size_t theRoom = 0;
  std::size_t theHeld = 0;
  // The window after the batch being read: its rest and what followed.
  std::unique_ptr<char[]> theAhead;
  std::size_t theAheadRoom = 0;
  std::size_t theAheadHeld = 0;
  bool theAheadEnded = false;
  std::exception_ptr theSourceFailure;  // of a read ahead, not yet thrown
  bool theAnyThread = false;
  std::string_view theText;  // the lines held
  std::size_t thePosition = 0;
  std::size_t theLine = 0;
  bool theEnded = false;  // the source has ended
  // The records have ended: the source has, and the last line was taken.
  bool theRecordsEnded = false;
  bool theSealed = false;    // past the tag line
  bool theAtSource = false;  // a failure of the source or a line too long
  std::unique_ptr<StateChecksum> theChecksum;
  std::vector<std::string_view> theWords;
  std::size_t theField = 0;  // of the record, the next read
  std::string theScratch;
  WorkerPool* thePool = nullptr;
};

template <typename Prepare, typename Each>
void TextFields::Records(std::size_t count, const Prepare& prepare,
                         const Each& each) {
  for (std::size_t first = 0; first < count;) {
    std::size_t lines = 0;
    const std::vector<std::size_t> starts =
        RangeStarts(std::min(kBatch, count - first), lines);
    prepare(first, lines);
    // The batch's text stays where it is while the text after it is read
    // into a window of its own (task 0, taken first).
    const std::string_view text = theText.substr(thePosition, starts.back());
    const std::size_t end = thePosition + starts.back();
    const std::size_t line = theLine;
    const bool ahead = ReadsAhead(end);
    const std::size_t skip = ahead ? 1 : 0;
    try {
      WorkerPool::RunOn(
          thePool, starts.size() - 1 + skip, [&](std::size_t task) {
            if (task < skip) return ReadAhead(end);
            const std::size_t r = task - skip;
            TextFields range(theFile,
                             text.substr(starts[r], starts[r + 1] - starts[r]),
                             line + r * kRange);
            const std::size_t last = std::min(lines, (r + 1) * kRange);
            for (std::size_t k = r * kRange; k < last; ++k) {
              each(range, first + k);
            }
          });
    } catch (...) {
      // Its lines were checked for their length; the rest of the text is
      // read on from after them, where the text read ahead begins.
      Past(end, lines, ahead);
      throw;
    }
    Past(end, lines, ahead);
    first += lines;
  }
}

#endif
