// A merge state's two forms read and written on many threads: the binary
// form that processes exchange (StatePacket) carries every record bit for
// bit, whatever the threads, so that a state written from what it reads is
// the state written from the result itself; a damaged packet is refused;
// and a state's text read on many threads, from a file as it goes, gives
// the records and the refusal that one thread and the whole text give.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "FloatBits.hh"
#include "TestDirectory.hh"
#include "input/InputError.hh"
#include "input/InputFile.hh"
#include "merge/RunMerger.hh"
#include "state/PacketChecksum.hh"
#include "state/PacketLine.hh"
#include "state/StateFormat.hh"
#include "state/StatePacket.hh"
#include "state/StateReader.hh"
#include "state/StateSignature.hh"
#include "state/StateWriter.hh"
#include "system/ContentHasher.hh"
#include "system/WorkerPool.hh"

namespace {

const std::string kGolden = SCOREMERGE_GOLDEN "/state-v1.state";

std::string StateOf(const MergedRuns& merged, WorkerPool* pool = nullptr) {
  std::ostringstream out;
  StateWriter::Write(StateContent::Of(merged), out, pool);
  return out.str();
}

std::string PacketOf(const MergedRuns& merged, WorkerPool* pool) {
  return StatePacket::Write(StateContent::Of(merged), pool);
}

// Two runs, two skipped files, and scorers of the given entry counts (the
// SUM ALL line included), their sums every kind of value a long double
// holds; the extras of every scorer but the second known.
MergedRuns Generated(const std::vector<std::size_t>& counts) {
  MergedRuns merged;
  merged.runs.push_back({"a run.txt", ContentHash(1, 2), false, 300});
  merged.runs.push_back({"b%20run", ContentHash(3, 4), true, 700});
  merged.events = 1000;
  merged.eventTotals = {{"dose", 1000}, {"flux", 300}};
  merged.exactTotals = {{"dose", 1000}, {"flux", -1}};
  merged.skipped = {{"bad run.txt", 3, "a reason"}, {"gone.txt", 0, ""}};
  const long double kinds[] = {0.1L,
                               -0.0L,
                               std::numeric_limits<long double>::denorm_min(),
                               std::numeric_limits<long double>::max(),
                               std::numeric_limits<long double>::infinity(),
                               NaNWithPayload(0x1234, true),
                               3.0L / 7.0L};
  for (std::size_t s = 0; s < counts.size(); ++s) {
    ScorerData* scorer = merged.records.NewScorer({});
    scorer->theMFDName = "det " + std::to_string(s);
    scorer->thePSName = s % 2 ? "flux" : "dose";
    scorer->theNEvents = 1000;
    scorer->theNEntries = static_cast<G4double>(counts[s] - 1);
    scorer->theNFiles = 2;
    std::vector<EntryExtras> extras;
    for (std::size_t k = 0; k < counts[s]; ++k) {
      const bool sumAll = k + 1 == counts[s];
      ScoreData* entry = merged.records.NewEntry(
          sumAll ? G4String()
                 : G4String(std::to_string(k) + "-" + std::to_string(k + 1)),
          0, 0, sumAll);
      entry->theNFiles = 1 + static_cast<G4int>(k % 2);
      entry->theNEvents = static_cast<G4int>(k);
      entry->theScoreDivideError = kinds[k % 7];
      entry->theInvErrorExp2 = kinds[(k + 1) % 7];
      entry->theScoreTot = kinds[(k + 2) % 7] * static_cast<long double>(k);
      entry->theScore = kinds[(k + 3) % 7];
      entry->theScoreSq = kinds[(k + 4) % 7];
      entry->theScoreError = kinds[(k + 5) % 7];
      entry->SetScorerData(scorer);
      scorer->theScoreDataList.push_back(entry);
      extras.push_back({static_cast<std::int64_t>(k % 3), kinds[k % 7]});
    }
    if (s != 1) merged.extras.Set(*scorer, std::move(extras));
    merged.records.File().AddScorerData(scorer);
  }
  return merged;
}

// The packet with its checksum made again, as for a packet whose content
// was changed on purpose.
std::string Resealed(std::string content) {
  std::string sealed = content;
  PacketLine line(sealed);
  const ContentHash checksum = PacketChecksum::Of(content, nullptr);
  StateFormat::Checksum(line, checksum);
  return sealed;
}

std::size_t ChecksumBytes() {
  std::string bytes;
  PacketLine line(bytes);
  const ContentHash none;
  StateFormat::Checksum(line, none);
  return bytes.size();
}

// "LINE: MESSAGE" of the refusal, or empty.
template <typename Read>
std::string Refusal(const Read& read) {
  try {
    read();
  } catch (const InputError& e) {
    return std::to_string(e.Line()) + ": " + e.Message();
  }
  return "";
}

TEST(StatePacketTest, CarriesEveryRecordBitForBitOnAnyThreads) {
  // The golden state as this version writes it.
  const std::string golden =
      StateOf(StateReader::Read("s", TestDirectory::ReadFile(kGolden)));
  // Scorers of one entry, of a piece and one more, and of more pieces than
  // the writer makes at once (64 of 1,024 entries).
  const MergedRuns generated = Generated({1, 1025, 70000, 2});
  const std::string states[] = {golden, StateOf(generated)};
  for (const std::string& state : states) {
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(threads);
      WorkerPool pool(threads);
      const MergedRuns read = StateReader::Read("s", state, &pool);
      EXPECT_EQ(StateOf(read, &pool), state);
      const std::string packet = PacketOf(read, &pool);
      EXPECT_EQ(packet, PacketOf(read, nullptr));
      const MergedRuns back = StatePacket::Read("p", packet, &pool);
      EXPECT_EQ(StateOf(back), state);
      EXPECT_EQ(StateOf(StatePacket::Read("p", packet)), state);
    }
  }
  // The generated sums are those written, not those read back through the
  // text alone.
  WorkerPool pool(3);
  EXPECT_EQ(StateOf(StatePacket::Read("p", PacketOf(generated, &pool), &pool)),
            StateOf(generated));
}

