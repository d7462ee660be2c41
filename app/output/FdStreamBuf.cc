/*
 * Gathers output in a 1 MiB buffer and passes it to a file descriptor or to another stream buffer.
 * Both overflow and xsputn call Drain when there is no room left, and Flush drains the rest. The
 * first error stays in theError, which stops later writes and makes Drain, Flush and sync report
 * failure.
 */
#include "output/FdStreamBuf.hh"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr std::size_t kBufferSize = 1 << 20;

}  // namespace

FdStreamBuf::FdStreamBuf(int fd) : theFd(fd), theBuffer(kBufferSize) {
  setp(theBuffer.data(), theBuffer.data() + theBuffer.size());
}

FdStreamBuf::FdStreamBuf(std::streambuf* target)
    : theTarget(target), theBuffer(kBufferSize) {
  setp(theBuffer.data(), theBuffer.data() + theBuffer.size());
}

// The reason the other stream buffer's write failed: standard output's
// writes through the C library, which leaves the system's reason in errno.
int FdStreamBuf::TargetError() { return errno != 0 ? errno : EIO; }

bool FdStreamBuf::Flush() {
  if (!Drain()) return false;
  errno = 0;
  if (theTarget != nullptr && theTarget->pubsync() != 0)
    theError = TargetError();
  return theError == 0;
}

bool FdStreamBuf::Drain() {
  const char* data = pbase();
  std::size_t left = static_cast<std::size_t>(pptr() - pbase());
  if (theTarget != nullptr && left > 0 && theError == 0) {
    const std::streamsize size = static_cast<std::streamsize>(left);
    // Cleared so that a failure that sets no errno is reported as EIO, not as some earlier call's
    // error.
    errno = 0;
    if (theTarget->sputn(data, size) != size) theError = TargetError();
    // Keeps the loop below from running, since there is no descriptor in this mode.
    left = 0;
  }
  while (left > 0 && theError == 0) {
    const ssize_t n = write(theFd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      theError = errno;
    } else {
      // A write may take only part: 4096 of 10000 bytes leaves 5904 for the next turn.
      data += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  setp(theBuffer.data(), theBuffer.data() + theBuffer.size());
  return theError == 0;
}

FdStreamBuf::int_type FdStreamBuf::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) {
    return traits_type::not_eof(c);
  }
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize FdStreamBuf::xsputn(const char* data, std::streamsize size) {
  std::streamsize done = 0;
  while (done < size) {
    // Stopping here returns a count below size, which makes the ostream go bad.
    if (pptr() == epptr() && !Drain()) break;
    const std::streamsize room = epptr() - pptr();
    const std::streamsize n = std::min(room, size - done);
    traits_type::copy(pptr(), data + done, static_cast<std::size_t>(n));
    pbump(static_cast<int>(n));
    done += n;
  }
  return done;
}

int FdStreamBuf::sync() { return theError == 0 ? 0 : -1; }
