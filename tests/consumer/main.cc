// A program that uses the installed libraries: the minimal caller of
// doc/library.md, two runs of one scorer merged and reported, then the merged
// entry's statistics as numbers (ScoreStatistics) and an entry made from
// numbers read already (ScoreNumber), as doc/library.md shows them; then a
// run written from its sums (ScoreFileWriter) into the working directory
// and read back (ScoreFileReader), and a file that cannot be read.
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

#include "FileData.hh"
#include "ScoreData.hh"
#include "ScoreFileReader.hh"
#include "ScoreFileWriter.hh"
#include "ScoreNumber.hh"
#include "ScoreStatistics.hh"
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

  const ScoreStatistics s(first.entry);
  std::cout << "mean " << s.theMean << " +-(REL) " << s.theRelError
            << " average " << s.theAverage << " weighted " << s.theWeighted
            << " +-(REL) " << s.theWeightedRelError << " runs " << s.theNFiles
            << " events " << s.theNEvents << "\n";

  const std::vector<G4String> words = Words(" index: 1-2 = 5e-1 +-(REL) 0.25");
  const ScoreData read(words, false);
  const ScoreData made(words[1], ScoreNumber::Read(words[3]),
                       ScoreNumber::Read(words[5]), false);
  std::cout << "made " << made.GetIndex() << " " << made.GetScore() << " +- "
            << made.GetScoreError() << ", "
            << (made == read && made.GetScore() == read.GetScore() &&
                        made.GetScoreError() == read.GetScoreError()
                    ? "the word list's record"
                    : "another record")
            << "\n";

  ScoreFileWriter writer(4);
  const std::map<G4int, ScoreFileWriter::Sums> sums{{7, {2, 1.5}}};
  writer.AddScorer("phantom", "dose", sums, {2, 1.5});
  writer.Write("consumer-run.txt");
  ScorerData::theNEventsSum.clear();
  ScoreFileRun run = ScoreFileReader::Read("consumer-run.txt");
  const ScoreData& entry =
      *run.GetFileData().theScorerDataList.at(0)->theScoreDataList.at(0);
  std::cout << "read " << run.GetNEvents() << " events, index "
            << entry.GetIndex() << " = " << entry.GetScore() << " +- "
            << entry.GetScoreError() << "\n";
  try {
    ScoreFileReader::Read("consumer-missing.txt");
  } catch (const ScoreFileError& error) {
    std::cout << "refused: " << error.what() << "\n";
  }
}