TEST(StatePacketTest, RefusesADamagedOrCutPacket) {
  WorkerPool pool(3);
  const std::string packet = PacketOf(Generated({3, 2500}), &pool);
  const std::string damaged =
      "0: damaged merged part: its content does not match its checksum";
  // The tag record, its keyword's length and letters and its version, is
  // read first, as it decides how the rest is read.
  const std::size_t tag = 1 + StateSignature::kTag.size() + 8;
  const std::string malformed =
      ": malformed merged part: not what this build writes there";
  // Every byte changed, the checksum's own included.
  for (std::size_t i = 0; i < packet.size(); i += 7) {
    std::string changed = packet;
    changed[i] = static_cast<char>(changed[i] ^ 0x10);
    const std::string refusal =
        Refusal([&] { StatePacket::Read("p", changed, &pool); });
    if (i >= tag) {
      EXPECT_EQ(refusal, damaged) << i;
    } else {
      EXPECT_TRUE(refusal == "1" + malformed ||
                  refusal.rfind("1: a merge state of format version ", 0) == 0)
          << i << " " << refusal;
    }
  }
  const struct {
    std::size_t kept;
    std::string refusal;
  } cuts[] = {{0, "0" + malformed},
              {tag - 1, "1" + malformed},
              {tag,
               "0: damaged merged part: its checksum is missing "
               "(truncated?)"},
              {packet.size() / 2, damaged},
              {packet.size() - 1, damaged}};
  for (const auto& cut : cuts) {
    EXPECT_EQ(Refusal([&] {
                StatePacket::Read("p", packet.substr(0, cut.kept), &pool);
              }),
              cut.refusal)
        << cut.kept;
  }
}

