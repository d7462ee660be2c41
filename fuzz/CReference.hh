// What the C library says about a text under the C locale, whatever locale
// the process has set: the reference the fuzz targets hold our own number
// reading and KvGenUtils against.
#ifndef CReference_hh
#define CReference_hh

#include <cstddef>
#include <string>

class CReference {
 public:
  // strtod_l with a C locale object on the text up to its first NUL, as a
  // C caller would see it; consumed is the number of characters read.
  static double Strtod(const std::string& text, std::size_t* consumed);

  // A plain decimal number and nothing else: optional sign, digits with
  // an optional point, optional exponent. Told by strtod reading the whole
  // text while the text holds only the characters such a number can have,
  // which leaves out blanks, hex, inf and nan.
  static bool IsPlainDecimal(const std::string& text);

  // Same value: both NaN, or equal with the same sign (so 0 and -0 differ).
  static bool SameValue(double a, double b);

  // Prints what disagreed, with the input escaped, and aborts, which the
  // fuzzer records as a crash with the input that caused it.
  [[noreturn]] static void Fail(const std::string& what,
                                const std::string& input);
};

#endif
