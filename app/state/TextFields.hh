// The reader's walk of a merge state's text (StateFormat, StateAssembly):
// each record's line split into its words, each field read from the next
// word, a field out of the bounds given refused. The text comes from a
// source piece by piece and is never held whole: what is held is the
// lines not yet read of a few MiB at most. A run of records of one kind
// (Records) is read in batches of lines, the lines of a batch cut into
// ranges that the pool's threads read at once.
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
  // pool, runs of records are read on its threads.
  TextFields(const std::string& file, Source source,
             const std::string& sourceName, WorkerPool* pool);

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
    WorkerPool::RunOn(thePool, starts.size() - 1, [&](std::size_t r) {
      TextFields range(
          theFile,
          theText.substr(thePosition + starts[r], starts[r + 1] - starts[r]),
          theLine + r * kRange);
      const std::size_t end = std::min(lines, (r + 1) * kRange);
      for (std::size_t k = r * kRange; k < end; ++k) each(range, first + k);
    });
    thePosition += starts.back();
    theLine += lines;
    first += lines;
  }
}

#endif
