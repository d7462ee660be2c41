// The report's fast lines (numbers formatted with std::to_chars when the
// stream is in its default state) are the bytes the stream itself writes;
// and the constructor from read values makes the record the word-list
// constructor makes.
#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <locale>
#include <random>

#include "TestSupport.hh"

namespace {

// A stream that formats exactly as the classic locale does but is not it,
// so that the report takes the stream's own way.
std::locale EquivalentLocale() {
  return std::locale(std::locale::classic(), new std::numpunct<char>);
}

long double RandomValue(std::mt19937_64& rng) {
  const long double specials[] = {
      0.0L,
      -0.0L,
      1.0L,
      -2.5L,
      std::numeric_limits<long double>::infinity(),
      -std::numeric_limits<long double>::infinity(),
      std::numeric_limits<long double>::quiet_NaN(),
      -std::numeric_limits<long double>::quiet_NaN(),
      std::numeric_limits<long double>::denorm_min(),
      std::numeric_limits<long double>::max(),
      1e-310L,
      999999.5L,
      9.9999995e-5L,
      123456789012345678.0L};
  switch (rng() % 3) {
    case 0:
      return specials[rng() % (sizeof specials / sizeof specials[0])];
    case 1: {
      const int exponent = static_cast<int>(rng() % 120) - 60;
      return std::ldexp(static_cast<long double>(rng() % 100000007) / 7,
                        exponent);
    }
    default:
      return static_cast<long double>(static_cast<double>(rng() % 1000) /
                                      997.0) *
             (1 + static_cast<long double>(rng() % 1000) * 1e-17L);
  }
}

// Arbitrary sums, the specials among them.
void Randomize(ScoreData& entry, std::mt19937_64& rng) {
  entry.theScoreDivideError = RandomValue(rng);
  entry.theInvErrorExp2 = RandomValue(rng);
  entry.theScoreTot = RandomValue(rng);
  entry.theScore = RandomValue(rng);
  entry.theScoreSq = RandomValue(rng);
}

TEST_F(LibraryTest, FastReportLinesAreTheStreamsOwnBytes) {
  std::mt19937_64 rng(7);
  ScorerData* scorer = MakeScorer("phantom", "dose", 1000, {});
  ScorerData* other = MakeScorer("shield", "flux", 10, {});
  const std::vector<std::string> indices = {"3", "1.0-2.0", "SUM", ""};
  for (int n = 0; n < 400; ++n) {
    theEntries.push_back(std::make_unique<ScoreData>(
        Words("index: " + indices[n % 3] + " = 1 +-(REL) 0.1"), n % 7 == 0));
    ScoreData* entry = theEntries.back().get();
    Randomize(*entry, rng);
    // Owners alternate now and then, as entries shared between scorers do.
    entry->SetScorerData(n % 5 == 0 ? other : scorer);
    scorer->theScoreDataList.push_back(entry);
  }
  scorer->theNFiles = 3;
  other->theNFiles = 1;
  FileData file;
  file.AddScorerData(scorer);
  for (const int precision : {-1, 0, 1, 2, 6, 10, 17, 21, 40, 41}) {
    std::ostringstream fast, slow;
    slow.imbue(EquivalentLocale());
    fast.precision(precision);
    slow.precision(precision);
    file.Print(fast);
    file.Print(slow);
    ASSERT_EQ(fast.str(), slow.str()) << "precision " << precision;
    // An entry printed on its own takes the same way.
    std::ostringstream alone, aloneSlow;
    aloneSlow.imbue(EquivalentLocale());
    alone.precision(precision);
    aloneSlow.precision(precision);
    theEntries[1]->Print(alone);
    theEntries[1]->Print(aloneSlow);
    ASSERT_EQ(alone.str(), aloneSlow.str()) << "precision " << precision;
  }
  // A stream in any other state formats on its own; the report follows it.
  std::ostringstream wide;
  wide << std::showpos << std::scientific;
  theEntries[0]->Print(wide);
  EXPECT_NE(wide.str().find("e+"), std::string::npos) << wide.str();
}

TEST_F(LibraryTest, ValueConstructorMakesTheWordListRecord) {
  const char* lines[] = {"index: 7 = 2 +-(REL) 0.25",
                         "index: 1-2 = 0 +-(REL) 0",
                         "index: x = nan +-(REL) inf", "SUM ALL = 3.5 +- 0.125",
                         "index: 9 = -1e-300 +-(REL) 7"};
  for (const char* line : lines) {
    const bool sumAll = std::strncmp(line, "SUM", 3) == 0;
    const std::vector<G4String> words = Words(line);
    ScoreData::verbosity = 2;
    std::string fromWords, fromValues;
    ScoreData* a;
    ScoreData* b;
    {
      CoutCapture capture;
      theEntries.push_back(std::make_unique<ScoreData>(words, sumAll));
      a = theEntries.back().get();
      fromWords = capture.Text();
    }
    {
      CoutCapture capture;
      theEntries.push_back(std::make_unique<ScoreData>(
          words[1], std::strtod(words[3].c_str(), nullptr),
          std::strtod(words[5].c_str(), nullptr), sumAll));
      b = theEntries.back().get();
      fromValues = capture.Text();
    }
    ScoreData::verbosity = 0;
    auto same = [](long double x, long double y) {
      return (std::isnan(x) && std::isnan(y)) || x == y;
    };
    EXPECT_EQ(a->theIndex, b->theIndex) << line;
    EXPECT_TRUE(same(a->theScore, b->theScore)) << line;
    EXPECT_TRUE(same(a->theScoreTot, b->theScoreTot)) << line;
    EXPECT_TRUE(same(a->theScoreSq, b->theScoreSq)) << line;
    EXPECT_TRUE(same(a->theScoreError, b->theScoreError)) << line;
    EXPECT_TRUE(same(a->theScoreDivideError, b->theScoreDivideError)) << line;
    EXPECT_TRUE(same(a->theInvErrorExp2, b->theInvErrorExp2)) << line;
    EXPECT_EQ(a->theIsSumAll, b->theIsSumAll) << line;
    EXPECT_EQ(a->theNFiles, b->theNFiles) << line;
    // The diagnostics differ only in the record's address.
    const std::size_t at = fromWords.find("0x");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(fromWords.substr(fromWords.find(' ', at)),
              fromValues.substr(fromValues.find(' ', fromValues.find("0x"))))
        << line;
  }
}

}  // namespace
