// Hashes a file's content piece by piece as it is read (XXH3, 128 bits), so
// that no second pass over the text is needed. The digest of the pieces is
// the digest of their concatenation, however the reads split it.
#ifndef ContentHasher_hh
#define ContentHasher_hh

#include <cstddef>
#include <memory>

#include "system/ContentHash.hh"

class ContentHasher {
 public:
  ContentHasher();
  ~ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;

  void Update(const void* data, std::size_t size);
  // The hash of everything given so far; more may be given after.
  ContentHash Digest() const;

  // The hash of one whole text.
  static ContentHash Of(const void* data, std::size_t size);

 private:
  struct State;
  std::unique_ptr<State> theState;
  // The state of the last hasher on this thread, for the next: a reader of
  // many small files makes no state for each.
  static thread_local std::unique_ptr<State> theSpare;
};

#endif
