// Two arbitrary index texts through the entry match and KvGenUtils. The
// input is the first text, a newline, then the second.
//
// What must hold: identical texts match; != is the negation of ==; the
// match is the range rule worked out here on its own (the first dash past
// position 0 not after an exponent letter splits the bounds, all four
// bounds are numbers, both pairs equal in value); and KvGenUtils agrees
// with strtod under the C locale on which texts are plain decimal numbers
// and on their values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "CReference.hh"
#include "KvGenUtils.hh"
#include "ScoreData.hh"

namespace {

std::size_t Separator(const std::string& index) {
  for (std::size_t pos = 1; pos < index.size(); ++pos) {
    if (index[pos] == '-' && index[pos - 1] != 'e' && index[pos - 1] != 'E') {
      return pos;
    }
  }
  return std::string::npos;
}

// KvGenUtils on one text, checked against the C library; the value of a
// number, 0 otherwise.
double CheckedValue(const std::string& text, const std::string& input) {
  const bool isNumber = KvGenUtils::IsNumber(text);
  if (isNumber != CReference::IsPlainDecimal(text)) {
    CReference::Fail("IsNumber disagrees with strtod on \"" + text + "\"",
                     input);
  }
  const double value = KvGenUtils::GetValue(text);
  std::size_t consumed = 0;
  const double expected = isNumber ? CReference::Strtod(text, &consumed) : 0.;
  if (!CReference::SameValue(value, expected)) {
    CReference::Fail("GetValue disagrees with strtod on \"" + text + "\"",
                     input);
  }
  return value;
}

bool RangesMatch(const std::string& a, const std::string& b,
                 const std::string& input) {
  const std::size_t sepA = Separator(a);
  const std::size_t sepB = Separator(b);
  if (sepA == std::string::npos || sepB == std::string::npos) return false;
  const std::string lowA = a.substr(0, sepA), highA = a.substr(sepA + 1);
  const std::string lowB = b.substr(0, sepB), highB = b.substr(sepB + 1);
  bool numbers = true;
  for (const std::string* bound : {&lowA, &lowB, &highA, &highB}) {
    CheckedValue(*bound, input);
    numbers = numbers && KvGenUtils::IsNumber(*bound);
  }
  if (!numbers) return false;
  return KvGenUtils::GetValue(lowA) == KvGenUtils::GetValue(lowB) &&
         KvGenUtils::GetValue(highA) == KvGenUtils::GetValue(highB);
}

ScoreData Entry(const std::string& index) {
  return ScoreData(
      std::vector<G4String>{"index:", index, "=", "1", "+-(REL)", "0.1"},
      false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string a = input.substr(0, newline);
  const std::string b =
      newline == std::string::npos ? a : input.substr(newline + 1);

  const ScoreData entryA = Entry(a);
  const ScoreData entryB = Entry(b);
  if (entryA.GetIndex() != a || entryB.GetIndex() != b) {
    CReference::Fail("the entry does not keep its index text", input);
  }
  if (!(entryA == entryA) || entryA != entryA) {
    CReference::Fail("an index does not match itself", input);
  }
  for (const auto& [x, y] :
       {std::pair(&entryA, &entryB), std::pair(&entryB, &entryA)}) {
    const bool same = *x == *y;
    if (same == (*x != *y)) CReference::Fail("!= is not the negation", input);
    const bool expected = x->GetIndex() == y->GetIndex() ||
                          RangesMatch(x->GetIndex(), y->GetIndex(), input);
    if (same != expected) {
      CReference::Fail(same ? "texts match against the range rule"
                            : "texts fail to match against the range rule",
                       input);
    }
  }
  CheckedValue(a, input);
  CheckedValue(b, input);
  return 0;
}
