// The book of a merge's runs on its own: what a run or a merge state adds
// to it, what refuses one with nothing booked, and what a check keeps
// apart from a merge.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "FileData.hh"
#include "SampleRun.hh"
#include "ScoreData.hh"
#include "ScorerData.hh"
#include "TestSupport.hh"
#include "input/InputError.hh"
#include "input/ScoreFileParser.hh"
#include "ledger/RunLedger.hh"
#include "merge/RunMerger.hh"
#include "records/RunBuilder.hh"
#include "state/StateWriter.hh"
#include "system/ContentHasher.hh"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Purpose = RunLedger::Purpose;

// A run as the reader hands it over: parsed, with the hash of its text.
ParsedRun ReadRun(const std::string& file, const std::string& text) {
  ParsedRun run = ScoreFileParser::Parse(file, text);
  run.contentHash = ContentHasher::Of(text.data(), text.size());
  return run;
}

// A run that scored nothing.
std::string EmptyRun(int events) {
  return RunText(std::to_string(events), "1",
                 " index: 3 = 0 +-(REL) 0\n SUM ALL = 0 +- 0\n");
}

// The sample run over nearly as many events as a 64-bit count holds.
std::string HugeRun() {
  const G4long events = std::numeric_limits<G4long>::max() - 500;
  return "  Number of events processed : " + std::to_string(events) +
         kSampleRun.substr(kSampleRun.find('\n'));
}

