#include "command/PartTranscript.hh"

#include <cstdint>
#include <optional>
#include <utility>

#include "input/InputError.hh"
#include "state/PacketFields.hh"
#include "state/PacketLine.hh"
#include "state/StateFormat.hh"

namespace {

// A transcript is a run of records in the binary form of a merge state's
// (PacketLine, PacketFields): each meeting's kind, then what was met, then
// its verdict. A run's summary is carried whole, as a state carries it.
enum class Met : std::uint8_t { kRun, kState, kFailure };

// met KIND: what comes next.
template <typename Walk, typename Kind>
void Meeting(Walk& walk, Kind& kind) {
  walk.Keyword("met");
  walk.Integer(kind, 0, 2);
  walk.End();
}

// state FILE RUNS: a merge state and how many of its runs follow, each its
// Run line, a Known record and, where that says so, the run's summary.
template <typename Walk, typename Name, typename Count>
void State(Walk& walk, Name& file, Count& runs) {
  walk.Keyword("state");
  walk.Text(file);
  walk.Integer(runs, 0, StateFormat::kAny);
  walk.End();
}

// known SUMMARY: whether a state's run comes with its summary.
template <typename Walk, typename Flag>
void Known(Walk& walk, Flag& summary) {
  walk.Keyword("known");
  walk.Flag(summary);
  walk.End();
}

// verdict REFUSAL: empty for what was taken, else what it was refused with.
template <typename Walk, typename Message>
void Verdict(Walk& walk, Message& refusal) {
  walk.Keyword("verdict");
  walk.Text(refusal);
  walk.End();
}

// A run's summary stands apart from any state: its Run line comes with it,
// and it has no run number nor lists of range bins of a state's.
class Apart {
 public:
  static constexpr bool kApart = true;
  std::int64_t& Run() { return theRun; }
  std::int64_t& List(std::size_t) { return theList; }
  void Checked(const RunSummary&) const {}
  void Checked(const RunSummary&, std::size_t, std::size_t) const {}

 private:
  std::int64_t theRun = 0;
  std::int64_t theList = -1;
};

template <typename Walk, typename Record>
void WalkSummary(Walk& walk, Record& summary) {
  Apart apart;
  StateFormat::RunSummaryRecords(walk, summary, apart);
}

const std::string kName = "a part's transcript";

// The verdict of one check of every run so far on the run met next.
std::string ReplayRun(DuplicateRuns& check, PacketFields& fields) {
  RunSummary run;
  WalkSummary(fields, run);
  try {
    DuplicateRuns::Seen seen = check.Check(run);
    check.Take(run, std::move(seen));
  } catch (const InputError& e) {
    return e.what();
  }
  return "";
}

// The same for a state met next, checked as the process that leads checks
// a state's runs.
std::string ReplayState(DuplicateRuns& check, PacketFields& fields) {
  std::string file;
  std::size_t count = 0;
  State(fields, file, count);
  std::vector<MergedRuns::Run> runs(count);
  std::vector<std::optional<RunSummary>> summaries(count);
  std::vector<const RunSummary*> known;
  for (std::size_t r = 0; r < count; ++r) {
    StateFormat::Run(fields, runs[r]);
    bool summary = false;
    Known(fields, summary);
    if (summary) WalkSummary(fields, summaries[r].emplace());
    known.push_back(summaries[r] ? &*summaries[r] : nullptr);
  }
  try {
    check.CheckState(file, runs, known);
    for (std::size_t r = 0; r < count; ++r) {
      check.TakeFromState(file, runs[r], known[r]);
    }
  } catch (const InputError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

void PartTranscript::AddRun(const RunSummary& run, const std::string& refusal) {
  PacketLine line(theText);
  const Met kind = Met::kRun;
  Meeting(line, kind);
  WalkSummary(line, run);
  Verdict(line, refusal);
}

void PartTranscript::AddState(const std::string& file,
                              const std::vector<MergedRuns::Run>& runs,
                              const std::vector<const RunSummary*>& summaries,
                              const std::string& refusal) {
  PacketLine line(theText);
  const Met kind = Met::kState;
  Meeting(line, kind);
  const std::size_t count = runs.size();
  State(line, file, count);
  for (std::size_t r = 0; r < runs.size(); ++r) {
    StateFormat::Run(line, runs[r]);
    const RunSummary* summary = r < summaries.size() ? summaries[r] : nullptr;
    const bool known = summary != nullptr;
    Known(line, known);
    if (known) WalkSummary(line, *summary);
  }
  Verdict(line, refusal);
}

void PartTranscript::EndFailed() {
  PacketLine line(theText);
  const Met kind = Met::kFailure;
  Meeting(line, kind);
}

bool PartTranscript::Agree(const DuplicateRuns& first,
                           const std::vector<std::string>& parts) {
  DuplicateRuns check = first;
  for (std::size_t process = 1; process < parts.size(); ++process) {
    PacketFields fields(kName, parts[process]);
    while (!fields.AtEnd()) {
      Met kind = Met::kRun;
      Meeting(fields, kind);
      if (kind == Met::kFailure) return true;
      const std::string verdict = kind == Met::kRun
                                      ? ReplayRun(check, fields)
                                      : ReplayState(check, fields);
      std::string held;
      Verdict(fields, held);
      if (verdict != held) return false;
    }
  }
  return true;
}
