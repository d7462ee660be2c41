// The merged report: the exact text of every line and the statistics of
// the entry lines, including the cases that come out as NaN or infinity.
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <locale>

#include "CommaLocale.hh"
#include "ReportParts.hh"
#include "TestSupport.hh"

namespace {

// The statistics of one report line, read back by word position.
struct Stats {
  // Values as the text gives them, so they carry just the digits the report printed; inf and nan
  // survive the reading.
  double mean, relError, average, weighted, weightedRelError;
};

// Takes an entry line or a SUM ALL line and finds the numbers by counting words. For "index: 3 =
// 3.5 +-(REL) ..." the mean is word 3; for "dose SUM ALL = 3.5 ..." it is word 4, hence the shift.
Stats ReadLine(const std::string& line) {
  std::vector<G4String> w = Words(line);
  // A SUM ALL line has one word more in front: name, SUM, ALL.
  const std::size_t shift = w.at(0) == "index:" ? 0 : 1;
  // A line with too few words makes at() throw, which fails the test instead of reading past the
  // end. strtod follows the C locale, so call this while that locale has a decimal point.
  auto at = [&](std::size_t i) {
    return std::strtod(w.at(i + shift).c_str(), nullptr);
  };
  // The fixed words between the numbers are checked too, since a changed layout would otherwise
  // put wrong numbers into the right fields.
  EXPECT_EQ(w.at(4 + shift), "+-(REL)");
  EXPECT_EQ(w.at(6 + shift), "Average");
  EXPECT_EQ(w.at(8 + shift), "weighted_average");
  return {at(3), at(5), at(7), at(9), at(11)};
}

// The newline that ends the report adds no empty last line, so positions count real report lines
// from 0.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Fixture that turns a list of runs into a merged report or into the statistics of its first
// entry.
class Report : public LibraryTest {
 protected:
  // Merges runs of one scorer, each given as (events, entry line), and
  // returns the report of the merged file.
  std::string Merge(const std::vector<std::pair<G4double, std::string>>& runs) {
    // The totals are static and outlive a call, so a second Merge in the same test would otherwise
    // start from those of the first.
    ScorerData::theNEventsSum.clear();
    FileData* merged = nullptr;
    G4double events = 0;
    for (const auto& [nEvents, line] : runs) {
      FileData* file = MakeFile({MakeScorer("phantom", "dose", nEvents,
                                            {line, "SUM ALL = 1 +- 0.5"})});
      events += nEvents;
      // The first run's file becomes the target of the merge, and the later ones are added to it
      // in order. The list must hold at least one run, because merged is dereferenced after the
      // loop.
      if (merged == nullptr) {
        merged = file;
      } else {
        *merged += *file;
      }
    }
    FileData::theNEventsSum = static_cast<G4long>(events);
    std::ostringstream out;
    // A new stream takes the global C++ locale. The classic one is set here so that a comma locale
    // in force cannot change the text by way of the stream.
    out.imbue(std::locale::classic());
    merged->Print(out);
    return out.str();
  }

