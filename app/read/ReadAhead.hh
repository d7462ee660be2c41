// How much text is read ahead of the merge at most (ReadPipeline), unless
// the command line says otherwise (--read-ahead).
#ifndef ReadAhead_hh
#define ReadAhead_hh

#include <cstdint>

namespace ReadAhead {

// A run's records take about four times its text, so this keeps the peak
// within about 1.5 times that of one thread on files of 20 MB and more;
// smaller runs are read several at once.
constexpr unsigned kDefaultMiB = 16;

constexpr std::uint64_t Bytes(unsigned mib = kDefaultMiB) {
  return std::uint64_t(mib) << 20;
}

}  // namespace ReadAhead

#endif
