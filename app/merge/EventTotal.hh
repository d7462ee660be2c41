// The number of events processed over all merged runs, for the report's
// first line. Runs hand their counts to the library as double; the counts
// and their total are kept as 64-bit integers, exact to the last event,
// every count checked as it is read and the sum checked for overflow.
#ifndef EventTotal_hh
#define EventTotal_hh

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "globals.hh"
#include "input/ParsedRun.hh"

class EventTotal {
 public:
  // Adds a run's count (one that Problem accepted); a total that overflows
  // is an InputError naming the run's file and events line.
  void Add(G4long count, const std::string& file, std::size_t line);
  // Books an added run's count under each of its blocks' primitive scorer
  // names, as the library's event totals do, but exactly.
  void Book(const ParsedRun& run);
  // Adds the events of runs merged elsewhere, from the file that holds
  // their result, with their events per primitive scorer name exactly (-1
  // for a name past 64 bits), or none where those were not kept; a total
  // that overflows is an InputError naming the file.
  void AddMerged(G4long events, const std::string& file,
                 const std::map<G4String, G4long>* perScorer);

  G4long Total() const { return theTotal; }

  // The events booked under a primitive scorer name, exactly; none where
  // that is not known: results merged elsewhere went in without their
  // events per name (known then only as the library keeps them), or the
  // name's total leaves 64 bits.
  std::optional<G4long> OfScorer(const std::string& name) const;
  // OfScorer for every name the library booked (its event totals), -1
  // where it is not known, as a merge state keeps them.
  std::map<G4String, G4long> OfScorers(
      const std::map<G4String, G4double>& booked) const;

 private:
  void Sum(G4long count, const std::string& file, std::size_t line);
  // Adds a count to a name's total, which is lost past 64 bits.
  void BookUnder(const std::string& name, G4long count);

  G4long theTotal = 0;
  std::map<std::string, std::optional<G4long>> thePerScorer;
  bool thePerScorerKnown = true;
};

#endif
