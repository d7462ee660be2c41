// Numbers as text: the shortest decimal that reads back as the same
// double, in the C locale's spelling whatever the process locale, and nan,
// inf and -inf for the values that are not finite.
#ifndef NumberText_hh
#define NumberText_hh

#include <cstddef>
#include <string>

namespace NumberText {

std::string Of(double value);
// The same appended to a text, as a table row is made.
void Append(double value, std::string& to);
// The text of a finite value written at to, which has room for
// kFiniteRoom characters; returns the end of what it wrote.
constexpr std::size_t kFiniteRoom = 32;
char* WriteFinite(double value, char* to);
// A whole number in decimal, appended.
void AppendInteger(long long value, std::string& to);

}  // namespace NumberText

#endif
