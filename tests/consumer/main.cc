// A program that uses the installed library: the minimal caller of the
// README, two runs of one scorer merged and reported.
#include <iostream>
#include <sstream>
#include <vector>

#include "FileData.hh"
#include "ScoreData.hh"
#include "ScorerData.hh"

static std::vector<G4String> Words(const std::string& line) {
  std::vector<G4String> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.emplace_back(w);
  return words;
}

struct Run {
  FileData file;
  ScorerData scorer{Words(" MultiFunctionalDet: phantom")};
  ScoreData entry, sumAll;
  Run(G4double nEvents, const std::string& entryLine,
      const std::string& sumLine)
      : entry(Words(entryLine), false), sumAll(Words(sumLine), true) {
    scorer.SetPSName("dose");
    scorer.SetNEntries(1);
    scorer.SetNEvents(nEvents);
    scorer.AddScoreData(&entry, true);
    scorer.AddScoreData(&sumAll, true);
    file.AddScorerData(&scorer);
  }
};

int main() {
  Run first(1000, " index: 3 = 2 +-(REL) 0.125", " SUM ALL = 2 +- 0.5");
  Run second(3000, " index: 3 = 4 +-(REL) 0.0625", " SUM ALL = 4 +- 0.25");
  first.file += second.file;
  FileData::theNEventsSum = 4000;
  first.file.Print(std::cout);
}
