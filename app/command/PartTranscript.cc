#include "command/PartTranscript.hh"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <utility>

#include "input/InputError.hh"

namespace {

// Fields end with a NUL, which no file name or message holds; numbers are
// written exactly (doubles in hex).
void Put(std::string& text, const std::string& field) {
  text += field;
  text += '\0';
}

void Put(std::string& text, double value) {
  char digits[64];
  std::snprintf(digits, sizeof digits, "%a", value);
  Put(text, std::string(digits));
}

void Put(std::string& text, std::uint64_t value) {
  Put(text, std::to_string(value));
}

void Put(std::string& text, const ContentHash& hash) { Put(text, hash.Hex()); }

class Fields {
 public:
  explicit Fields(const std::string& text) : theText(text) {}

  bool AtEnd() const { return theAt >= theText.size(); }
  char Kind() { return theText[theAt++]; }

  std::string Text() {
    const std::size_t end = theText.find('\0', theAt);
    if (end == std::string::npos) throw std::logic_error("transcript cut");
    std::string field = theText.substr(theAt, end - theAt);
    theAt = end + 1;
    return field;
  }
  double Real() { return std::strtod(Text().c_str(), nullptr); }
  std::uint64_t Whole() { return std::strtoull(Text().c_str(), nullptr, 10); }
  ContentHash Hash() {
    const std::optional<ContentHash> hash = ContentHash::FromHex(Text());
    if (!hash) throw std::logic_error("transcript hash");
    return *hash;
  }

 private:
  const std::string& theText;
  std::size_t theAt = 0;
};

RunSummary ReadRun(Fields& fields) {
  RunSummary run;
  run.file = fields.Text();
  run.bytes = fields.Hash();
  run.events = static_cast<G4long>(fields.Whole());
  run.nEvents = fields.Real();
  run.scoredNothing = fields.Whole() != 0;
  run.chanceLog10 = fields.Real();
  run.scorers.resize(fields.Whole());
  for (RunSummary::Scorer& scorer : run.scorers) {
    scorer.detector = fields.Text();
    scorer.scorer = fields.Text();
    scorer.entries = fields.Real();
    scorer.contentLow = fields.Whole();
    scorer.contentHigh = fields.Whole();
    scorer.sumAll = fields.Real();
    scorer.sumAllError = fields.Real();
    scorer.sample.resize(fields.Whole());
    for (RunSummary::Entry& entry : scorer.sample) {
      entry.key = fields.Whole();
      entry.value = fields.Real();
      entry.error = fields.Real();
      entry.index = fields.Text();
    }
  }
  return run;
}

}  // namespace

void PartTranscript::AddRun(const RunSummary& run, const std::string& refusal) {
  theText += 'R';
  PutRun(run);
  Put(theText, refusal);
}

void PartTranscript::PutRun(const RunSummary& run) {
  Put(theText, run.file);
  Put(theText, run.bytes);
  Put(theText, static_cast<std::uint64_t>(run.events));
  Put(theText, run.nEvents);
  Put(theText, std::uint64_t(run.scoredNothing));
  Put(theText, run.chanceLog10);
  Put(theText, std::uint64_t(run.scorers.size()));
  for (const RunSummary::Scorer& scorer : run.scorers) {
    Put(theText, scorer.detector);
    Put(theText, scorer.scorer);
    Put(theText, scorer.entries);
    Put(theText, scorer.contentLow);
    Put(theText, scorer.contentHigh);
    Put(theText, scorer.sumAll);
    Put(theText, scorer.sumAllError);
    Put(theText, std::uint64_t(scorer.sample.size()));
    for (const RunSummary::Entry& entry : scorer.sample) {
      Put(theText, entry.key);
      Put(theText, entry.value);
      Put(theText, entry.error);
      Put(theText, entry.index);
    }
  }
}

void PartTranscript::AddState(const std::string& file,
                              const std::vector<MergedRuns::Run>& runs,
                              const std::vector<const RunSummary*>& summaries,
                              const std::string& refusal) {
  theText += 'S';
  Put(theText, file);
  Put(theText, std::uint64_t(runs.size()));
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const MergedRuns::Run& run = runs[r];
    Put(theText, run.file);
    Put(theText, run.hash);
    Put(theText, std::uint64_t(run.scoredNothing));
    Put(theText, static_cast<std::uint64_t>(run.events));
    const RunSummary* summary = r < summaries.size() ? summaries[r] : nullptr;
    Put(theText, std::uint64_t(summary != nullptr));
    if (summary != nullptr) PutRun(*summary);
  }
  Put(theText, refusal);
}

bool PartTranscript::Agree(const DuplicateRuns& first,
                           const std::vector<std::string>& parts) {
  DuplicateRuns check = first;
  for (std::size_t process = 1; process < parts.size(); ++process) {
    Fields fields(parts[process]);
    while (!fields.AtEnd()) {
      const char kind = fields.Kind();
      if (kind == 'F') return true;
      std::string verdict;
      if (kind == 'R') {
        const RunSummary run = ReadRun(fields);
        try {
          DuplicateRuns::Seen seen = check.Check(run);
          check.Take(run, std::move(seen));
        } catch (const InputError& e) {
          verdict = e.what();
        }
      } else {
        const std::string file = fields.Text();
        std::vector<MergedRuns::Run> runs(fields.Whole());
        std::vector<std::optional<RunSummary>> summaries(runs.size());
        std::vector<const RunSummary*> known;
        for (std::size_t r = 0; r < runs.size(); ++r) {
          MergedRuns::Run& run = runs[r];
          run.file = fields.Text();
          run.hash = fields.Hash();
          run.scoredNothing = fields.Whole() != 0;
          run.events = static_cast<G4long>(fields.Whole());
          if (fields.Whole() != 0) summaries[r] = ReadRun(fields);
          known.push_back(summaries[r] ? &*summaries[r] : nullptr);
        }
        // As the process that leads checks the state's runs.
        try {
          check.CheckState(file, runs, known);
          for (std::size_t r = 0; r < runs.size(); ++r) {
            check.TakeFromState(file, runs[r], known[r]);
          }
        } catch (const InputError& e) {
          verdict = e.what();
        }
      }
      if (verdict != fields.Text()) return false;
    }
  }
  return true;
}
