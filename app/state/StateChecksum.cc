#include "state/StateChecksum.hh"

#include <xxhash.h>

#include <cstdio>
#include <new>

struct StateChecksum::State {
  XXH3_state_t* state = XXH3_createState();
  ~State() { XXH3_freeState(state); }
};

StateChecksum::StateChecksum() : theState(std::make_unique<State>()) {
  if (theState->state == nullptr) throw std::bad_alloc();
  XXH3_128bits_reset(theState->state);
}

StateChecksum::~StateChecksum() = default;

void StateChecksum::Update(std::string_view bytes) {
  XXH3_128bits_update(theState->state, bytes.data(), bytes.size());
}

std::string StateChecksum::Hex() const {
  const XXH128_hash_t digest = XXH3_128bits_digest(theState->state);
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx",
                static_cast<unsigned long long>(digest.high64),
                static_cast<unsigned long long>(digest.low64));
  return text;
}
