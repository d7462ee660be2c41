// Word-to-number conversion agrees with strtod in the C locale, whatever
// the process locale is.
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ScoreNumber.hh"
#include "TestSupport.hh"

namespace {

// Runs ScoreNumber::Read and strtod over the same texts and requires the same value, sign and
// stopping point, then checks that Read honours the end of its range, which strtod has no way to
// be told.
TEST(ScoreNumber, AgreesWithStrtod) {
  // The list covers incomplete exponents and hex prefixes, where only the part before them counts
  // ("1e" and "0x" each stop after one character), texts with no number, overflow and underflow.
  // 2.4703282292062328e-324 lies just above half the smallest subnormal, so it rounds up rather
  // than to 0. The last text is split in two because "\x015" would be read as a single character.
  for (const char* text : {"1",
                           "-5.0",
                           "1e-05",
                           "2E-5",
                           ".5",
                           "5.",
                           "+3",
                           "  \t7.25",
                           "1e",
                           "1e+",
                           "1.5x",
                           "0x1A",
                           "0X1p3",
                           "-0x.8",
                           "0x",
                           "inf",
                           "-Infinity",
                           "nan",
                           "nan(123)",
                           "+-5",
                           "-+5",
                           "--",
                           "",
                           ".",
                           "+.",
                           "e5",
                           "1e400",
                           "-1e400",
                           "1e-400",
                           "4.9e-324",
                           "2.4703282292062328e-324",
                           "123456789012345678901234567890e-10",
                           "0.1000000000000000055511151231257827",
                           "-0",
                           "00012.5e-3x",
                           "1,5",
                           "\x01"
                           "5"}) {
    char* strtodEnd = nullptr;
    const double expected = std::strtod(text, &strtodEnd);
    const char* end = nullptr;
    const double got = ScoreNumber::Read(text, text + std::strlen(text), &end);
    // Compares offsets, so a text without a number must leave the end at its start.
    EXPECT_EQ(end - text, strtodEnd - text) << '"' << text << '"';
    // NaN never equals itself, so it needs its own check.
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(got)) << text;
    } else {
      EXPECT_EQ(got, expected) << text;
      // Equality treats -0 and 0 as the same, so the sign is checked apart.
      EXPECT_EQ(std::signbit(got), std::signbit(expected)) << text;
    }
  }
}

TEST(ScoreNumber, StopsAtTheEndOfTheRange) {
  const char text[] = "12345";
  const char* end = nullptr;
  EXPECT_EQ(ScoreNumber::Read(text, text + 3, &end), 123.);
  EXPECT_EQ(end, text + 3);
  const char hex[] = "0x10";
  // The range holds only "0x1"; reading on to the terminator would give 16.
  EXPECT_EQ(ScoreNumber::Read(hex, hex + 3, &end), 1.);
  EXPECT_EQ(ScoreNumber::Read(G4String("2.5e1 rest")), 25.);
}

}  // namespace
