// Where a text is valid UTF-8, so that a message or a table can keep its
// characters and escape only the bytes that are none.
#ifndef Utf8Length_hh
#define Utf8Length_hh

#include <cstddef>
#include <string_view>

// The length of the valid UTF-8 sequence starting at text[i], or 0 when
// the byte there starts none (a stray byte, an overlong form, a surrogate,
// a sequence cut off by the text's end).
std::size_t Utf8Length(std::string_view text, std::size_t i);

#endif
