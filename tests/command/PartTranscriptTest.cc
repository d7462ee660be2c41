// A part's transcript carries each run and state that its process met, with
// the verdict its duplicate check gave, so that one check of every part's
// runs in input order can tell whether each verdict is the one it gives.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SampleRun.hh"
#include "checks/DuplicateRuns.hh"
#include "checks/RunSummary.hh"
#include "command/PartTranscript.hh"
#include "input/InputError.hh"
#include "input/ScoreFileParser.hh"
#include "merge/MergedRuns.hh"
#include "system/ContentHasher.hh"

namespace {

// A run as the reader gives it: parsed, and the hash of its bytes.
RunSummary SummaryOf(const std::string& file, const std::string& text) {
  ParsedRun run = ScoreFileParser::Parse(file, text);
  run.contentHash = ContentHasher::Of(text.data(), text.size());
  return RunSummary::Of(run);
}

// A run of the first part, which its process took; copies of it read by the
// later parts are copies by content whatever their file is called.
const RunSummary kFirst = SummaryOf("first.txt", DistinctRunOf(1000));
const RunSummary kCopy = SummaryOf("copy.txt", DistinctRunOf(1000));
const RunSummary kOther = SummaryOf("other.txt", DistinctRunOf(2000));
const RunSummary kOtherCopy = SummaryOf("other-copy.txt", DistinctRunOf(2000));
// Few entries of few digits agree by chance: a copy is taken and counted.
const RunSummary kCommon = SummaryOf("common.txt", kSampleRun);
const RunSummary kCommonCopy = SummaryOf("common-copy.txt", kSampleRun);

// A run of no events, which a reader refuses.
RunSummary NoEvents() {
  RunSummary run = kOther;
  run.file = "none.txt";
  run.events = 0;
  return run;
}

// The first run as a merge state holds it, under its own file and bytes.
MergedRuns::Run RunOf(const RunSummary& summary) {
  MergedRuns::Run run;
  run.file = summary.file;
  run.hash = summary.bytes;
  run.scoredNothing = summary.scoredNothing;
  run.events = summary.events;
  return run;
}

// The first part's check, as its process leaves it.
DuplicateRuns FirstPart() {
  DuplicateRuns check(false);
  check.Take(kFirst, check.Check(kFirst));
  check.Take(kCommon, check.Check(kCommon));
  return check;
}

// What a check that has taken the first part's runs and then `before`
// refuses `run` with ("" where it takes it): the verdict a process that met
// them all in that order would give.
std::string RefusalOf(const RunSummary& run,
                      const std::vector<RunSummary>& before = {}) {
  DuplicateRuns check = FirstPart();
  for (const RunSummary& earlier : before) {
    check.Take(earlier, check.Check(earlier));
  }
  try {
    check.Check(run);
  } catch (const InputError& e) {
    return e.what();
  }
  return "";
}

std::string StateRefusalOf(const std::string& file, const RunSummary& run) {
  const DuplicateRuns check = FirstPart();
  try {
    check.CheckState(file, {RunOf(run)}, {&run});
  } catch (const InputError& e) {
    return e.what();
  }
  return "";
}

using Part = std::function<void(PartTranscript&)>;

TEST(PartTranscriptTest, AgreesWhereEveryVerdictIsTheReplays) {
  const struct {
    const char* what;
    std::vector<Part> parts;  // after the first
    bool agree;
  } cases[] = {
      {"a run of its own, taken",
       {[](PartTranscript& t) { t.AddRun(kOther, ""); }},
       true},
      {"a copy of the first part's run, taken",
       {[](PartTranscript& t) { t.AddRun(kCopy, ""); }},
       false},
      {"a copy of the first part's run, refused as the replay refuses it",
       {[](PartTranscript& t) { t.AddRun(kCopy, RefusalOf(kCopy)); }},
       true},
      {"a copy of a run that agrees by chance, taken",
       {[](PartTranscript& t) { t.AddRun(kCommonCopy, ""); }},
       true},
      {"a run of its own refused for another fault",
       {[](PartTranscript& t) { t.AddRun(kOther, "other.txt: bad"); }},
       false},
      {"a run of no events refused for that, where the replay takes it",
       {[](PartTranscript& t) { t.AddRun(NoEvents(), "none.txt: bad"); }},
       false},
      {"a copy of the second part's run in the third, taken",
       {[](PartTranscript& t) { t.AddRun(kOther, ""); },
        [](PartTranscript& t) { t.AddRun(kOtherCopy, ""); }},
       false},
      {"the same, refused as the replay refuses it after the second part",
       {[](PartTranscript& t) { t.AddRun(kOther, ""); },
        [](PartTranscript& t) {
          t.AddRun(kOtherCopy, RefusalOf(kOtherCopy, {kOther}));
        }},
       true},
      {"a part that failed, before a part that need not agree",
       {[](PartTranscript& t) {
          t.AddRun(kOther, "");
          t.EndFailed();
        },
        [](PartTranscript& t) { t.AddRun(kCopy, ""); }},
       true},
      {"a state of the first part's run with its summary, taken",
       {[](PartTranscript& t) {
         t.AddState("s.state", {RunOf(kFirst)}, {&kFirst}, "");
       }},
       false},
      {"the same state, refused as the replay refuses it",
       {[](PartTranscript& t) {
         t.AddState("s.state", {RunOf(kFirst)}, {&kFirst},
                    StateRefusalOf("s.state", kFirst));
       }},
       true},
      {"a state of a run of its own, its summary unknown, taken",
       {[](PartTranscript& t) {
         t.AddState("s.state", {RunOf(kOther)}, {nullptr}, "");
       }},
       true},
      {"a state refused for another fault, known by its file alone",
       {[](PartTranscript& t) { t.AddState("s.state", {}, {}, "bad"); }},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> parts(1);  // the first part's is not read
    for (const Part& part : c.parts) {
      PartTranscript transcript;
      part(transcript);
      parts.push_back(transcript.Text());
    }
    EXPECT_EQ(PartTranscript::Agree(FirstPart(), parts), c.agree);
  }
  // The replays the cases lean on refuse what they are said to.
  EXPECT_EQ(RefusalOf(kOther), "");
  EXPECT_NE(RefusalOf(kCopy), "");
  EXPECT_EQ(RefusalOf(kCommonCopy), "");
  EXPECT_NE(RefusalOf(kOtherCopy, {kOther}), "");
  EXPECT_NE(StateRefusalOf("s.state", kFirst), "");
}

}  // namespace
