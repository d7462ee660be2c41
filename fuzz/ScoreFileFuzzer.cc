// Arbitrary bytes as one or two runs' score files through the command's
// reader, its book of the runs (RunLedger), record building, merge, report
// and tables, all in memory. The input
// is the first file, then, after a form feed (which no score file can hold),
// the second.
//
// What must hold: a file is either refused with a one-line message that
// names it, or it is read whole, with every block holding its entry count
// plus one entries, exactly one of them the SUM ALL line, and no two of
// its indexed entries matching each other (a bin listed twice), and its
// last line ended by an end of line (else it was cut off); the library
// never raises its fatal report on what the reader let through; and the
// report starts with the events of the runs that were read. Each line is
// read as an entry line in one pass just as its words, split and taken one
// by one, would read.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "CReference.hh"
#include "FileData.hh"
#include "ScoreData.hh"
#include "ScorerData.hh"
#include "input/InputError.hh"
#include "input/ScoreFileLine.hh"
#include "input/ScoreFileParser.hh"
#include "ledger/RunLedger.hh"
#include "merge/LibraryFailureHandler.hh"
#include "merge/RunMerger.hh"
#include "records/RunBuilder.hh"
#include "tables/CsvTable.hh"
#include "tables/EntryTable.hh"
#include "tables/JsonTable.hh"

namespace {

void CheckRun(const ParsedRun& run, const std::string& input) {
  for (const ParsedRun::Block& block : run.blocks) {
    std::size_t sumAll = 0;
    for (const ParsedRun::Entry& entry : block.entries) {
      if (entry.sumAll) ++sumAll;
    }
    if (sumAll != 1 ||
        static_cast<G4double>(block.entries.size()) != block.nEntries + 1) {
      CReference::Fail(
          "a block read does not hold its count of entries plus "
          "one SUM ALL line",
          input);
    }
    std::vector<ScoreData> indexed;
    for (const ParsedRun::Entry& entry : block.entries) {
      if (!entry.sumAll) {
        indexed.emplace_back(entry.index, entry.value, entry.word5, false);
      }
    }
    for (std::size_t i = 0; i < indexed.size(); ++i) {
      for (std::size_t j = i + 1; j < indexed.size(); ++j) {
        if (indexed[i] == indexed[j]) {
          CReference::Fail(
              "a block read lists one bin twice: " + indexed[i].GetIndex() +
                  " and " + indexed[j].GetIndex(),
              input);
        }
      }
    }
  }
  if (run.eventCount < 1 ||
      static_cast<G4double>(run.eventCount) != run.nEvents) {
    CReference::Fail("a run's event count was let through", input);
  }
}

void CheckRefusal(const InputError& error, const std::string& file,
                  const std::string& input) {
  const std::string message = error.what();
  if (message.rfind(file + ":", 0) != 0 || error.File() != file) {
    CReference::Fail("a refusal does not name the file: " + message, input);
  }
  if (message.find('\n') != std::string::npos) {
    CReference::Fail("a refusal takes more than one line", input);
  }
}

}  // namespace

// Each line of the text read as an entry line in one pass, against its
// words taken one by one.
void CheckEntryLines(const std::string& text, const std::string& input) {
  std::vector<std::string_view> words;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view line =
        ScoreFileLine::WithoutCr(std::string_view(text).substr(pos, end - pos));
    pos = end + 1;
    const ScoreFileLine::EntryWords entry = ScoreFileLine::ReadEntry(line);
    ScoreFileLine::Split(line, words);
    const ScoreFileLine::Entry kind =
        ScoreFileLine::EntryOf(words.data(), words.size());
    G4double value = 0;
    G4double word5 = 0;
    const bool isEntry =
        ScoreFileLine::FirstControl(line) == nullptr &&
        ScoreFileLine::Shaped(kind, words.data(), words.size()) &&
        ScoreFileLine::ReadWhole(words[3], value) &&
        ScoreFileLine::ReadWhole(words[5], word5);
    if (isEntry != (entry.kind != ScoreFileLine::Entry::kNone) ||
        (isEntry && (entry.kind != kind || entry.index != words[1] ||
                     !CReference::SameValue(entry.value, value) ||
                     !CReference::SameValue(entry.word5, word5)))) {
      CReference::Fail("a line read in one pass is not what its words say",
                       input);
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t formFeed = input.find('\f');
  std::vector<std::string> texts{input.substr(0, formFeed)};
  if (formFeed != std::string::npos)
    texts.push_back(input.substr(formFeed + 1));

  // The library's statics as a fresh process has them.
  ScoreData::verbosity = 0;
  ScorerData::theNEventsSum.clear();
  FileData::theNEventsSum = 0;
  const LibraryFailureHandler failures;

  RunMerger merger;
  // The texts carry no content hash, so copies are let through.
  RunLedger ledger(RunLedger::Purpose::kMerge, true);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string file = "run" + std::to_string(i + 1) + ".txt";
    CheckEntryLines(texts[i], input);
    ParsedRun run;
    try {
      run = ScoreFileParser::Parse(file, texts[i]);
      ledger.Admit(run);
    } catch (const InputError& error) {
      CheckRefusal(error, file, input);
      continue;
    }
    CheckRun(run, input);
    // A file cut off inside its last line can still read as numbers.
    const std::string tail = texts[i].substr(texts[i].rfind('\n') + 1);
    if (tail.find_first_not_of(" \t\r") != std::string::npos) {
      CReference::Fail("a file whose last line has no end of line was read",
                       input);
    }
    merger.Add(RunBuilder::Build(run));
    try {
      failures.ThrowIfFailed();
    } catch (const std::exception& error) {
      CReference::Fail(error.what(), input);
    }
  }
  if (merger.Empty()) return 0;

  ledger.BookEventTotal();
  std::ostringstream report;
  report.imbue(std::locale::classic());
  merger.Result().Print(report);
  const std::string first = "  Number of events processed : " +
                            std::to_string(ledger.Events().Total()) + "\n";
  if (report.str().rfind(first, 0) != 0) {
    CReference::Fail("the report does not start with the events read", input);
  }
  // The tables beside the report, for the sanitizers to look at.
  const EntryTable table(merger.Result(), merger.Extras());
  std::ostringstream csv, json;
  CsvTable::Write(table, csv);
  JsonTable::Write(table, ledger.Runs(), ledger.Sources(), json);
  return 0;
}
