// ScorerData::AddScoreData in its two steps, for a caller that makes a
// large run's records on several threads: the entries listed in order on
// one thread, then made the scorer's own on any threads, ranges of them at
// once. AddScoreData is List and then Own for one entry, with its
// diagnostic line. Private to the library and the programs built with it.
#ifndef ScorerEntries_hh
#define ScorerEntries_hh

#include "ScoreData.hh"
#include "ScorerData.hh"
#include "globals.hh"

class ScorerEntries {
 public:
  // Appends the entries [first, last) to the scorer's list, in order.
  static void List(ScorerData& scorer, ScoreData* const* first,
                   ScoreData* const* last) {
    scorer.theScoreDataList.insert(scorer.theScoreDataList.end(), first, last);
  }
  // The same for one entry, as AddScoreData lists it (cheaper than a range
  // of one).
  static void List(ScorerData& scorer, ScoreData* entry) {
    scorer.theScoreDataList.push_back(entry);
  }

  // Makes the entries [first, last) the scorer's: it becomes their owner
  // and, with bMultiply, each one's value per event becomes the run's total
  // with the scorer's events (ScoreData::MultiplyByNEvents, which writes a
  // line at verbosity 2 and more). Reads the scorer's event count only, so
  // that ranges of its entries can be made its own at once on different
  // threads when no diagnostics are written.
  static void Own(ScorerData& scorer, ScoreData* const* first,
                  ScoreData* const* last, G4bool bMultiply) {
    for (; first != last; ++first) {
      (*first)->SetScorerData(&scorer);
      if (bMultiply) (*first)->MultiplyByNEvents();
    }
  }
};

#endif