TEST(StatePacketTest, RefusesContentCutAnywhereAndResealed) {
  // What no writer makes: a well-sealed packet whose records stop short,
  // or whose run of entries holds fewer records than its pieces say.
  const std::string packet = PacketOf(Generated({3, 1030}), nullptr);
  const std::string content = packet.substr(0, packet.size() - ChecksumBytes());
  // From the end of the tag record on (RefusesADamagedOrCutPacket).
  const std::size_t tag = 1 + StateSignature::kTag.size() + 8;
  for (std::size_t kept = tag; kept < content.size(); kept += 5) {
    const std::string refusal = Refusal(
        [&] { StatePacket::Read("p", Resealed(content.substr(0, kept))); });
    EXPECT_TRUE(refusal.find(": malformed merged part") != std::string::npos ||
                refusal.find(": the merged part ends early") !=
                    std::string::npos)
        << kept << " " << refusal;
  }
  EXPECT_EQ(Refusal([&] { StatePacket::Read("p", Resealed(content)); }), "");
}

TEST(StatePacketTest, AStateReadOnManyThreadsRefusesItsFirstBadLine) {
  // Lines of the third scorer's entries, in different ranges and batches
  // of lines: the first in line order is the one named.
  const std::string state = StateOf(Generated({2, 3, 70000}));
  std::vector<std::string> lines;
  std::istringstream in(state);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  lines.pop_back();
  const auto sealed = [](const std::vector<std::string>& content) {
    std::string text;
    for (const std::string& line : content) text += line + "\n";
    return text + "checksum " +
           ContentHasher::Of(text.data(), text.size()).Hex() + "\n";
  };
  // The line of the third scorer's first entry (counted from 1).
  std::size_t first = 0;
  for (std::size_t i = 0, scorers = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("scorer ", 0) == 0 && ++scorers == 3) first = i + 2;
  }
  ASSERT_GT(first, 0u);
  struct Case {
    std::vector<std::size_t> bad;  // entries made malformed
    std::size_t named;
  } cases[] = {{{0}, 0},
               {{5000, 40000}, 5000},
               {{40000, 5000 + 32768}, 5000 + 32768},
               {{69999, 60000, 1023}, 1023}};
  for (const Case& c : cases) {
    std::vector<std::string> changed = lines;
    for (std::size_t k : c.bad) changed[first - 1 + k] += " 0";
    const std::string text = sealed(changed);
    const std::string expected =
        std::to_string(first + c.named) +
        ": malformed merge state line: not what this version writes there";
    for (const unsigned threads : {1u, 5u}) {
      WorkerPool pool(threads);
      EXPECT_EQ(Refusal([&] { StateReader::Read("s", text, &pool); }), expected)
          << c.named << " at -j " << threads;
    }
  }
  // Cut inside the run of entries and sealed: the first line missing.
  const std::vector<std::string> cut(lines.begin(),
                                     lines.begin() + first - 1 + 40000);
  WorkerPool pool(4);
  EXPECT_EQ(Refusal([&] { StateReader::Read("s", sealed(cut), &pool); }),
            std::to_string(first + 40000) +
                ": the merge state ends early: expected a 'entry' line");
}

TEST(StatePacketTest, AStateFileIsReadAsItGoesOnAnyThreads) {
  // More than one batch of lines and more than the text read at once.
  const std::string state = StateOf(Generated({4, 100000, 1030, 2}));
  ASSERT_GT(state.size(), std::size_t(12) << 20);
  TestDirectory directory;
  for (const std::string& path : {directory.Write("s.state", state),
                                  directory.WriteGzip("s.state.gz", state)}) {
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(path + " at -j " + std::to_string(threads));
      WorkerPool pool(threads);
      InputFile input(path);
      EXPECT_EQ(StateOf(StateReader::Read(path, input, &pool)), state);
      EXPECT_EQ(input.Hash(), ContentHasher::Of(state.data(), state.size()));
    }
  }
}

