// Our number reading against strtod in the C locale, on arbitrary bytes:
// the same value (NaN for NaN, the sign of zero kept) and the same end.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "CReference.hh"
#include "ScoreNumber.hh"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // Words never hold a NUL, and a C caller's text ends at one: compare on
  // the part before it, read both as a range and as a word.
  const std::string text = input.substr(0, input.find('\0'));
  // An exact-size copy with no terminator, so that the sanitizer catches
  // a read past the end of the range.
  const std::unique_ptr<char[]> exact(new char[text.size()]);
  std::memcpy(exact.get(), text.data(), text.size());
  const char* first = exact.get();
  const char* last = first + text.size();

  std::size_t consumed = 0;
  const double expected = CReference::Strtod(text, &consumed);
  // The process never leaves the C locale here, so plain strtod must agree
  // with the locale object too.
  char* stop = nullptr;
  const double plain = std::strtod(text.c_str(), &stop);
  if (!CReference::SameValue(plain, expected) ||
      static_cast<std::size_t>(stop - text.c_str()) != consumed) {
    CReference::Fail("strtod and strtod_l disagree", text);
  }

  const char* end = nullptr;
  const double got = ScoreNumber::Read(first, last, &end);
  if (!CReference::SameValue(got, expected)) {
    CReference::Fail("value differs from strtod", text);
  }
  if (static_cast<std::size_t>(end - first) != consumed) {
    CReference::Fail("end differs from strtod", text);
  }
  if (!CReference::SameValue(ScoreNumber::Read(G4String(text)), expected)) {
    CReference::Fail("word value differs from strtod", text);
  }

  // A range that stops short of the text reads as that prefix would.
  const std::size_t cut = text.size() / 2;
  std::size_t prefixConsumed = 0;
  const double prefixExpected =
      CReference::Strtod(text.substr(0, cut), &prefixConsumed);
  const double prefixGot = ScoreNumber::Read(first, first + cut, &end);
  if (!CReference::SameValue(prefixGot, prefixExpected) ||
      static_cast<std::size_t>(end - first) != prefixConsumed) {
    CReference::Fail("reading a range ran past its end", text);
  }
  return 0;
}
