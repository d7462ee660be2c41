/*
 * Turns the text of a merge state into lines, words and checked fields while holding only a
 * sliding window of it. More fills the window from the source and feeds the checksum, LineEnd
 * finds line ends in it, and NextLine splits a line into the words that the field readers consume
 * one by one. For a batch, RangeStarts cuts the lines into ranges, ReadAhead may fill a second
 * window meanwhile, and Past then moves the walk on and swaps the windows. A refusal is an
 * InputError; Conclude afterwards reads to the end to see whether an earlier-ranking one replaces
 * it.
 */
#include "state/TextFields.hh"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "input/InputError.hh"
#include "input/ScoreFileLine.hh"
#include "state/StateField.hh"

// The file name is held by reference, so the caller's string must outlive the walk. Nothing is
// read until the first line is asked for.
TextFields::TextFields(const std::string& file, Source source,
                       const std::string& sourceName, WorkerPool* pool,
                       bool anyThread)
    : theFile(file),
      theSourceName(sourceName),
      theSource(std::move(source)),
      theWindow(new char[kWindow]),
      theRoom(kWindow),
      theAnyThread(anyThread),
      theChecksum(std::make_unique<StateChecksum>()),
      thePool(pool) {}

// A range has its whole text from the start, so More returns false at once. It has no source and
// no checksum, so ExpectEnd is not for it.
TextFields::TextFields(const std::string& file, std::string_view lines,
                       std::size_t line)
    : theFile(file), theText(lines), theLine(line), theEnded(true) {}

void TextFields::FailAt(std::size_t line, const std::string& message) const {
  throw InputError(theFile, line, message);
}

void TextFields::TooLong(std::size_t line) {
  theAtSource = true;
  throw InputError(theSourceName, line,
                   "the line is longer than " +
                       std::to_string(ScoreFileLine::kMaxLine) +
                       " bytes (binary data?)");
}

// A failure kept by ReadAhead is thrown only here, once the walk needs text beyond what was read
// before it. The exchange clears it, so it is thrown once.
bool TextFields::More() {
  if (theEnded) return false;
  if (theSourceFailure) {
    theAtSource = true;
    std::rethrow_exception(std::exchange(theSourceFailure, nullptr));
  }
  if (theRoom - theHeld < kPiece) {
    // The lines read make room; the window is made larger only where the
    // lines not yet read leave too little.
    char* window = theWindow.get();
    if (theHeld - thePosition + kPiece > theRoom) {
      // For example, with 11 MiB unread in a 14 MiB window, 11 + 4 exceeds 14, so the room becomes
      // 28 MiB.
      theRoom = std::max(2 * theRoom, theHeld - thePosition + kPiece);
      window = new char[theRoom];
    }
    // The unread lines may overlap their new place in the same window, hence memmove.
    std::memmove(window, theWindow.get() + thePosition, theHeld - thePosition);
    if (window != theWindow.get()) theWindow.reset(window);
    theHeld -= thePosition;
    thePosition = 0;
  }
  // Where the text is read ahead, no more than a piece here: the rest
  // comes while the lines before it are read.
  const std::size_t wanted =
      theAnyThread && thePool != nullptr && thePool->Size() > 1
          ? std::min(kPiece, theRoom - theHeld)
          : theRoom - theHeld;
  std::size_t read = 0;
  try {
    read = theSource(theWindow.get() + theHeld, wanted);
  } catch (...) {
    theAtSource = true;
    throw;
  }
  if (read == 0) {
    theEnded = true;
    return false;
  }
  // Bytes are hashed as they arrive, so each counts once and in source order, however often the
  // window moves.
  theChecksum->Update(std::string_view(theWindow.get() + theHeld, read));
  theHeld += read;
  theText = std::string_view(theWindow.get(), theHeld);
  return true;
}

bool TextFields::ReadsAhead(std::size_t end) {
  if (thePool == nullptr || thePool->Size() < 2 || !theAnyThread ||
      !theSource || theEnded || theSourceFailure ||
      theHeld - end + kPiece > theRoom) {
    return false;
  }
  if (theAheadRoom < theRoom) {
    theAhead.reset(new char[theRoom]);
    theAheadRoom = theRoom;
  }
  return true;
}

// Runs as one task beside the ranges, which touch neither the source nor the checksum. Bytes read
// before a failure stay counted in theAheadHeld, so their lines are still walked first.
void TextFields::ReadAhead(std::size_t end) {
  theAheadHeld = theHeld - end;
  std::memcpy(theAhead.get(), theWindow.get() + end, theAheadHeld);
  try {
    while (theAheadHeld < theAheadRoom) {
      char* room = theAhead.get() + theAheadHeld;
      const std::size_t read = theSource(room, theAheadRoom - theAheadHeld);
      if (read == 0) {
        theAheadEnded = true;
        return;
      }
      theChecksum->Update(std::string_view(room, read));
      theAheadHeld += read;
    }
  } catch (...) {
    theSourceFailure = std::current_exception();
  }
}

