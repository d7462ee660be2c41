// The checksum of a merge state's text as it is read piece by piece, never
// held whole: every byte before the text's last line is hashed as it comes,
// and the last line is kept, so that at the end it can be compared with the
// checksum line that the bytes before it should have (StateFormat).
#ifndef StateChecksum_hh
#define StateChecksum_hh

#include <cstddef>
#include <string>
#include <string_view>

#include "system/ContentHasher.hh"

class StateChecksum {
 public:
  // The next bytes of the text.
  void Update(std::string_view bytes);

  // Once the text has ended: empty when it is sealed, or why not.
  std::string Refusal() const;

 private:
  ContentHasher theHasher;  // of the bytes before theLast
  // The text after its last line feed that a byte follows: its last line,
  // with the line feed that ends it, if one does.
  std::string theLast;
  bool theLineBefore = false;  // a line comes before theLast
};

#endif
