// Text from outside (a file name, a word of a file) made safe for a message
// of one line: a line end or another control character in a file name
// would split the message or make the --check output ambiguous.
#ifndef ShownName_hh
#define ShownName_hh

#include <string>
#include <string_view>

// The text with every control byte (below 0x20, and 0x7f), every byte of
// alsoEscaped and the backslash written as \xHH, so that the shown text
// stands for exactly one original.
std::string EscapedText(std::string_view text,
                        std::string_view alsoEscaped = "");

// A file name as messages show it: as it is, unless it holds a byte that
// EscapedText escapes.
std::string ShownName(std::string_view name);

#endif