TEST(StatePacketTest, AStateReadAsItGoesRefusesWhatTheWholeTextWould) {
  // What comes first: a line too long anywhere; then the tag line and its
  // version; then the checksum; then the first line that does not read.
  const std::string golden = TestDirectory::ReadFile(kGolden);
  std::vector<std::string> lines;
  std::istringstream in(golden);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::string checksum = lines.back();
  lines.pop_back();
  const auto joined = [](const std::vector<std::string>& content) {
    std::string text;
    for (const std::string& line : content) text += line + "\n";
    return text;
  };
  const auto sealed = [&](const std::vector<std::string>& content) {
    const std::string text = joined(content);
    return text + "checksum " +
           ContentHasher::Of(text.data(), text.size()).Hex() + "\n";
  };
  std::vector<std::string> bad = lines;
  bad[4] += " 0";
  std::vector<std::string> badAndLong = bad;
  badAndLong.insert(badAndLong.begin() + 7, std::string(2 << 20, 'x'));
  std::vector<std::string> version = lines;
  version[0] = "scoremerge-state 99";
  std::vector<std::string> versionAndLong = version;
  versionAndLong.push_back(std::string(2 << 20, 'x'));
  std::vector<std::string> extra = lines;
  extra.push_back("entry");
  const std::string malformed =
      ": malformed merge state line: not what this version writes there";
  const std::string mismatch =
      "0: damaged merge state: its content does not match its checksum";
  const std::string missing =
      "0: damaged merge state: its checksum line is missing (truncated?)";
  const std::string tooLong =
      ": the line is longer than 1048576 bytes (binary data?)";
  const std::string otherVersion =
      "1: a merge state of format version 99; this scoremerge reads "
      "versions " +
      std::to_string(StateFormat::kOldestVersion) + " to " +
      std::to_string(StateFormat::kVersion) + " only";
  const struct {
    const char* what;
    std::string text;
    std::string refusal;
  } cases[] = {
      {"as written", golden, ""},
      {"a bad line, sealed", sealed(bad), "5" + malformed},
      {"a bad line, not sealed", joined(bad) + checksum + "\n", mismatch},
      {"a bad line and a long one", sealed(badAndLong), "8" + tooLong},
      {"another version, not sealed", joined(version) + checksum + "\n",
       otherVersion},
      {"another version and a long line", sealed(versionAndLong),
       std::to_string(versionAndLong.size()) + tooLong},
      {"a bad line, no checksum", joined(bad), missing},
      {"no end of line", golden.substr(0, golden.size() - 1), missing},
      {"the tag line alone", "scoremerge-state 1\n", missing},
      {"a tag line without its version", "scoremerge-state \n",
       "1" + malformed},
      {"a record more, sealed", sealed(extra),
       std::to_string(extra.size()) + malformed},
      {"a record more, not sealed", joined(extra) + checksum + "\n", mismatch},
  };
  TestDirectory directory;
  WorkerPool pool(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = directory.Write("s.state", c.text);
    InputFile input(path);
    const std::string refusal =
        Refusal([&] { StateReader::Read(path, input, &pool); });
    EXPECT_EQ(refusal, c.refusal);
    EXPECT_EQ(Refusal([&] { StateReader::Read(path, c.text); }), refusal);
  }
}

