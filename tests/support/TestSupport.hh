// Helpers shared by the library tests: word lists from text, capture of
// G4cout, and a clean slate of the library's statics for every test.
#ifndef TestSupport_hh
#define TestSupport_hh

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FileData.hh"
#include "G4StateManager.hh"
#include "G4VExceptionHandler.hh"
#include "ScoreData.hh"
#include "ScorerData.hh"
#include "globals.hh"

// Splits a score-file line at blanks, as a caller of the library does.
inline std::vector<G4String> Words(const std::string& line) {
  std::vector<G4String> words;
  std::istringstream in(line);
  std::string word;
  while (in >> word) words.emplace_back(word);
  return words;
}

// How the library's fatal report ends a program: abort, a SIGABRT. Death
// tests check for that signal rather than for any death, so that in the
// sanitized build a sanitizer's own exit (status 1) cannot pass for it.
inline ::testing::KilledBySignal KilledByFatalReport() {
  return ::testing::KilledBySignal(SIGABRT);
}

// Redirects G4cout into a string for the lifetime of the object.
class CoutCapture {
 public:
  CoutCapture() : theSaved(G4cout.rdbuf(theBuffer.rdbuf())) {}
  ~CoutCapture() { G4cout.rdbuf(theSaved); }
  std::string Text() const { return theBuffer.str(); }

 private:
  std::ostringstream theBuffer;
  std::streambuf* theSaved;
};

// Records the fatal reports it is given and lets G4Exception return, for
// the life of the object.
class ReturningHandler : public G4VExceptionHandler {
 public:
  ReturningHandler() {
    G4StateManager::GetStateManager()->SetExceptionHandler(this);
  }
  ~ReturningHandler() override {
    G4StateManager::GetStateManager()->SetExceptionHandler(nullptr);
  }
  G4bool Notify(const char* origin, const char* code,
                G4ExceptionSeverity severity,
                const char* description) override {
    reports.push_back(std::string(origin) + "|" + code + "|" + description);
    severities.push_back(severity);
    return false;
  }
  std::vector<std::string> reports;
  std::vector<G4ExceptionSeverity> severities;
};

// Every test starts from the statics as they are at library load.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScoreData::verbosity = 0;
    ScorerData::theNEventsSum.clear();
    FileData::theNEventsSum = 0;
  }
  void TearDown() override { ScoreData::verbosity = 0; }

  // A block as a caller reads it: header words, names, count, events and
  // entry lines (a line starting with SUM is the SUM ALL line). The test
  // owns every record.
  ScorerData* MakeScorer(const std::string& detector, const std::string& ps,
                         G4double nEvents,
                         const std::vector<std::string>& lines) {
    auto scorer =
        std::make_unique<ScorerData>(Words(" MultiFunctionalDet: " + detector));
    scorer->SetPSName(ps);
    G4double nIndexed = 0;
    for (const std::string& line : lines) {
      if (line.rfind("SUM", 0) != 0) nIndexed += 1;
    }
    scorer->SetNEntries(nIndexed);
    scorer->SetNEvents(nEvents);
    for (const std::string& line : lines) {
      const bool sumAll = line.rfind("SUM", 0) == 0;
      theEntries.push_back(std::make_unique<ScoreData>(Words(line), sumAll));
      scorer->AddScoreData(theEntries.back().get(), true);
    }
    theScorers.push_back(std::move(scorer));
    return theScorers.back().get();
  }

  FileData* MakeFile(const std::vector<ScorerData*>& scorers) {
    theFiles.push_back(std::make_unique<FileData>());
    for (ScorerData* scorer : scorers) theFiles.back()->AddScorerData(scorer);
    return theFiles.back().get();
  }

  std::vector<std::unique_ptr<ScoreData>> theEntries;
  std::vector<std::unique_ptr<ScorerData>> theScorers;
  std::vector<std::unique_ptr<FileData>> theFiles;
};

#endif
