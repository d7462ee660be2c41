#include "merge/EventTotal.hh"

#include <limits>

#include "input/InputError.hh"

void EventTotal::Add(G4long count, const std::string& file, std::size_t line) {
  Sum(count, file, line);
}

void EventTotal::Book(const ParsedRun& run) {
  for (const ParsedRun::Block& block : run.blocks) {
    std::optional<G4long>& total =
        thePerScorer.try_emplace(block.scorerName, G4long{0}).first->second;
    if (!total) continue;  // past 64 bits already
    G4long sum = 0;
    if (__builtin_add_overflow(*total, run.eventCount, &sum)) {
      total.reset();
    } else {
      total = sum;
    }
  }
}

void EventTotal::AddMerged(G4long events, const std::string& file) {
  Sum(events, file, 0);
  thePerScorerKnown = false;
}

std::optional<G4long> EventTotal::OfScorer(const std::string& name) const {
  if (!thePerScorerKnown) return std::nullopt;
  const auto found = thePerScorer.find(name);
  if (found == thePerScorer.end()) return G4long{0};
  return found->second;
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
