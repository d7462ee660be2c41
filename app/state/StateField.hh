// The fields of a merge state's lines: texts and numbers written so that
// reading them back gives exactly what was written, bit for bit.
//
// A text is one blank-free word: bytes up to the blank, DEL and '%' are
// written as %HH, and the empty text as a lone "%". A number is written in
// hexadecimal floating point (0x1.8p+3), which holds every finite value of
// a long double exactly, or as inf, -inf; a NaN keeps its sign and payload
// as nan:SIGN-AND-EXPONENT:SIGNIFICAND, both in hex, since the sign of a
// NaN shows in the report (nan or -nan) and the payload decides which of
// two NaNs an addition passes on.
#ifndef StateField_hh
#define StateField_hh

#include <cstdint>
#include <string>
#include <string_view>

namespace StateField {

void AppendText(std::string& out, std::string_view text);
// False when the word is not a text written by AppendText.
bool ReadText(std::string_view word, std::string& text);

void AppendNumber(std::string& out, long double value);
// False when the word is not a whole number written by AppendNumber.
bool ReadNumber(std::string_view word, long double& value);

void AppendInteger(std::string& out, std::int64_t value);
bool ReadInteger(std::string_view word, std::int64_t& value);

}  // namespace StateField

#endif
