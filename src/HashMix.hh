// The one way the library mixes hashes, for its hash tables: the finaliser
// of splitmix64, in which every input bit moves every output bit, so that
// the low bits that pick a table slot depend on all of the input.
#ifndef HashMix_hh
#define HashMix_hh

#include <cstdint>

namespace scoremerge {

inline std::uint64_t MixHash(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// A hash of the pair (a, b), for a and b hashes or raw bits.
inline std::uint64_t MixHash(std::uint64_t a, std::uint64_t b) {
  return MixHash(a ^ MixHash(b));
}

}  // namespace scoremerge

#endif