  Stats EntryStats(const std::vector<std::pair<G4double, std::string>>& runs) {
    return ReadLine(Lines(Merge(runs)).at(4));
  }
};

TEST_F(Report, TwoRunExampleWordForWord) {
  FileData* first = MakeFile(
      {MakeScorer("phantom", "dose", 1000,
                  {"index: 3 = 2 +-(REL) 0.125", "SUM ALL = 2 +- 0.5"})});
  FileData* second = MakeFile(
      {MakeScorer("phantom", "dose", 3000,
                  {"index: 3 = 4 +-(REL) 0.0625", "SUM ALL = 4 +- 0.25"})});
  *first += *second;
  FileData::theNEventsSum = 4000;
  std::ostringstream out;
  first->Print(out);
  // The mean weighs by events: (2*1000 + 4*3000) / 4000 = 3.5. Its error is the spread about the
  // plain average 3, sqrt((4 + 16)/2 - 9) = 1, over sqrt(2 - 1) and then over 3.5. The weighted
  // average uses 1/error²: the entry's absolute errors are both 0.25, giving 3 and 1/sqrt(32)/3 =
  // 0.0589256. SUM ALL has absolute errors 0.5 and 0.25, so weights 4 and 16 give 72/20 = 3.6.
  EXPECT_EQ(out.str(),
            "  Number of events processed : 4000\n"
            " MultiFunctionalDet: phantom\n"
            " PrimitiveScorer: dose\n"
            " Number of entries= 1\n"
            " index: 3  = 3.5 +-(REL) 0.285714 Average 3 weighted_average 3 "
            "+-(REL) 0.0589256\n"
            "dose SUM ALL  = 3.5 +-(REL) 0.285714 Average 3 weighted_average "
            "3.6 +-(REL) 0.062113\n");
}

TEST_F(Report, FollowsTheStreamsFormattingAndLeavesItAlone) {
  ScorerData* scorer =
      MakeScorer("phantom", "dose", 1000, {"index: 3 = 2 +-(REL) 0.125"});
  std::ostringstream out;
  out.precision(10);
  out << std::scientific;
  scorer->theScoreDataList[0]->Print(out);
  // One run has no spread to divide by n - 1 = 0, so the first error is NaN. The sign in "-nan"
  // comes from the platform's arithmetic and printing.
  EXPECT_EQ(out.str(),
            " index: 3  = 2.0000000000e+00 +-(REL) -nan Average "
            "2.0000000000e+00 weighted_average 2.0000000000e+00 +-(REL) "
            "1.2500000000e-01\n");
  EXPECT_EQ(out.precision(), 10);
  EXPECT_TRUE(out.flags() & std::ios::scientific);
}

TEST_F(Report, FileWithoutScorersWritesTheEventsLineAlone) {
  // Too large for 32 bits, and the events line must still show every digit.
  FileData::theNEventsSum = 12345678901234LL;
  std::ostringstream out;
  FileData().Print(out);
  EXPECT_EQ(out.str(), "  Number of events processed : 12345678901234\n");
}

TEST_F(Report, RunsThatAgreeExactlyHaveZeroDispersion) {
  // Five equal runs leave the variance a hair below zero in extended
  // precision; without the clamp the error would be NaN.
  const long double v = 1.3;
  const long double m = (v + v + v + v + v) / 5;
  // Checks the premise first: if long double rounded differently here and the residue were not
  // negative, the expectations below would not exercise the clamp.
  ASSERT_LT((v * v + v * v + v * v + v * v + v * v) / 5 - m * m, 0);
  const Stats five = EntryStats(std::vector<std::pair<G4double, std::string>>(
      5, {1000, "index: 1 = 1.3 +-(REL) 0.1"}));
  EXPECT_EQ(five.relError, 0);
  EXPECT_DOUBLE_EQ(five.mean, 1.3);
  // Three runs leave a tiny positive residue, which is reported as it is.
  const Stats three = EntryStats(std::vector<std::pair<G4double, std::string>>(
      3, {1000, "index: 1 = 0.7 +-(REL) 0.1"}));
  // The residue is one last-place unit of 0.49 in extended precision, 2^-65. Halved for n - 1 = 2,
  // rooted and divided by 0.7, it gives 1.66308e-10. The tolerance allows for the six printed
  // digits.
  EXPECT_NEAR(three.relError, 1.66308e-10, 1e-15);
}

TEST_F(Report, SingleRunHasNoDispersion) {
  EXPECT_TRUE(
      std::isnan(EntryStats({{10, "index: 1 = 2 +-(REL) 0.1"}}).relError));
  // A mean of zero is a case of its own: the error is reported as 0, not NaN.
  const Stats zero = EntryStats({{10, "index: 1 = 0 +-(REL) 0.1"}});
  EXPECT_EQ(zero.mean, 0);
  EXPECT_EQ(zero.relError, 0);
}

TEST_F(Report, ZeroErrorRunsHaveNoWeightedAverage) {
  const Stats s = EntryStats(
      {{10, "index: 1 = 2 +-(REL) 0"}, {30, "index: 1 = 4 +-(REL) 0"}});
  // A zero error has no finite weight 1/error², so both weighted figures come out as 0 while the
  // mean, 140/40 = 3.5, and the plain average are unaffected.
  EXPECT_EQ(s.weighted, 0);
  EXPECT_EQ(s.weightedRelError, 0);
  EXPECT_EQ(s.mean, 3.5);
  EXPECT_EQ(s.average, 3);
}

TEST_F(Report, ScorerWithoutEventTotalGivesInfinityOrNan) {
  ScorerData scorer(Words("MultiFunctionalDet: phantom"));
  scorer.SetPSName("unbooked");
  ScoreData some(Words("index: 1 = 2 +-(REL) 0.1"), false);
  ScoreData none(Words("index: 2 = 0 +-(REL) 0.1"), false);
  scorer.AddScoreData(&some, false);
  scorer.AddScoreData(&none, false);
  scorer.theNFiles = 2;
  std::ostringstream out;
  scorer.Print(out);
  const std::vector<std::string> lines = Lines(out.str());
  EXPECT_TRUE(std::isinf(ReadLine(lines.at(3)).mean));
  EXPECT_TRUE(std::isnan(ReadLine(lines.at(4)).mean));
  EXPECT_EQ(ScorerData::theNEventsSum.count("unbooked"), 1u);
  EXPECT_EQ(ScorerData::theNEventsSum.at("unbooked"), 0);
}

TEST_F(Report, InfiniteAndNanValuesArePrintedAsComputed) {
  const Stats inf = EntryStats(
      {{10, "index: 1 = inf +-(REL) 0.1"}, {10, "index: 1 = 1 +-(REL) 0.1"}});
  EXPECT_TRUE(std::isinf(inf.mean));
  // The spread subtracts infinity from infinity, which is NaN even though the mean is still
  // infinite.
  EXPECT_TRUE(std::isnan(inf.relError));
  const Stats nan = EntryStats(
      {{10, "index: 1 = nan +-(REL) 0.1"}, {10, "index: 1 = 1 +-(REL) 0.1"}});
  EXPECT_TRUE(std::isnan(nan.mean));
  EXPECT_TRUE(std::isnan(nan.weighted));
}

TEST_F(Report, CommaDecimalLocaleChangesNothing) {
  const std::vector<std::pair<G4double, std::string>> runs = {
      {1000, "index: 1-2 = 2.5 +-(REL) 0.125"},
      {3000, "index: 1.0-2.0 = 4.25 +-(REL) 1e-1"},
      {2500, "index: 1e0-2e0 = 1234567.5 +-(REL) 0.5"}};
  const std::string plain = Merge(runs);
  std::string underComma;
  {
    // Both the reading of the runs and the printing must happen while this object lives; the
    // comparison waits until the block has ended.
    CommaLocale comma;
    std::ostringstream probe;
    probe << 1234.5;
    // Proves that newly made streams really pick up the comma and the digit grouping; otherwise
    // the comparison would pass without testing anything.
    ASSERT_EQ(probe.str(), "1.234,5");
    if (!comma.CLocaleHasComma()) {
      std::cout << "note: only the C++ locale has a comma here: "
                << comma.CLocaleProblem() << std::endl;
    }
    underComma = Merge(runs);
  }
  EXPECT_EQ(plain, underComma);
  // All three runs were read and merged as numbers: a value read only up
  // to a comma-decimal point would show here.
  EXPECT_NE(plain.find(" index: 1-2  = 474836 "), std::string::npos) << plain;
}

TEST_F(Report, EntryCountIsWrittenSoThatItReadsBackAsTheCount) {
  // The count is written as the stream writes a double while that text
  // reads back as the count; a count its digits cannot hold is written in
  // full.
  const struct {
    G4double count;
    std::streamsize precision;
    const char* line;
  } cases[] = {
      {0, 6, " Number of entries= 0"},
      {100, 6, " Number of entries= 100"},
      {999999, 6, " Number of entries= 999999"},
      {1e6, 6, " Number of entries= 1e+06"},
      {1234560, 6, " Number of entries= 1.23456e+06"},
      {1234567, 6, " Number of entries= 1234567"},
      {1234567, 10, " Number of entries= 1234567"},
      {1e300, 6, " Number of entries= 1e+300"},
      {12345678901234567168., 6, " Number of entries= 12345678901234567168"},
      {2.5, 6, " Number of entries= 2.5"},
      {1234567.5, 6, " Number of entries= 1.23457e+06"},
  };
  // At six digits 1234560 prints as 1.23456e+06 and reads back exactly, but 1234567 would become
  // 1234570, so it is written in full. 12345678901234567168 is beyond a signed 64-bit integer. The
  // fractional 1234567.5 keeps the stream's rounded form.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ScorerData scorer(Words("MultiFunctionalDet: phantom"));
    scorer.SetPSName("dose");
    scorer.SetNEntries(c.count);
    std::ostringstream out;
    out.precision(c.precision);
    scorer.Print(out);
    EXPECT_EQ(Lines(out.str()).at(2), c.line);
    // Writing a count in full must not leave a changed precision on the caller's stream.
    EXPECT_EQ(out.precision(), c.precision);
  }
}

