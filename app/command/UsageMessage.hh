// A mistake on the command line told in the command's own words, rather
// than in those of the option parser.
#ifndef UsageMessage_hh
#define UsageMessage_hh

#include <string>

class UsageMessage {
 public:
  // The message for the parser's text of a mistake: an unknown option, an
  // option given too often or without its value. A text it does not know
  // is returned as it is.
  static std::string Of(const std::string& parserText);
};

#endif
