// The reader's walk of a merge state's text (StateFormat, StateAssembly):
// each record's line split into its words, each field read from the next
// word, a field out of the bounds given refused. A run of records of one
// kind (Records) is read in batches of lines, the lines of a batch cut into
// ranges that the pool's threads read at once.
#ifndef TextFields_hh
#define TextFields_hh

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "system/ContentHash.hh"
#include "system/WorkerPool.hh"

class TextFields {
 public:
  // The text of a state, or of the lines after line `line` of one; with a
  // pool, runs of records are read on its threads.
  TextFields(const std::string& file, std::string_view text,
             std::size_t line = 0, WorkerPool* pool = nullptr)
      : theFile(file), theText(text), theLine(line), thePool(pool) {}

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
  bool Empty() const { return theText.empty(); }
  // Finds the checksum line, the last, and checks every byte before it.
  void CheckChecksum();
  std::string Word(std::size_t field) const {
    return std::string(theWords.at(field));
  }
  std::size_t Line() const { return theLine; }
  [[noreturn]] void Fail(const std::string& message) const {
    FailAt(theLine, message);
  }
  [[noreturn]] void FailAt(std::size_t line, const std::string& message) const;
  [[noreturn]] void Malformed() const {
    Fail("malformed merge state line: not what this version writes there");
  }
  void ExpectEnd() {
    if (NextLine()) Malformed();
  }
  template <typename Prepare, typename Each>
  void Records(std::size_t count, const Prepare& prepare, const Each& each);

 private:
  // The records read as one batch, and as one range of it.
  static constexpr std::size_t kBatch = 32768;
  static constexpr std::size_t kRange = 1024;

  // Splits the next line into its words; false at the end of the content.
  bool NextLine();
  // The word of the next field.
  std::string_view Field() {
    if (theField >= theWords.size()) Malformed();
    return theWords[theField++];
  }
  std::int64_t ReadInteger(std::int64_t low, std::int64_t high);
  long double ReadNumber();
  const std::string& ReadText();
  // Where each range of the next lines begins, from the batch's n lines
  // on, the last the end of the batch.
  std::vector<std::size_t> RangeStarts(std::size_t n) const;
  void RunRanges(std::size_t ranges,
                 const std::function<void(std::size_t)>& range) const;

  const std::string& theFile;
  std::string_view theText;
  std::size_t thePosition = 0;
  std::size_t theLine = 0;
  std::vector<std::string_view> theWords;
  std::size_t theField = 0;  // of the record, the next read
  std::string theScratch;
  WorkerPool* thePool;
};

template <typename Prepare, typename Each>
void TextFields::Records(std::size_t count, const Prepare& prepare,
                         const Each& each) {
  for (std::size_t first = 0; first < count; first += kBatch) {
    const std::size_t n = std::min(kBatch, count - first);
    prepare(first, n);
    const std::vector<std::size_t> starts = RangeStarts(n);
    RunRanges(starts.size() - 1, [&](std::size_t r) {
      TextFields range(theFile,
                       theText.substr(starts[r], starts[r + 1] - starts[r]),
                       theLine + r * kRange);
      const std::size_t end = std::min(n, (r + 1) * kRange);
      for (std::size_t k = r * kRange; k < end; ++k) each(range, first + k);
      // Reads only its lines: a line short of them was refused, and it
      // was given no more.
    });
    thePosition = starts.back();
    theLine += n;
  }
}

#endif
