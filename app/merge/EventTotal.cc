/*
 * Keeps two kinds of 64-bit sums: one over all events, where an overflow throws, and one per
 * scorer name, where an overflow only makes that name's total unknown. Add feeds the first and
 * Book the second, so a single run needs both calls, while AddMerged does both for a result merged
 * elsewhere.
 */
#include "merge/EventTotal.hh"

#include <limits>

#include "input/InputError.hh"

void EventTotal::Add(G4long count, const std::string& file, std::size_t line) {
  Sum(count, file, line);
}

void EventTotal::Book(const ParsedRun& run) {
  // A name that occurs in two blocks is booked twice: 100 events then add 200 to it.
  for (const ParsedRun::Block& block : run.blocks) {
    BookUnder(block.scorerName, run.eventCount);
  }
}

void EventTotal::BookUnder(const std::string& name, G4long count) {
  std::optional<G4long>& total =
      thePerScorer.try_emplace(name, G4long{0}).first->second;
  if (!total) return;  // past 64 bits already
  G4long sum = 0;
  // A negative count is the -1 that stands for a total already lost elsewhere, so the name is lost
  // here too, for good.
  if (count < 0 || __builtin_add_overflow(*total, count, &sum)) {
    total.reset();
  } else {
    total = sum;
  }
}

void EventTotal::AddMerged(G4long events, const std::string& file,
                           const std::map<G4String, G4long>* perScorer) {
  Sum(events, file, 0);
  if (perScorer == nullptr) {
    // Never set back: from here on OfScorer gives none for every name, including those booked
    // exactly before.
    thePerScorerKnown = false;
    return;
  }
  for (const auto& [name, count] : *perScorer) BookUnder(name, count);
}

std::optional<G4long> EventTotal::OfScorer(const std::string& name) const {
  if (!thePerScorerKnown) return std::nullopt;
  const auto found = thePerScorer.find(name);
  // A name never booked has a known total of 0, which differs from an unknown one.
  if (found == thePerScorer.end()) return G4long{0};
  return found->second;
}

std::map<G4String, G4long> EventTotal::OfScorers(
    const std::map<G4String, G4double>& booked) const {
  std::map<G4String, G4long> exact;
  for (const auto& [name, total] : booked) {
    exact.emplace(name, OfScorer(name).value_or(-1));
  }
  return exact;
}

void EventTotal::Sum(G4long count, const std::string& file, std::size_t line) {
  G4long sum = 0;
  if (__builtin_add_overflow(theTotal, count, &sum)) {
    throw InputError(file, line,
                     "the event counts of the runs add up to more than " +
                         std::to_string(std::numeric_limits<G4long>::max()));
  }
  theTotal = sum;
}