void TextFields::Past(std::size_t end, std::size_t lines, bool ahead) {
  thePosition = end;
  theLine += lines;
  if (!ahead) return;
  // The used window becomes the room for the next read ahead, so its memory is reused.
  theWindow.swap(theAhead);
  std::swap(theRoom, theAheadRoom);
  theHeld = theAheadHeld;
  thePosition = 0;
  theText = std::string_view(theWindow.get(), theHeld);
  theEnded = theAheadEnded;
}

std::size_t TextFields::LineEnd(std::size_t from, std::size_t line) {
  if (theRecordsEnded) return from;
  std::size_t searched = from;
  while (true) {
    const std::size_t feed = theText.find('\n', thePosition + searched);
    if (feed != std::string_view::npos) {
      if (ScoreFileLine::TooLong(feed - thePosition - from)) TooLong(line);
      // Counted from thePosition, because More may move the text and reset thePosition.
      const std::size_t end = feed + 1 - thePosition;
      // The last line of the text is the checksum's, not a record's, but
      // for the tag line, which is read first whatever follows.
      if (!theSource || !theSealed || thePosition + end < theText.size() ||
          More()) {
        return end;
      }
      theRecordsEnded = true;
      return from;
    }
    // The next search starts at the new bytes; checking the length before each More keeps an
    // endless line from growing the window.
    searched = theText.size() - thePosition;
    if (ScoreFileLine::TooLong(searched - from)) TooLong(line);
    if (!More()) {
      // A text that does not end with a line feed is not sealed.
      theRecordsEnded = true;
      return from;
    }
  }
}

bool TextFields::NextLine() {
  if (theRecordsEnded) return false;
  const std::size_t end = LineEnd(0, theLine + 1);
  // A line holds at least its line feed, so 0 can only mean the end of the records.
  if (end == 0) return false;
  std::string_view line = theText.substr(thePosition, end);
  line.remove_suffix(1);
  thePosition += end;
  ++theLine;
  theWords.clear();
  std::size_t start = 0;
  while (true) {
    const std::size_t blank = line.find(' ', start);
    // Two blanks in a row give an empty word, and an empty line gives one, so theWords[0] exists.
    // The words point into the window and hold only until the next line is read.
    theWords.push_back(line.substr(start, blank - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return true;
}

bool TextFields::Empty() { return thePosition >= theText.size() && !More(); }

void TextFields::Keyword(std::string_view keyword) {
  if (!NextLine()) {
    FailAt(theLine + 1, "the merge state ends early: expected a '" +
                            std::string(keyword) + "' line");
  }
  if (theWords[0] != keyword) Malformed();
  theField = 1;
}

std::int64_t TextFields::ReadInteger(std::int64_t low, std::int64_t high) {
  std::int64_t read = 0;
  if (!StateField::ReadInteger(Field(), read) || read < low || read > high) {
    Malformed();
  }
  return read;
}

long double TextFields::ReadNumber() {
  long double read = 0;
  if (!StateField::ReadNumber(Field(), read)) Malformed();
  return read;
}

// The result is overwritten by the next text field, so callers copy it.
const std::string& TextFields::ReadText() {
  if (!StateField::ReadText(Field(), theScratch)) Malformed();
  return theScratch;
}

void TextFields::Hash(ContentHash& value) {
  const std::optional<ContentHash> hash = ContentHash::FromHex(Field());
  if (!hash) Malformed();
  value = *hash;
}

void TextFields::ExpectEnd() {
  if (NextLine()) Malformed();
  // The checksum is complete only now: NextLine returns false only after the source has ended.
  const std::string refusal = theChecksum->Refusal();
  if (!refusal.empty()) FailAt(0, refusal);
}

void TextFields::Conclude() {
  // These failures already outrank a refusal of the content, and the source is not read again
  // after them.
  if (theAtSource) return;
  // Every line to the end checked for its length, and hashed.
  while (!theRecordsEnded) {
    const std::size_t end = LineEnd(0, theLine + 1);
    if (end == 0) break;
    thePosition += end;
    ++theLine;
  }
  if (!theSealed) return;
  const std::string refusal = theChecksum->Refusal();
  if (!refusal.empty()) FailAt(0, refusal);
}

std::vector<std::size_t> TextFields::RangeStarts(std::size_t n,
                                                 std::size_t& lines) {
  std::vector<std::size_t> starts;
  std::size_t position = 0;
  for (lines = 0; lines < n; ++lines) {
    if (lines % kRange == 0) starts.push_back(position);
    const std::size_t end = LineEnd(position, theLine + lines + 1);
    // The first line is taken whatever its size, since a batch of no lines would keep Records from
    // advancing.
    if (end > kBatchBytes && lines > 0) break;
    position = end;
  }
  starts.push_back(position);
  return starts;
}
