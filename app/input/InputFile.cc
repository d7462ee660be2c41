#include "input/InputFile.hh"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "input/InputError.hh"
#include "system/ErrnoText.hh"
#include "system/Errors.hh"
#include "system/ShownName.hh"

namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Errors that say the machine is short of something, not that the file is
// bad: the same file reads well once there is room again.
bool IsShortage(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM ||
         error == ENOBUFS || error == EAGAIN || error == EIO;
}

// The buffers of the last file read on this thread, handed to the next, so
// that reading many small files does not map and unmap a buffer for each.
thread_local std::unique_ptr<char[]> theSpareText;
thread_local std::unique_ptr<char[]> theSpareRaw;
thread_local const InputFile::Control* theThreadControl = nullptr;

bool StopIsSet(const InputFile::Control* control) {
  return control != nullptr && control->stop != nullptr &&
         control->stop->load(std::memory_order_relaxed);
}

}  // namespace

InputFile::InputFile(const std::string& path)
    : theName(path == "-" ? "standard input" : path),
      theControl(theThreadControl) {
  if (path == "-") {
    theFd = STDIN_FILENO;
  } else {
    // Opening a FIFO waits for its writer; a signal ends the wait.
    for (;;) {
      if (StopIsSet(theControl)) throw Stopped();
      theFd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (theFd >= 0) break;
      if (errno != EINTR) Fail("cannot open", errno);
    }
    theOwnsFd = true;
  }
  struct stat status {};
  if (fstat(theFd, &status) != 0) Fail("cannot read", errno);
  if (S_ISDIR(status.st_mode)) throw InputError(theName, 0, "is a directory");
  if (S_ISREG(status.st_mode)) {
    theSizeOnDisk = static_cast<std::uint64_t>(status.st_size);
  }

  // Left uninitialised: a small file touches a few pages of them only.
  theText.swap(theSpareText);
  theRaw.swap(theSpareRaw);
  if (!theText) theText.reset(new char[kTextBuffer]);
  if (!theRaw) theRaw.reset(new char[kRawBuffer]);
  // The first bytes tell the format.
  while (theRawEnd < Decompressor::kHeadBytes && MoreRaw()) {
  }
  theDecoder = Decompressor::For(
      std::string_view(theRaw.get(), theRawEnd - theRawBegin));
  // Plain text under a compressed file's name is more likely a mix-up of
  // files than a run written that way.
  if (theDecoder == nullptr && EndsWith(path, ".gz")) {
    throw InputError(theName, 0,
                     "the name ends in .gz but the file is not gzip data");
  }
}

InputFile::~InputFile() {
  if (theOwnsFd) close(theFd);
  theText.swap(theSpareText);
  theRaw.swap(theSpareRaw);
}

void InputFile::Fail(const std::string& what, int error) const {
  const std::string message = what + ": " + ErrnoText(error);
  if (IsShortage(error)) throw ResourceError(ShownName(theName), message);
  throw InputError(theName, 0, message);
}

std::size_t InputFile::ReadRaw(char* output, std::size_t room) {
  // A regular file read up to its size when opened is read whole: a read
  // to find its end would cost a system call per file, however small.
  if (theSizeOnDisk > 0 && theStoredBytes == theSizeOnDisk) return 0;
  for (;;) {
    if (StopIsSet(theControl)) throw Stopped();
    const ssize_t n = read(theFd, output, room);
    if (n >= 0) {
      theStoredBytes += static_cast<std::uint64_t>(n);
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) Fail("cannot read", errno);
  }
}

bool InputFile::MoreRaw() {
  if (theRawEof) return false;
  if (theRawBegin > 0) {
    std::memmove(theRaw.get(), theRaw.get() + theRawBegin,
                 theRawEnd - theRawBegin);
    theRawEnd -= theRawBegin;
    theRawBegin = 0;
  }
  const std::size_t n =
      ReadRaw(theRaw.get() + theRawEnd, kRawBuffer - theRawEnd);
  theRawEnd += n;
  theRawEof = n == 0;
  return n > 0;
}

std::size_t InputFile::Fill(char* output, std::size_t room) {
  if (theControl != nullptr && theControl->pace) theControl->pace();
  const std::size_t n = Decode(output, room);
  theHasher.Update(output, n);
  if (theControl != nullptr && theControl->textBytes != nullptr) {
    theControl->textBytes->fetch_add(n, std::memory_order_relaxed);
  }
  return n;
}

