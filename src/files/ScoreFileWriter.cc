#include "ScoreFileWriter.hh"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

#include "input/InputError.hh"
#include "input/ScoreFileLine.hh"
#include "input/ScoreFileParser.hh"
#include "system/ErrnoText.hh"
#include "system/ShownName.hh"

namespace {

// The shortest text that reads back as the same double ("0.1", "1e-300",
// "inf", "nan"), as strtod and the reader read it.
std::string Number(G4double value) {
  char text[64];
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

// The mean per event of a quantity over the run's events, and the
// standard error of that mean, from its sum and the sum of its squares.
std::pair<G4double, G4double> MeanAndError(const ScoreFileWriter::Sums& sums,
                                           G4long nEvents) {
  const G4double events = static_cast<G4double>(nEvents);
  const G4double mean = sums.theSum / events;
  // Nothing scored in any event: an exact 0.
  if (sums.theSum == 0 && sums.theSumOfSquares == 0) return {mean, 0};
  // One event has no spread to tell the error from.
  if (nEvents == 1) return {mean, std::numeric_limits<G4double>::infinity()};
  // The difference of two close numbers may come out just below 0.
  const G4double variance =
      std::max(0.0, sums.theSumOfSquares / events - mean * mean);
  return {mean, std::sqrt(variance / (events - 1))};
}

// The error over the mean's size. A mean of 0 gets 0: a reader makes an
// entry's error its value times this, so no relative error carries an
// error for it, and an infinite one would make that product NaN.
G4double Relative(G4double error, G4double mean) {
  if (error == 0 || mean == 0) return 0;
  return error / std::fabs(mean);
}

[[noreturn]] void FailWrite(const G4String& path, const std::string& what,
                            int error, bool fileFault) {
  throw ScoreFileError(path, 0, what + ": " + ErrnoText(error), fileFault);
}

// The whole text into the descriptor, on the disk (a crash after the
// rename leaves the file whole); false with errno set when that fails.
bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return fsync(fd) == 0;
}

// Writes the text under a temporary name beside the target and renames it
// over the target once it is whole; the temporary file goes on a failure.
void WriteWhole(const G4String& path, const std::string& text) {
  const std::string temporary = path + ".partial";
  const int fd =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    FailWrite(path, "cannot create '" + ShownName(temporary) + "'", errno,
              true);
  }
  bool written = WriteAll(fd, text);
  int error = errno;
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && std::rename(temporary.c_str(), path.c_str()) == 0) return;
  if (written) error = errno;
  std::remove(temporary.c_str());
  if (!written) FailWrite(path, "cannot write", error, false);
  FailWrite(path, "cannot replace the file", error, true);
}

}  // namespace

ScoreFileWriter::ScoreFileWriter(G4long nEvents) : theNEvents(nEvents) {}

void ScoreFileWriter::AddScorer(const G4String& detector,
                                const G4String& scorer,
                                const std::map<G4int, Sums>& indices,
                                const Sums& total) {
  std::vector<std::pair<G4String, Sums>> named;
  named.reserve(indices.size());
  for (const auto& [index, sums] : indices) {
    named.emplace_back(std::to_string(index), sums);
  }
  AddScorer(detector, scorer, named, total);
}

void ScoreFileWriter::AddScorer(
    const G4String& detector, const G4String& scorer,
    const std::vector<std::pair<G4String, Sums>>& indices, const Sums& total) {
  theBlocks.push_back({detector, scorer, indices, total});
}

std::string ScoreFileWriter::Text(const G4String& name) const {
  Check(name);
  std::string text = Format();
  ReadBack(name, text);
  return text;
}

void ScoreFileWriter::Write(const G4String& path) const {
  CheckTarget(path);
  WriteWhole(path, Text(path));
}

void ScoreFileWriter::CheckTarget(const G4String& path) const {
  // Names that the reader takes for something else than a file of text.
  if (path == "-") {
    throw ScoreFileError(path, 0,
                         "'-' is standard input to a reader: give the file a "
                         "name");
  }
  const std::string gz = ".gz";
  if (path.size() >= gz.size() &&
      path.compare(path.size() - gz.size(), gz.size(), gz) == 0) {
    throw ScoreFileError(path, 0,
                         "the name ends in .gz, which a reader refuses for "
                         "plain text: name it without .gz, or compress it "
                         "once written");
  }
}

void ScoreFileWriter::Check(const G4String& name) const {
  if (theNEvents < 1) {
    throw ScoreFileError(
        name, 0,
        "event count '" + std::to_string(theNEvents) + "' must be at least 1");
  }
  if (theBlocks.empty()) {
    throw ScoreFileError(name, 0,
                         "no scorer given: a score file holds one "
                         "block or more");
  }
  std::set<std::pair<G4String, G4String>> seen;
  for (const Block& block : theBlocks) {
    CheckName(name, "detector name", block.theDetector);
    CheckName(name, "primitive scorer name", block.theScorer);
    if (!seen.emplace(block.theDetector, block.theScorer).second) {
      throw ScoreFileError(
          name, 0,
          "scorer " + InputError::Quote(block.theScorer) + " of detector " +
              InputError::Quote(block.theDetector) + " is given twice");
    }
    const std::string of = " of scorer " + InputError::Quote(block.theScorer);
    for (const auto& index : block.theIndices) {
      CheckName(name, "index", index.first, of);
    }
  }
}

void ScoreFileWriter::CheckName(const G4String& name, const char* what,
                                const G4String& text,
                                const std::string& whose) const {
  const bool oneWord =
      !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
        return ScoreFileLine::IsBlank(c) || ScoreFileLine::IsControl(c);
      });
  if (!oneWord) {
    throw ScoreFileError(name, 0,
                         std::string(what) + " " + InputError::Quote(text) +
                             whose + " must be one word of printable text");
  }
}

std::string ScoreFileWriter::Format() const {
  std::string text =
      "  Number of events processed : " + std::to_string(theNEvents) + "\n";
  for (const Block& block : theBlocks) WriteBlock(text, block);
  return text;
}

void ScoreFileWriter::WriteBlock(std::string& text, const Block& block) const {
  text += " MultiFunctionalDet: " + block.theDetector + "\n";
  text += " PrimitiveScorer: " + block.theScorer + "\n";
  text +=
      " Number of entries= " + std::to_string(block.theIndices.size()) + "\n";
  for (const auto& [index, sums] : block.theIndices) {
    const auto [mean, error] = MeanAndError(sums, theNEvents);
    text += " index: " + index + " = " + Number(mean) + " +-(REL) " +
            Number(Relative(error, mean)) + "\n";
  }
  const auto [mean, error] = MeanAndError(block.theTotal, theNEvents);
  text += " SUM ALL = " + Number(mean) + " +- " + Number(error) + "\n";
}

void ScoreFileWriter::ReadBack(const G4String& name,
                               const std::string& text) const {
  try {
    ScoreFileParser::Parse(
        name, text, [](const ParsedRun&, const ScoreFileParser::EntryLine&) {});
  } catch (const InputError& error) {
    throw ScoreFileError(name, 0,
                         "the text would not read back: line " +
                             std::to_string(error.Line()) + ": " +
                             error.Message());
  }
}
