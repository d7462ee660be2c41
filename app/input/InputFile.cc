#include "input/InputFile.hh"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>

#include "input/ContentHasher.hh"
#include "input/InputError.hh"
#include "system/ErrnoText.hh"

namespace {

constexpr std::size_t kChunk = 1 << 18;

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Closes the descriptor on every way out, including an exception.
class Descriptor {
 public:
  explicit Descriptor(int fd) : theFd(fd) {}
  ~Descriptor() {
    if (theFd >= 0) close(theFd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return theFd; }
  // Hands the descriptor on to an owner that closes it itself.
  int Release() {
    const int fd = theFd;
    theFd = -1;
    return fd;
  }

 private:
  int theFd;
};

// Makes room for at least one more chunk after the used bytes, doubling so
// that a large file is not copied over and over.
void Grow(std::string& text, std::size_t used) {
  if (text.size() - used >= kChunk) return;
  text.resize(std::max(2 * text.size(), used + kChunk));
}

void ReadPlain(const std::string& path, int fd, std::string& text,
               ContentHasher& hasher) {
  std::size_t used = 0;
  for (;;) {
    Grow(text, used);
    const ssize_t n = read(fd, &text[used], text.size() - used);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw InputError(path, 0, "cannot read: " + ErrnoText(errno));
    }
    hasher.Update(&text[used], static_cast<std::size_t>(n));
    used += static_cast<std::size_t>(n);
  }
  text.resize(used);
}

void ReadGzip(const std::string& path, Descriptor& fd, std::string& text,
              ContentHasher& hasher) {
  gzFile gz = gzdopen(fd.Get(), "rb");
  if (gz == nullptr) throw InputError(path, 0, "cannot read: out of memory");
  fd.Release();
  gzbuffer(gz, kChunk);
  std::size_t used = 0;
  int n = 0;
  for (;;) {
    Grow(text, used);
    n = gzread(gz, &text[used], static_cast<unsigned>(text.size() - used));
    if (n <= 0) break;
    hasher.Update(&text[used], static_cast<std::size_t>(n));
    used += static_cast<std::size_t>(n);
  }
  text.resize(used);
  int code = Z_OK;
  const std::string zlibMessage = gzerror(gz, &code);
  const bool direct = gzdirect(gz) != 0;
  const int closed = gzclose_r(gz);
  if (code == Z_ERRNO || (n < 0 && code == Z_OK)) {
    throw InputError(path, 0, "cannot read: " + ErrnoText(errno));
  }
  if (code == Z_BUF_ERROR || closed == Z_BUF_ERROR) {
    throw InputError(path, 0,
                     "the compressed data ends early (truncated .gz file)");
  }
  if (code != Z_OK) {
    // zlib's message starts with the descriptor it was opened on.
    const std::size_t colon = zlibMessage.find(": ");
    throw InputError(
        path, 0,
        "corrupt compressed data (" +
            (colon == std::string::npos ? zlibMessage
                                        : zlibMessage.substr(colon + 2)) +
            ")");
  }
  if (direct) {
    throw InputError(path, 0,
                     "the name ends in .gz but the file is not gzip "
                     "data");
  }
}

}  // namespace

InputFile InputFile::Read(const std::string& path) {
  Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    throw InputError(path, 0, "cannot open: " + ErrnoText(errno));
  }
  struct stat status {};
  if (fstat(fd.Get(), &status) != 0) {
    throw InputError(path, 0, "cannot read: " + ErrnoText(errno));
  }
  if (S_ISDIR(status.st_mode)) {
    throw InputError(path, 0, "is a directory");
  }
  InputFile file;
  ContentHasher hasher;
  if (S_ISREG(status.st_mode)) {
    file.theStoredBytes = static_cast<std::uint64_t>(status.st_size);
  }
  if (EndsWith(path, ".gz")) {
    ReadGzip(path, fd, file.theText, hasher);
  } else {
    // Sized for the whole file and one more chunk, so that the read that
    // finds the end needs no second buffer.
    if (S_ISREG(status.st_mode)) {
      file.theText.resize(static_cast<std::size_t>(status.st_size) + kChunk);
    }
    ReadPlain(path, fd.Get(), file.theText, hasher);
  }
  if (!S_ISREG(status.st_mode)) file.theStoredBytes = file.theText.size();
  file.theHash = hasher.Digest();
  return file;
}