std::size_t InputFile::Decode(char* output, std::size_t room) {
  if (theDecoder == nullptr) {
    // Plain text: the bytes read to tell the format come first.
    if (theRawBegin < theRawEnd) {
      const std::size_t n = std::min(room, theRawEnd - theRawBegin);
      std::memcpy(output, theRaw.get() + theRawBegin, n);
      theRawBegin += n;
      return n;
    }
    return theRawEof ? 0 : ReadRaw(output, room);
  }
  for (;;) {
    if (theRawBegin == theRawEnd) MoreRaw();
    const std::string_view input(theRaw.get() + theRawBegin,
                                 theRawEnd - theRawBegin);
    Decompressor::Step step;
    try {
      step = theDecoder->Run(input, output, room, theRawEof);
    } catch (const Decompressor::Damage& damage) {
      throw InputError(
          theName, 0,
          damage.theTrailing
              ? std::string(damage.what())
              : "corrupt compressed data (" + std::string(damage.what()) + ")");
    } catch (const std::bad_alloc&) {
      throw ResourceError(ShownName(theName),
                          "out of memory while decompressing");
    }
    theRawBegin += step.consumed;
    if (step.produced > 0) return step.produced;
    if (step.consumed > 0) continue;
    // No progress: the decoder needs more input than there is.
    if (!theRawEof) {
      MoreRaw();
      continue;
    }
    if (theDecoder->Complete() && theRawBegin < theRawEnd) {
      throw InputError(theName, 0,
                       "garbage after the end of the compressed data");
    }
    if (!theDecoder->Complete()) {
      throw InputError(
          theName, 0,
          std::string("the compressed data ends early (truncated ") +
              theDecoder->Suffix() + " file)");
    }
    return 0;
  }
}

bool InputFile::NextLine(std::string_view& line, End& end) {
  for (;;) {
    const char* text = theText.get();
    const void* newline =
        std::memchr(text + theScanned, '\n', theEnd - theScanned);
    if (newline != nullptr) {
      const std::size_t at = static_cast<const char*>(newline) - text;
      line = std::string_view(text + theBegin, at - theBegin);
      end = End::kNewline;
      theBegin = theScanned = at + 1;
      // Longer lines are refused however the buffer happened to hold them.
      if (ScoreFileLine::TooLong(line.size())) {
        line = line.substr(0, ScoreFileLine::kMaxLine);
        end = End::kTooLong;
      }
      return true;
    }
    theScanned = theEnd;
    // Too long already, whether an end of line follows or the file ends.
    if (ScoreFileLine::TooLong(theEnd - theBegin)) {
      line = std::string_view(text + theBegin, ScoreFileLine::kMaxLine);
      end = End::kTooLong;
      theBegin = theScanned = theEnd;
      return true;
    }
    if (theEof) {
      if (theBegin == theEnd) return false;
      line = std::string_view(text + theBegin, theEnd - theBegin);
      end = End::kEndOfFile;
      theBegin = theScanned = theEnd;
      return true;
    }
    MoreText();
  }
}

void InputFile::MoreText() {
  // The unread text moves to the front; it is no longer than a longest
  // line, so that at least a raw buffer's worth of room follows it.
  if (theBegin > 0) {
    std::memmove(theText.get(), theText.get() + theBegin, theEnd - theBegin);
    theEnd -= theBegin;
    theScanned -= theBegin;
    theBegin = 0;
  }
  const std::size_t n = Fill(theText.get() + theEnd, kTextBuffer - theEnd);
  theEnd += n;
  theEof = n == 0;
}

void InputFile::ControlThisThread(const Control* control) {
  theThreadControl = control;
}

std::string_view InputFile::Peek(std::size_t size) {
  size = std::min(size, ScoreFileLine::kMaxLine);
  while (theEnd - theBegin < size && !theEof) MoreText();
  return std::string_view(theText.get() + theBegin,
                          std::min(size, theEnd - theBegin));
}

std::string InputFile::ReadRest() {
  std::string text(theText.get() + theBegin, theEnd - theBegin);
  theBegin = theScanned = theEnd;
  while (!theEof) {
    const std::size_t used = text.size();
    text.resize(used + kRawBuffer);
    const std::size_t n = Fill(&text[used], kRawBuffer);
    text.resize(used + n);
    theEof = n == 0;
  }
  return text;
}

std::string InputFile::ReadLines() {
  std::string text;
  std::string_view line;
  End end = End::kNewline;
  for (std::size_t number = 1; NextLine(line, end); ++number) {
    if (end == End::kTooLong) {
      throw InputError(theName, number,
                       "the line is longer than " +
                           std::to_string(ScoreFileLine::kMaxLine) +
                           " bytes (binary data?)");
    }
    text += line;
    if (end == End::kNewline) text += '\n';
  }
  return text;
}

std::size_t InputFile::Read(char* output, std::size_t room) {
  if (theBegin < theEnd) {
    const std::size_t n = std::min(room, theEnd - theBegin);
    std::memcpy(output, theText.get() + theBegin, n);
    theBegin += n;
    theScanned = std::max(theScanned, theBegin);
    return n;
  }
  if (theEof) return 0;
  const std::size_t n = Fill(output, room);
  theEof = n == 0;
  return n;
}

std::string InputFile::ReadAll(const std::string& path) {
  InputFile file(path);
  return file.ReadRest();
}
