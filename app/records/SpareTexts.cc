/*
 * Strings travel in whole vectors: a Giver fills one from dying records and Give moves it into the
 * store, while a Taker pulls one out, spends it from the back and returns the rest. The mutex
 * guards theStore and theHeld, which counts strings, not batches. Givers and Takers lock nothing
 * of their own, so each must stay with one thread at a time.
 */
#include "records/SpareTexts.hh"

#include <mutex>
#include <utility>

namespace {

// The store: batches of texts, each with heap room.
std::mutex theStoreMutex;
std::vector<std::vector<G4String>> theStore;
std::size_t theHeld = 0;

}  // namespace

std::size_t SpareTexts::Local() {
  static const std::size_t local = G4String().capacity();
  return local;
}

std::size_t SpareTexts::Held() {
  const std::lock_guard<std::mutex> lock(theStoreMutex);
  return theHeld;
}

void SpareTexts::Give(std::vector<G4String>& texts) {
  if (texts.empty()) return;
  std::vector<G4String> given = std::move(texts);
  texts.clear();
  {
    const std::lock_guard<std::mutex> lock(theStoreMutex);
    // A batch is kept or refused whole: with 261,500 held, 1,024 more would make 262,524, past
    // 262,144.
    if (theHeld + given.size() <= kMaxTexts) {
      theHeld += given.size();
      theStore.push_back(std::move(given));
      return;
    }
  }
  // Past the limit: freed here, without the lock.
}

void SpareTexts::Take(std::vector<G4String>& texts) {
  const std::lock_guard<std::mutex> lock(theStoreMutex);
  if (theStore.empty()) return;
  texts = std::move(theStore.back());
  theStore.pop_back();
  // Counted after the move, since a batch may be a Taker's partial rest.
  theHeld -= texts.size();
}

SpareTexts::Taker::~Taker() { Give(theTexts); }

SpareTexts::Taker::Taker(Taker&& other) noexcept
    : theTexts(std::move(other.theTexts)) {
  other.theTexts.clear();
}

SpareTexts::Taker& SpareTexts::Taker::operator=(Taker&& other) noexcept {
  if (this != &other) {
    Give(theTexts);
    theTexts = std::move(other.theTexts);
    other.theTexts.clear();
  }
  return *this;
}

void SpareTexts::Taker::SetIndex(ScoreData& entry, std::string_view text) {
  if (theTexts.empty()) Take(theTexts);
  if (theTexts.empty()) {
    entry.theIndex.assign(text.data(), text.size());
    return;
  }
  // The spare room is as large as the text almost always: runs of one
  // simulation spell their bins alike.
  G4String& spare = theTexts.back();
  spare.assign(text.data(), text.size());
  entry.theIndex.swap(spare);
  theTexts.pop_back();
}

SpareTexts::Giver::~Giver() { Give(theTexts); }

void SpareTexts::Giver::Take(ScoreData& entry) {
  // Capacity decides, not length, so a short text in a heap buffer is collected too.
  if (entry.theIndex.capacity() <= Local()) return;
  if (theTexts.empty()) theTexts.reserve(kBatch);
  theTexts.emplace_back(std::move(entry.theIndex));
  if (theTexts.size() == kBatch) Give(theTexts);
}
