// Which index texts of two runs stand for the same bin, and the number
// tests the range match relies on.
#include "IndexKey.hh"
#include "KvGenUtils.hh"
#include "TestSupport.hh"

namespace {

// Checks the rule for equal bins at each level that applies it: entries built here from a report
// line, IndexKey objects and the static IndexKey::Match must agree on every pair in the table.
// Texts match when identical, or when both are ranges with numerically equal bounds. The
// KvGenUtils tests then pin down what counts as a number and how it is converted, on which the
// bounds depend.
ScoreData Entry(const std::string& index) {
  return ScoreData(Words("index: " + index + " = 1 +-(REL) 0.1"), false);
}

struct MatchCase {
  const char* a;
  const char* b;
  bool same;
};

class IndexMatch : public ::testing::TestWithParam<MatchCase> {};

// The match of two entries, and the keys of their texts, which are equal
// exactly when the entries match.
TEST_P(IndexMatch, ComparesTextsOrRangeBounds) {
  const MatchCase& c = GetParam();
  const ScoreData a = Entry(c.a);
  const ScoreData b = Entry(c.b);
  EXPECT_EQ(a == b, c.same) << c.a << " vs " << c.b;
  EXPECT_EQ(a != b, !c.same) << c.a << " vs " << c.b;
  EXPECT_EQ(b == a, c.same) << c.b << " vs " << c.a;
  const IndexKey keyA(c.a);
  const IndexKey keyB(c.b);
  EXPECT_EQ(keyA == keyB, c.same) << c.a << " vs " << c.b;
  EXPECT_EQ(keyA != keyB, !c.same) << c.a << " vs " << c.b;
  EXPECT_EQ(IndexKey::Match(c.a, c.b), c.same) << c.a << " vs " << c.b;
  EXPECT_EQ(IndexKey::Match(c.b, c.a), c.same) << c.b << " vs " << c.a;
  // Equal keys must hash alike or a hashed lookup would miss the entry; unequal keys may still
  // collide, so nothing is asked of them.
  if (c.same) {
    EXPECT_EQ(keyA.Hash(), keyB.Hash()) << c.a << " vs " << c.b;
  }
}

// Single numbers compare as text, so 5 and 5.0 differ, while 1-2 and 1.0-2.0 share the bounds 1
// and 2. In -5--3 the second dash splits, giving -5 and -3. 1e400 and 1e401 both become infinity
// and so match. 1-2-3 splits at its first dash, and as 2-3 is no number only its text counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, IndexMatch,
    ::testing::Values(
        MatchCase{"3", "3", true}, MatchCase{"3", "03", false},
        MatchCase{"5", "5.0", false}, MatchCase{"1-2", "1.0-2.0", true},
        MatchCase{"1-2", "1-3", false}, MatchCase{"1-2", "0-2", false},
        MatchCase{"1e-05-2e-05", "1E-5-2E-5", true},
        MatchCase{"-5--3", "-5.0--3", true},
        MatchCase{"-5--3", "-5--3.5", false}, MatchCase{"a-b", "a-b", true},
        MatchCase{"a-b", "a-c", false}, MatchCase{"1-b", "1-c", false},
        MatchCase{"1-b", "1.0-b", false},
        MatchCase{"10-20", "10-20.000001", false},
        MatchCase{"1-", "1.0-", false}, MatchCase{"-", "-", true},
        MatchCase{"-1", "-1.0", false}, MatchCase{"0x1-2", "1-2", false},
        MatchCase{"1-2", "+1-2e0", true}, MatchCase{"nan-1", "nan-1.0", false},
        MatchCase{"", "", true}, MatchCase{"-0-1", "0-1", true},
        MatchCase{"0--0", "0-0", true}, MatchCase{"-0--0", "0.0-0e5", true},
        MatchCase{"1e400-2", "1e401-2", true}, MatchCase{"1-2", "1-2x", false},
        MatchCase{"1-2", "1-2-3", false},
        MatchCase{"1-2-3", "1.0-2-3", false}));

TEST(IndexMatch, SumAllEntriesMatch) {
  ScoreData a(Words("SUM ALL = 1 +- 0.1"), true);
  // Built from an index line on purpose: the true flag makes it a SUM ALL entry, whatever the
  // words say.
  ScoreData b(Words("index: 9 = 2 +-(REL) 0.1"), true);
  EXPECT_TRUE(a == b);
}

TEST(KvGenUtils, IsNumberAcceptsPlainDecimalsOnly) {
  for (const char* yes :
       {"1", "-5.0", "1e-05", "2E-5", ".5", "5.", "+3", "0", "1e+300", "007"}) {
    EXPECT_TRUE(KvGenUtils::IsNumber(yes)) << yes;
  }
  // Hex, inf, nan and surrounding blanks are refused although strtod would take them; a range with
  // such a bound is compared as text.
  for (const char* no : {"", "-", ".", "+.", "e5", "1e", "1e+", "0x10", "inf",
                         "nan", "1.5x", " 1", "1 ", "1..2", "--1", "1e5.0"}) {
    EXPECT_FALSE(KvGenUtils::IsNumber(no)) << no;
  }
}

TEST(KvGenUtils, GetValueIsExactAndIgnoresTheLocale) {
  EXPECT_EQ(KvGenUtils::GetValue("1e-05"), 1e-05);
  EXPECT_EQ(KvGenUtils::GetValue("+2.5"), 2.5);
  EXPECT_EQ(KvGenUtils::GetValue("-0.1"), -0.1);
  // The double just above 0.3, so a conversion off by the last bit fails.
  EXPECT_EQ(KvGenUtils::GetValue("0.30000000000000004"), 0.30000000000000004);
  // Text that is no number also gives 0, so only IsNumber can tell it from a real zero.
  EXPECT_EQ(KvGenUtils::GetValue("abc"), 0.);
}

}  // namespace