// The run's text with CRLF line ends, a blank after the events line and
// its first two index lines swapped: the same run as read.
std::string SwappedCrlf(std::string text) {
  const std::size_t first = text.find(" index:");
  const std::size_t second = text.find(" index:", first + 1);
  const std::size_t third = text.find(" index:", second + 1);
  text = text.substr(0, first) + text.substr(second, third - second) +
         text.substr(first, second - first) + text.substr(third);
  text.insert(text.find('\n'), " ");
  std::string crlf;
  for (const char c : text)
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

std::vector<std::string> Files(const RunLedger& ledger) {
  std::vector<std::string> files;
  for (const MergedRuns::Run& run : ledger.Runs()) files.push_back(run.file);
  return files;
}

class RunLedgerTest : public LibraryTest {
 protected:
  // The state a merge of these runs writes, made as the command makes it;
  // the library's event totals are left as they were.
  static std::string StateOf(
      const std::vector<std::pair<std::string, std::string>>& runs) {
    const auto saved = ScorerData::theNEventsSum;
    ScorerData::theNEventsSum.clear();
    RunLedger ledger(Purpose::kMerge, false);
    RunMerger merger;
    for (const auto& [file, text] : runs) {
      const ParsedRun run = ReadRun(file, text);
      ledger.Admit(run);
      merger.Add(RunBuilder::Build(run));
    }
    std::ostringstream out;
    const FileData none;
    const std::map<G4String, G4long> exact =
        ledger.Events().OfScorers(ScorerData::theNEventsSum);
    StateWriter::Write(
        {merger.Empty() ? none : merger.Result(), ScorerData::theNEventsSum,
         exact, ledger.Events().Total(), ledger.Runs(),
         ledger.Sources().SkippedFiles(), merger.Extras()},
        out);
    ScorerData::theNEventsSum = saved;
    return out.str();
  }
};

TEST_F(RunLedgerTest, ListsEachRunWithItsEventsInMergeOrder) {
  RunLedger ledger(Purpose::kMerge, false);
  const ParsedRun a = ReadRun("a.txt", SampleRunOf(1000));
  ledger.Admit(a);
  ledger.Admit(ReadRun("b.txt", EmptyRun(300)));
  ledger.Admit(ReadRun("c.txt", EmptyRun(300)));
  ASSERT_EQ(Files(ledger),
            (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  const MergedRuns::Run& first = ledger.Runs()[0];
  EXPECT_EQ(first.hash, a.contentHash);
  EXPECT_FALSE(first.scoredNothing);
  EXPECT_EQ(first.events, 1000);
  EXPECT_TRUE(ledger.Runs()[1].scoredNothing);
  EXPECT_EQ(ledger.Events().Total(), 1600);
  EXPECT_EQ(ledger.Events().OfScorer("dose"), G4long{1600});
  // Two runs that scored nothing are the same for good reason.
  EXPECT_EQ(ledger.Duplicates().IdenticalEmpty(), 1u);
  EXPECT_EQ(ledger.Duplicates().Allowed(), 0u);
  ledger.BookEventTotal();
  EXPECT_EQ(FileData::theNEventsSum, 1600);
  // The checks across runs see every run admitted.
  ledger.Admit(ReadRun("d.txt",
                       "  Number of events processed : 10\n"
                       " MultiFunctionalDet: other\n"
                       " PrimitiveScorer: flux\n Number of entries= 1\n"
                       " index: 0 = 1 +-(REL) 0.1\n SUM ALL = 1 +- 0.1\n"));
  EXPECT_THAT(ledger.Consistency().Findings(),
              ElementsAre(HasSubstr("d.txt (has 'other/flux')")));
  // A run of one count-like entry can agree with another by chance: merged
  // and counted.
  ledger.Admit(ReadRun("e.txt", kSampleRun));
  EXPECT_EQ(ledger.Duplicates().IdenticalByChance(), 1u);
  EXPECT_EQ(ledger.Duplicates().Allowed(), 0u);
}

TEST_F(RunLedgerTest, ARefusedRunLeavesNothingBooked) {
  const struct {
    const char* name;
    Purpose purpose;
    bool allowDuplicates;
    std::string earlier;  // admitted first, as e.txt
    std::string run;      // then this, as r.txt
    const char* refusal;  // nullptr: admitted
  } cases[] = {
      {"a copy of an earlier run", Purpose::kMerge, false, DistinctRunOf(1000),
       DistinctRunOf(1000), "r.txt: the same content as e.txt"},
      {"a copy checked", Purpose::kCheck, false, DistinctRunOf(1000),
       DistinctRunOf(1000), "r.txt: the same content as e.txt"},
      {"a copy with CRLF line ends, blanks and two lines swapped",
       Purpose::kMerge, false, DistinctRunOf(1000),
       SwappedCrlf(DistinctRunOf(1000)),
       "r.txt: the same content as e.txt (its events and every entry's "
       "value and error as read; by chance about 1 in 10^23"},
      {"a copy where copies are allowed", Purpose::kMerge, true,
       DistinctRunOf(1000), DistinctRunOf(1000), nullptr},
      // A single entry of a value of 2 over 1000 events is a count of
      // 2000: another run may well have it.
      {"a copy of a run that can agree by chance", Purpose::kMerge, false,
       SampleRunOf(1000), SampleRunOf(1000), nullptr},
      {"a copy that scored nothing", Purpose::kMerge, false, EmptyRun(300),
       EmptyRun(300), nullptr},
      {"events past 64 bits", Purpose::kMerge, false, HugeRun(),
       SampleRunOf(1000),
       "r.txt:1: the event counts of the runs add up to more than "
       "9223372036854775807"},
      // A check merges nothing, so no total of events can overflow.
      {"events past 64 bits checked", Purpose::kCheck, false, HugeRun(),
       SampleRunOf(1000), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScorerData::theNEventsSum.clear();
    RunLedger ledger(c.purpose, c.allowDuplicates);
    // The runs a merge lists; a check lists none.
    const auto listed = [&](std::vector<std::string> files) {
      return c.purpose == Purpose::kMerge ? files : std::vector<std::string>();
    };
    ledger.Admit(ReadRun("e.txt", c.earlier));
    const G4long events = ledger.Events().Total();
    const std::optional<G4long> dose = ledger.Events().OfScorer("dose");
    if (c.refusal == nullptr) {
      EXPECT_NO_THROW(ledger.Admit(ReadRun("r.txt", c.run)));
      EXPECT_EQ(Files(ledger), listed({"e.txt", "r.txt"}));
      continue;
    }
    try {
      ledger.Admit(ReadRun("r.txt", c.run));
      ADD_FAILURE() << "admitted";
    } catch (const InputError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.refusal));
    }
    EXPECT_EQ(Files(ledger), listed({"e.txt"}));
    EXPECT_EQ(ledger.Events().Total(), events);
    EXPECT_EQ(ledger.Events().OfScorer("dose"), dose);
    EXPECT_EQ(ledger.Duplicates().Allowed(), 0u);
    // A run that fits goes in after it.
    ledger.Admit(ReadRun("next.txt", DistinctRunOf(7)));
    EXPECT_EQ(Files(ledger), listed({"e.txt", "next.txt"}));
  }
}

TEST_F(RunLedgerTest, AStateStandsForItsRunsWhereItIsGiven) {
  const std::string state =
      StateOf({{"b.txt", SampleRunOf(20)}, {"c.txt", EmptyRun(300)}});
  RunLedger ledger(Purpose::kMerge, false);
  ledger.Admit(ReadRun("a.txt", SampleRunOf(1000)));
  ScorerData::theNEventsSum["dose"] = 1000;  // as a's records booked it
  std::optional<MergedRuns> merged = ledger.AdmitState("s.state", state);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->records.File().theScorerDataList.size(), 1u);
  EXPECT_TRUE(merged->runs.empty());  // moved into the ledger
  EXPECT_EQ(Files(ledger),
            (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(ledger.Events().Total(), 1320);
  // The library's totals as though its runs were read here, and per name
  // exactly, as the state keeps them.
  EXPECT_EQ(ScorerData::theNEventsSum.at("dose"), 1320);
  EXPECT_EQ(ledger.Events().OfScorer("dose"), 1320);
  ledger.Admit(ReadRun("d.txt", EmptyRun(300)));
  EXPECT_EQ(ledger.Duplicates().IdenticalEmpty(), 1u);

  // A state of no runs stands for nothing.
  EXPECT_EQ(ledger.AdmitState("none.state", StateOf({})), std::nullopt);
  EXPECT_EQ(ledger.Runs().size(), 4u);
  EXPECT_EQ(ledger.Events().Total(), 1620);
}

TEST_F(RunLedgerTest, AStateIsRefusedWithNothingOfItBooked) {
  const std::string state =
      StateOf({{"b.txt", SampleRunOf(20)}, {"a.txt", SampleRunOf(1000)}});
  const struct {
    const char* name;
    int verbosity;
    std::string text;
    const char* refusal;
  } cases[] = {
      {"a run of it merged already", 0, state,
       "s.state: a.txt, given before it, is already merged through this "
       "merge state, which holds this very file"},
      {"while the library writes diagnostics", 1, state,
       "s.state: a merge state cannot be merged with -v 1"},
      {"a damaged state", 0, state.substr(0, state.size() - 3), "s.state"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreData::verbosity = c.verbosity;
    ScorerData::theNEventsSum = {{"dose", 1000}};
    RunLedger ledger(Purpose::kMerge, false);
    ledger.Admit(ReadRun("a.txt", SampleRunOf(1000)));
    try {
      ledger.AdmitState("s.state", c.text);
      ADD_FAILURE() << "admitted";
    } catch (const InputError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.refusal));
    }
    EXPECT_EQ(Files(ledger), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(ledger.Events().Total(), 1000);
    EXPECT_EQ(ScorerData::theNEventsSum.at("dose"), 1000);
  }
}

TEST_F(RunLedgerTest, ACheckCountsNoEventsAndLeavesTheLibraryAlone) {
  const std::string state = StateOf({{"b.txt", DistinctRunOf(20)}});
  // A check writes no library diagnostics, whatever -v says.
  ScoreData::verbosity = 1;
  RunLedger ledger(Purpose::kCheck, false);
  ledger.Admit(ReadRun("a.txt", SampleRunOf(1000)));
  EXPECT_TRUE(ledger.AdmitState("s.state", state));
  EXPECT_TRUE(ledger.Runs().empty());
  EXPECT_EQ(ledger.Events().Total(), 0);
  EXPECT_TRUE(ScorerData::theNEventsSum.empty());
  // Its runs are known by content as a merge knows them.
  EXPECT_THROW(ledger.Admit(ReadRun("b2.txt", DistinctRunOf(20))), InputError);
}

TEST_F(RunLedgerTest, SkippedFilesAreCountedWithTheirReasons) {
  RunLedger ledger(Purpose::kMerge, false);
  ledger.Skip(InputError("bad.txt", 2, "expected a block"));
  ledger.Skip(InputError("gone.txt", 0, "No such file or directory"));
  EXPECT_EQ(ledger.Skipped(), 2u);
  const std::vector<Provenance::Skipped>& skipped =
      ledger.Sources().SkippedFiles();
  ASSERT_EQ(skipped.size(), 2u);
  EXPECT_EQ(skipped[0].file, "bad.txt");
  EXPECT_EQ(skipped[0].line, 2u);
  EXPECT_EQ(skipped[0].reason, "expected a block");
  EXPECT_EQ(skipped[1].file, "gone.txt");
  EXPECT_EQ(skipped[1].line, 0u);
  // Those of every process, counted where the merge is led.
  ledger.CountSkippedInAll(5);
  EXPECT_EQ(ledger.Skipped(), 5u);
  EXPECT_TRUE(ledger.Runs().empty());
}

}  // namespace
