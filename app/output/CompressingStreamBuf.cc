/*
 * Collects written characters in a 1 MiB buffer and, when it is full and more comes, has the
 * compressor turn it into bytes for the target stream buffer. Both overflow and xsputn go through
 * Drain without finishing; Finish drains the rest and ends the stream.
 */
#include "output/CompressingStreamBuf.hh"

#include <algorithm>
#include <string_view>
#include <utility>

namespace {

constexpr std::size_t kBufferSize = 1 << 20;

}  // namespace

CompressingStreamBuf::CompressingStreamBuf(
    std::unique_ptr<Compressor> compressor, std::streambuf* target)
    : theCompressor(std::move(compressor)),
      theTarget(target),
      theBuffer(kBufferSize) {
  setp(theBuffer.data(), theBuffer.data() + theBuffer.size());
}

void CompressingStreamBuf::Finish() {
  Drain(true);
  if (theFailure) std::rethrow_exception(theFailure);
}

void CompressingStreamBuf::Drain(bool finish) {
  const std::string_view pending(pbase(),
                                 static_cast<std::size_t>(pptr() - pbase()));
  // Empties the buffer before anything can fail, so a write always finds room after Drain; pending
  // still points at the old bytes, which stay until the next write.
  setp(theBuffer.data(), theBuffer.data() + theBuffer.size());
  if (theFailure) return;
  try {
    // An empty block is skipped unless finishing, since libbz2 answers a run that makes no
    // progress with an error.
    if (!pending.empty() || finish) {
      theCompressor->Run(pending, finish, theCompressed);
    }
  } catch (...) {
    theFailure = std::current_exception();
    return;
  }
  if (!theCompressed.empty()) {
    theTarget->sputn(theCompressed.data(),
                     static_cast<std::streamsize>(theCompressed.size()));
    theCompressed.clear();
  }
}

CompressingStreamBuf::int_type CompressingStreamBuf::overflow(int_type c) {
  Drain(false);
  if (traits_type::eq_int_type(c, traits_type::eof())) {
    return traits_type::not_eof(c);
  }
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize CompressingStreamBuf::xsputn(const char* data,
                                             std::streamsize size) {
  std::streamsize done = 0;
  while (done < size) {
    if (pptr() == epptr()) Drain(false);
    const std::streamsize n =
        std::min<std::streamsize>(epptr() - pptr(), size - done);
    traits_type::copy(pptr(), data + done, static_cast<std::size_t>(n));
    pbump(static_cast<int>(n));
    done += n;
  }
  return done;
}