TEST_F(Report, EntryCountInFullFollowsTheStreamsLocale) {
  CommaLocale comma;
  ScorerData scorer(Words("MultiFunctionalDet: phantom"));
  scorer.SetPSName("dose");
  // The short form must be recognised as exact although its decimal mark is a comma, and the full
  // form takes the locale's thousands separators.
  for (const auto& [count, line] :
       std::vector<std::pair<G4double, std::string>>{
           {1234560, " Number of entries= 1,23456e+06"},
           {1234567, " Number of entries= 1.234.567"}}) {
    scorer.SetNEntries(count);
    std::ostringstream out;
    scorer.Print(out);
    EXPECT_EQ(Lines(out.str()).at(2), line);
  }
}

}  // namespace

namespace {

// Changes the decimal mark alone; the base facet's empty grouping stays, so no thousands
// separators appear.
struct CommaPoint : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

// The report written in parts, each range into a stream of its own that
// copies the report stream's format, joins to the bytes of Print, whatever
// the ranges, the stream's precision and the locale.
TEST_F(Report, WrittenInRangesJoinsToTheWholeReport) {
  ScorerData::theNEventsSum.clear();
  // The second file brings an index and a detector that the first lacks, so the merged report
  // holds both matched and appended items.
  FileData* merged = MakeFile(
      {MakeScorer("phantom", "dose", 1000,
                  {"index: 1 = 2 +-(REL) 0.125", "index: 2 = 0 +-(REL) 0",
                   "index: 0.5-1 = 3.25 +-(REL) 0.5", "SUM ALL = 5 +- 0.5"}),
       MakeScorer("phantom", "flux", 10, {"SUM ALL = 1 +- 0.25"})});
  *merged += *MakeFile(
      {MakeScorer("phantom", "dose", 3000,
                  {"index: 2 = 4 +-(REL) 0.0625", "index: 7 = 1e-3 +-(REL) 1",
                   "index: 0.50-1.0 = 1 +-(REL) 0.25", "SUM ALL = 4 +- 0.25"}),
       MakeScorer("shield", "dose", 3000, {"SUM ALL = 4 +- 0.25"})});
  FileData::theNEventsSum = 4000;
  struct Format {
    int precision;
    bool comma;
  };
  for (const Format format : {Format{6, false}, Format{21, false},
                              Format{6, true}, Format{3, false}}) {
    std::ostringstream whole;
    whole.precision(format.precision);
    if (format.comma) {
      whole.imbue(std::locale(std::locale::classic(), new CommaPoint));
    }
    std::ostringstream parts;
    // Copies precision, flags and locale but no text, and is done before anything is printed.
    parts.copyfmt(whole);
    merged->Print(whole);
    ReportParts::PrintEvents(parts);
    for (const ScorerData* scorer : merged->theScorerDataList) {
      const std::size_t size = scorer->theScoreDataList.size();
      // Four items give the ranges 0-1, 1-1, 1-3 and 3-4, the second one empty on purpose. The min
      // calls keep the cuts within shorter lists: one item gives 0, 1, 1, 1, 1.
      std::vector<std::size_t> cuts = {0, std::min<std::size_t>(1, size),
                                       std::min<std::size_t>(1, size),
                                       std::min<std::size_t>(3, size), size};
      std::ostringstream header;
      header.copyfmt(whole);
      ReportParts::PrintHeader(*scorer, header);
      parts << header.str();
      for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
        std::ostringstream range;
        range.copyfmt(whole);
        ReportParts::PrintEntries(*scorer, range, cuts[c], cuts[c + 1]);
        parts << range.str();
      }
    }
    EXPECT_EQ(parts.str(), whole.str()) << "precision " << format.precision;
    // Two equal but incomplete reports would also match, so items that come from the second file
    // alone are looked for.
    EXPECT_NE(whole.str().find(" index: 7 "), std::string::npos);
    EXPECT_NE(whole.str().find("shield"), std::string::npos);
  }
}

}  // namespace
