/*
 * Feeds bytes through an XXH3 state that a hasher takes from its thread's spare when it starts and
 * hands back when it ends.
 */
#include "system/ContentHasher.hh"

#include <xxhash.h>

#include <memory>
#include <new>
#include <utility>

struct ContentHasher::State {
  XXH3_state_t* state = nullptr;
  ~State() { XXH3_freeState(state); }
};

namespace {

ContentHash FromDigest(XXH128_hash_t digest) {
  return ContentHash(digest.high64, digest.low64);
}

}  // namespace

thread_local std::unique_ptr<ContentHasher::State> ContentHasher::theSpare;

ContentHasher::ContentHasher() : theState(std::move(theSpare)) {
  if (!theState) {
    theState.reset(new State);
    theState->state = XXH3_createState();
    if (theState->state == nullptr) throw std::bad_alloc();
  }
  // A state taken from the spare still holds the last hasher's input, so it must be reset before
  // any Update.
  XXH3_128bits_reset(theState->state);
}

ContentHasher::~ContentHasher() {
  // Where two hashers overlap on one thread, the first to end fills the spare and the other's
  // state is freed.
  if (!theSpare) theSpare = std::move(theState);
}

void ContentHasher::Update(const void* data, std::size_t size) {
  XXH3_128bits_update(theState->state, data, size);
}

ContentHash ContentHasher::Digest() const {
  return FromDigest(XXH3_128bits_digest(theState->state));
}

ContentHash ContentHasher::Of(const void* data, std::size_t size) {
  return FromDigest(XXH3_128bits(data, size));
}
