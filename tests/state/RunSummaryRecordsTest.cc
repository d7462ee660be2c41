// A run's summary walked apart from any state, as the processes of one merge
// pass their runs on: every field comes back as it was, bit for bit, for a
// run refused as for one taken.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "FloatBits.hh"
#include "checks/RunSummary.hh"
#include "input/InputError.hh"
#include "state/PacketFields.hh"
#include "state/PacketLine.hh"
#include "state/StateFormat.hh"

namespace {

// A summary that stands in no state: no run number, no lists of range bins.
struct Apart {
  static constexpr bool kApart = true;
  std::int64_t& Run() { return run; }
  std::int64_t& List(std::size_t) { return list; }
  void Checked(const RunSummary&) const {}
  void Checked(const RunSummary&, std::size_t, std::size_t) const {}
  std::int64_t run = 0;
  std::int64_t list = -1;
};

// Every field of the two, by name, so that one added fails to compile here.
void ExpectSame(const RunSummary& a, const RunSummary& b) {
  const auto& [file, bytes, events, nEvents, scoredNothing, chanceLog10,
               scorers] = a;
  EXPECT_EQ(file, b.file);
  EXPECT_EQ(bytes, b.bytes);
  EXPECT_EQ(events, b.events);
  EXPECT_TRUE(SameBits(nEvents, b.nEvents));
  EXPECT_EQ(scoredNothing, b.scoredNothing);
  EXPECT_TRUE(SameBits(chanceLog10, b.chanceLog10));
  ASSERT_EQ(scorers.size(), b.scorers.size());
  for (std::size_t s = 0; s < scorers.size(); ++s) {
    SCOPED_TRACE(s);
    const auto& [detector, scorer, entries, contentLow, contentHigh, sumAll,
                 sumAllError, sample] = scorers[s];
    const RunSummary::Scorer& other = b.scorers[s];
    EXPECT_EQ(detector, other.detector);
    EXPECT_EQ(scorer, other.scorer);
    EXPECT_TRUE(SameBits(entries, other.entries));
    EXPECT_EQ(contentLow, other.contentLow);
    EXPECT_EQ(contentHigh, other.contentHigh);
    EXPECT_TRUE(SameBits(sumAll, other.sumAll));
    EXPECT_TRUE(SameBits(sumAllError, other.sumAllError));
    ASSERT_EQ(sample.size(), other.sample.size());
    for (std::size_t k = 0; k < sample.size(); ++k) {
      const auto& [key, value, error, index] = sample[k];
      EXPECT_EQ(key, other.sample[k].key);
      EXPECT_TRUE(SameBits(value, other.sample[k].value));
      EXPECT_TRUE(SameBits(error, other.sample[k].error));
      EXPECT_EQ(index, other.sample[k].index);
    }
  }
}

RunSummary::Entry EntryOf(std::uint64_t key, double value, double error,
                          const std::string& index) {
  RunSummary::Entry entry;
  entry.key = key;
  entry.value = value;
  entry.error = error;
  entry.index = index;
  return entry;
}

// A summary whose fields are each unlike the others and unlike their
// defaults, of the given events.
RunSummary Distinct(G4long events) {
  RunSummary run;
  run.file = "dir/a run\twith blanks.txt";
  run.bytes = ContentHash(0x0123456789abcdefULL, ~0ULL);
  run.events = events;
  run.nEvents = 1e300;
  run.scoredNothing = false;
  run.chanceLog10 = -std::numeric_limits<double>::infinity();
  RunSummary::Scorer& first = run.scorers.emplace_back();
  first.detector = "";
  first.scorer = "dose";
  first.entries = 7;
  first.contentLow = ~0ULL - 1;
  first.contentHigh = 1ULL << 63;
  first.sumAll = -0.0;
  first.sumAllError = std::numeric_limits<double>::denorm_min();
  first.sample = {EntryOf(~0ULL, 1.0 / 3, 0.1, "0-0.25"),
                  EntryOf(5, -2.5e-310, std::nan(""), "")};
  RunSummary::Scorer& second = run.scorers.emplace_back();
  second.detector = "phantom";
  second.scorer = "flux";
  second.entries = 0;
  return run;
}

RunSummary RoundTrip(const RunSummary& run) {
  std::string bytes;
  PacketLine line(bytes);
  Apart written;
  StateFormat::RunSummaryRecords(line, run, written);
  const std::string name = "summary";
  PacketFields fields(name, bytes);
  RunSummary read;
  Apart place;
  StateFormat::RunSummaryRecords(fields, read, place);
  EXPECT_TRUE(fields.AtEnd());
  return read;
}

TEST(RunSummaryRecordsTest, CarriesEveryFieldOfARunOfAnyEvents) {
  // A run refused may be of no events, or of fewer than none.
  for (const G4long events : {G4long(1000), G4long(0), G4long(-3),
                              std::numeric_limits<G4long>::min()}) {
    SCOPED_TRACE(events);
    const RunSummary run = Distinct(events);
    ExpectSame(RoundTrip(run), run);
  }
  const RunSummary empty;
  ExpectSame(RoundTrip(empty), empty);
}

TEST(RunSummaryRecordsTest, RefusesASummaryCutAnywhere) {
  std::string bytes;
  PacketLine line(bytes);
  Apart place;
  const RunSummary run = Distinct(10);
  StateFormat::RunSummaryRecords(line, run, place);
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    SCOPED_TRACE(size);
    const std::string name = "summary";
    const std::string cut = bytes.substr(0, size);
    PacketFields fields(name, cut);
    RunSummary read;
    EXPECT_THROW(StateFormat::RunSummaryRecords(fields, read, place),
                 InputError);
  }
}

}  // namespace
