// Numbers of the tables as text: the shortest decimal that reads back as
// the same double, in the C locale's spelling whatever the process locale,
// and nan, inf and -inf for the values that are not finite.
#ifndef NumberText_hh
#define NumberText_hh

#include <string>

namespace NumberText {

std::string Of(double value);

}  // namespace NumberText

#endif
