// Arbitrary bytes as a run's score file, read both by the plain parser and
// by the scan that spreads a large file over threads, with windows and
// pieces small enough that lines and blocks straddle them (the first byte
// sets their sizes; the rest is the file).
//
// What must hold: both refuse the file with the same message at the same
// line, or both read the same run: the same blocks, entries, warnings and
// bins, and, built into records, the same records bit for bit. Damaged
// compressed data is the one exception: the text a decoder made in the
// call that found the damage is lost, and the two ask for text in pieces
// of different sizes, so one may meet a garbled line before the damage
// where the other meets the damage first; both must still refuse the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "CReference.hh"
#include "ScoreData.hh"
#include "ScorerData.hh"
#include "input/InputError.hh"
#include "input/InputFile.hh"
#include "input/ScoreFileParser.hh"
#include "input/ScoreFileScan.hh"
#include "records/RunBuilder.hh"
#include "system/WorkerPool.hh"

namespace {

// The file in memory, under a path that any reader can open.
class MemoryFile {
 public:
  explicit MemoryFile(const std::string& bytes)
      : theFd(memfd_create("run", 0)) {
    if (theFd < 0 || write(theFd, bytes.data(), bytes.size()) !=
                         static_cast<ssize_t>(bytes.size())) {
      CReference::Fail("cannot make the file in memory", bytes);
    }
    thePath = "/proc/self/fd/" + std::to_string(theFd);
  }
  ~MemoryFile() { close(theFd); }
  const std::string& Path() const { return thePath; }

 private:
  int theFd;
  std::string thePath;
};

// "FILE:LINE: MESSAGE" of a refusal, or empty; and whether it is damage
// that a decoder found.
template <typename Read>
std::string ErrorOf(Read&& read, bool& damage) {
  damage = false;
  try {
    read();
  } catch (const InputError& e) {
    damage = e.Line() == 0 &&
             e.Message().find("compressed data") != std::string::npos;
    return e.what();
  }
  return {};
}

bool SameBits(long double a, long double b) {
  return std::memcmp(&a, &b, 10) == 0;
}

void CompareRuns(const ParsedRun& scanned, const ParsedRun& plain,
                 const std::string& input) {
  bool same = scanned.nEvents == plain.nEvents &&
              scanned.eventsLine == plain.eventsLine &&
              scanned.warnings == plain.warnings &&
              scanned.blocks.size() == plain.blocks.size() &&
              scanned.profile.ScoredNothing() == plain.profile.ScoredNothing();
  for (std::size_t b = 0; same && b < plain.blocks.size(); ++b) {
    const ParsedRun::Block& x = scanned.blocks[b];
    const ParsedRun::Block& y = plain.blocks[b];
    same = x.detectorWords == y.detectorWords && x.scorerName == y.scorerName &&
           x.line == y.line && x.entries.size() == y.entries.size() &&
           scanned.profile.Blocks()[b].rangesKey ==
               plain.profile.Blocks()[b].rangesKey &&
           scanned.profile.Blocks()[b].cells == plain.profile.Blocks()[b].cells;
    for (std::size_t e = 0; same && e < y.entries.size(); ++e) {
      same = x.entries[e].index == y.entries[e].index &&
             CReference::SameValue(x.entries[e].value, y.entries[e].value) &&
             CReference::SameValue(x.entries[e].word5, y.entries[e].word5) &&
             x.entries[e].sumAll == y.entries[e].sumAll;
    }
  }
  if (!same) CReference::Fail("the scan read another run", input);
}

void CompareRecords(const RunRecords& scanned, const RunRecords& plain,
                    const std::string& input) {
  bool same = scanned.ScorerCount() == plain.ScorerCount();
  for (std::size_t s = 0; same && s < plain.ScorerCount(); ++s) {
    const ScorerData& x = *scanned.Scorers()[s];
    const ScorerData& y = *plain.Scorers()[s];
    same = x.theScoreDataList.size() == y.theScoreDataList.size() &&
           x.GetNEvents() == y.GetNEvents();
    for (std::size_t e = 0; same && e < y.theScoreDataList.size(); ++e) {
      const ScoreData& a = *x.theScoreDataList[e];
      const ScoreData& b = *y.theScoreDataList[e];
      same = a.theIndex == b.theIndex && a.theIsSumAll == b.theIsSumAll &&
             a.theNEvents == b.theNEvents && a.theScorerData == &x &&
             SameBits(a.theScoreTot, b.theScoreTot) &&
             SameBits(a.theScore, b.theScore) &&
             SameBits(a.theScoreSq, b.theScoreSq) &&
             SameBits(a.theScoreError, b.theScoreError) &&
             SameBits(a.theScoreDivideError, b.theScoreDivideError) &&
             SameBits(a.theInvErrorExp2, b.theInvErrorExp2);
    }
  }
  if (!same) CReference::Fail("the scan made other records", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  static WorkerPool pool(3);
  const std::size_t window = 1 + data[0] % 97;
  const std::size_t piece = 1 + data[0] / 97;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const MemoryFile file(bytes);
  ScoreFileScan scan(pool, window, piece);

  ParsedRun plain;
  ParsedRun scanned;
  bool plainDamage = false;
  bool scanDamage = false;
  const std::string plainError = ErrorOf(
      [&] {
        InputFile input(file.Path());
        plain = ScoreFileParser::Parse(input);
      },
      plainDamage);
  const std::string scanError = ErrorOf(
      [&] {
        InputFile input(file.Path());
        scanned = scan.Parse(input);
      },
      scanDamage);
  // And with runs of index lines handed over together, as the command
  // reads: the same refusal.
  bool countDamage = false;
  const std::string countError = ErrorOf(
      [&] {
        InputFile input(file.Path());
        const ScoreFileParser::EntrySink sink =
            [](const ParsedRun&, const ScoreFileParser::EntryLine&) {};
        const ScoreFileParser::CountSink count = [](const ParsedRun&,
                                                    std::size_t) {};
        scan.Parse(input, sink, nullptr, count);
      },
      countDamage);
  if (countError != scanError && !(countDamage || scanDamage)) {
    CReference::Fail("counted in runs, the scan told '" + countError +
                         "' where it told '" + scanError + "' line by line",
                     bytes);
  }
  const bool bothRefuse = !plainError.empty() && !scanError.empty();
  if (plainError != scanError && !(bothRefuse && (plainDamage || scanDamage))) {
    CReference::Fail("the scan told '" + scanError +
                         "' where the plain parser told '" + plainError + "'",
                     bytes);
  }
  if (!plainError.empty()) return 0;
  CompareRuns(scanned, plain, bytes);

  InputFile plainInput(file.Path());
  const RunBuilder::Built plainBuilt = RunBuilder::ParseAndBuild(plainInput);
  InputFile scanInput(file.Path());
  const RunBuilder::Built scanBuilt =
      RunBuilder::ParseAndBuild(scanInput, &scan);
  CompareRecords(scanBuilt.records, plainBuilt.records, bytes);
  return 0;
}