TEST(StatePacketTest, AStateReadAheadRefusesWhatOneThreadReadingItWould) {
  // A state of some 12 MB, whose text after each batch of lines is read
  // while the batch is: a refusal far into it (past the text first read)
  // is the one that the file read on one thread and the whole text give,
  // whatever the source's reads return at once.
  const std::string state = StateOf(Generated({4, 100000, 1030, 2}));
  std::vector<std::string> lines;
  std::istringstream in(state);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::string checksum = lines.back();
  lines.pop_back();
  const auto joined = [](const std::vector<std::string>& content) {
    std::string text;
    for (const std::string& line : content) text += line + "\n";
    return text;
  };
  const auto sealed = [&](const std::vector<std::string>& content) {
    const std::string text = joined(content);
    return text + "checksum " +
           ContentHasher::Of(text.data(), text.size()).Hex() + "\n";
  };
  // An entry line three quarters in, with a field more.
  std::size_t late = lines.size() * 3 / 4;
  while (lines[late].rfind("entry ", 0) != 0) ++late;
  std::vector<std::string> bad = lines;
  bad[late] += " 0";
  std::vector<std::string> badAndLong = bad;
  badAndLong.insert(badAndLong.begin() + static_cast<long>(late) + 5,
                    std::string(2 << 20, 'x'));
  const struct {
    const char* what;
    std::string text;
    bool gzip;
    std::string refusal;
  } cases[] = {
      {"as written", state, false, ""},
      {"a bad line late, sealed", sealed(bad), false,
       std::to_string(late + 1) +
           ": malformed merge state line: not what this version writes "
           "there"},
      {"a bad line late, not sealed", joined(bad) + checksum + "\n", false,
       "0: damaged merge state: its content does not match its checksum"},
      {"a bad line and a long one after it", sealed(badAndLong), false,
       std::to_string(late + 6) +
           ": the line is longer than 1048576 bytes (binary data?)"},
      {"a bad line late, compressed", sealed(bad), true,
       std::to_string(late + 1) +
           ": malformed merge state line: not what this version writes "
           "there"},
  };
  TestDirectory directory;
  WorkerPool pool(4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.gzip ? directory.WriteGzip("s.state.gz", c.text)
                                    : directory.Write("s.state", c.text);
    InputFile input(path);
    EXPECT_EQ(Refusal([&] { StateReader::Read(path, input, &pool); }),
              c.refusal);
    InputFile alone(path);
    EXPECT_EQ(Refusal([&] { StateReader::Read(path, alone); }), c.refusal);
    EXPECT_EQ(Refusal([&] { StateReader::Read(path, c.text, &pool); }),
              c.refusal);
  }
  // Compressed and cut short near its end: the failure of the source, met
  // while the text is read ahead, stands where one thread meets it, before
  // a bad line that comes earlier.
  const std::string whole = TestDirectory::ReadFile(
      directory.WriteGzip("whole.state.gz", sealed(bad)));
  const std::string path =
      directory.Write("cut.state.gz", whole.substr(0, whole.size() - 64));
  InputFile alone(path);
  const std::string refusal = Refusal([&] { StateReader::Read(path, alone); });
  EXPECT_NE(refusal.find("compressed"), std::string::npos) << refusal;
  InputFile input(path);
  EXPECT_EQ(Refusal([&] { StateReader::Read(path, input, &pool); }), refusal);
}

TEST(StatePacketTest, MergedPartsMergeOnAsOnOneThread) {
  // The second part has entries and a scorer that the first lacks, which
  // the result adopts, and scorers of more entries than are merged on one
  // thread.
  const std::string first = StateOf(Generated({4, 10000, 1030}));
  const std::string second = StateOf(Generated({4, 20000, 1030, 9000}));
  std::string merged[2];
  for (const unsigned threads : {1u, 4u}) {
    WorkerPool pool(threads);
    RunMerger result(&pool);
    MergedRuns a = StateReader::Read("a", first, &pool);
    MergedRuns b = StatePacket::Read(
        "b", PacketOf(StateReader::Read("b", second), &pool), &pool);
    result.AddMerged(std::move(a.records), &a.extras);
    result.AddMerged(std::move(b.records), &b.extras);
    std::ostringstream out;
    StateWriter::Write({result.Result(), a.eventTotals, a.exactTotals, a.events,
                        a.runs, a.skipped, result.Extras()},
                       out, &pool);
    merged[threads == 1 ? 0 : 1] = out.str();
  }
  EXPECT_EQ(merged[1], merged[0]);
  EXPECT_NE(merged[0].find("scorer det%203 "), std::string::npos);
}

}  // namespace
