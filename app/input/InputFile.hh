// One input file read as lines of text through a buffer of fixed size, so
// that a reader holds the same memory for a file of a kilobyte and one of
// ten gigabytes. Compressed data is recognised by its first bytes, whatever
// the name: gzip, xz, Zstandard and bzip2 (Decompressor); anything else is
// read as it stands. "-" is standard input.
//
// A file that cannot be opened or read, a directory, damaged compressed
// data, and a file named .gz that holds no gzip data are InputErrors naming
// the file; a failure of the machine (no descriptor, no memory) is a
// ResourceError. Each object is used by one thread; several may be read at
// once.
#ifndef InputFile_hh
#define InputFile_hh

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "input/Decompressor.hh"
#include "input/ScoreFileLine.hh"
#include "system/ContentHash.hh"
#include "system/ContentHasher.hh"

class InputFile {
 public:
  // The text buffer, which holds a longest line and a byte more
  // (ScoreFileLine), and the compressed-input buffer of one reader.
  static constexpr std::size_t kTextBuffer =
      ScoreFileLine::kMaxLine + (1 << 18);
  static constexpr std::size_t kRawBuffer = 1 << 18;

  // How a line returned by NextLine ends.
  enum class End { kNewline, kEndOfFile, kTooLong };

  // What a thread's reads answer to, for a reader that runs ahead of the
  // merge: a flag that stops them, checked before every read of the file
  // (a read blocked in the system is ended by a signal, which the owner
  // sends), a count of the text they have made, so that the owner can
  // bound what is read ahead, and a call made before each piece of text is
  // made, in which the owner may hold the reading back until it wants more
  // (it returns at once once the flag is set).
  struct Control {
    const std::atomic<bool>* stop = nullptr;
    std::atomic<std::uint64_t>* textBytes = nullptr;
    std::function<void()> pace;
  };
  // Every InputFile this thread opens from now on answers to the control
  // (nullptr: to none). The control outlives them.
  static void ControlThisThread(const Control* control);

  // Reading was stopped by the control's flag.
  struct Stopped : std::runtime_error {
    Stopped() : std::runtime_error("reading stopped") {}
  };

  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The next line without its end of line, as a view valid until the next
  // call; false after the last. A line of kTooLong is the first
  // ScoreFileLine::kMaxLine bytes of one too long (ScoreFileLine::TooLong),
  // whether an end of line follows it or not.
  bool NextLine(std::string_view& line, End& end);

  // The file as messages name it: the path, or "standard input" for "-".
  const std::string& Name() const { return theName; }
  // Bytes read so far as stored, which for compressed data are the
  // compressed ones.
  std::uint64_t StoredBytes() const { return theStoredBytes; }
  // A regular file's size when it was opened; 0 for anything else.
  std::uint64_t SizeOnDisk() const { return theSizeOnDisk; }

  // Of the decompressed text returned so far: the whole text's once
  // NextLine has returned false.
  ContentHash Hash() const { return theHasher.Digest(); }

  // The next bytes of the text, up to size (fewer at its end), left to
  // be read.
  std::string_view Peek(std::size_t size);
  // The rest of the text, whole.
  std::string ReadRest();
  // The same read line by line within a run file's limits: a line too long
  // (ScoreFileLine::TooLong) is an InputError at its line, numbered from
  // the first not yet read, without reading on past its first
  // ScoreFileLine::kMaxLine bytes. The text is the file's byte for byte.
  std::string ReadLines();
  // The next bytes of the text into the room given, as many as come at
  // once; 0 at its end. For a reader that cuts the text into lines itself.
  std::size_t Read(char* output, std::size_t room);

  // The whole decompressed text, for small files such as lists of files.
  static std::string ReadAll(const std::string& path);

 private:
  // Decompressed bytes into the room given, hashed; 0 at the end of the
  // data.
  std::size_t Fill(char* output, std::size_t room);
  std::size_t Decode(char* output, std::size_t room);
  // Raw bytes from the file into the room given; 0 at its end.
  std::size_t ReadRaw(char* output, std::size_t room);
  // Appends decoded text after the unread text; sets theEof at the end.
  void MoreText();
  // Appends raw bytes after those not yet decoded; false at the end.
  bool MoreRaw();
  [[noreturn]] void Fail(const std::string& what, int error) const;

  std::string theName;
  int theFd = -1;
  bool theOwnsFd = false;
  const Control* theControl;
  std::uint64_t theStoredBytes = 0;
  // A regular file's size when opened (0 for anything else): where its
  // reading ends.
  std::uint64_t theSizeOnDisk = 0;
  ContentHasher theHasher;

  std::unique_ptr<Decompressor> theDecoder;  // none for plain text
  std::unique_ptr<char[]> theRaw;  // read, not yet decoded: [begin, end)
  std::size_t theRawBegin = 0;
  std::size_t theRawEnd = 0;
  bool theRawEof = false;

  std::unique_ptr<char[]> theText;  // decoded, not yet returned: [begin, end)
  std::size_t theBegin = 0;
  std::size_t theEnd = 0;
  std::size_t theScanned = 0;  // [begin, scanned) holds no end of line
  bool theEof = false;
};

#endif
