/*
 * Matches the parser's text against three known patterns and rebuilds it from the captured pieces.
 * Each pattern must match the whole text, so a message with anything before or after it comes back
 * unchanged.
 */
#include "command/UsageMessage.hh"

#include <regex>
#include <sstream>
#include <vector>

#include "system/ShownName.hh"

namespace {

// The words of a list, each quoted, in the order given. The parser joins
// them last first.
std::string QuotedWords(const std::string& joined) {
  std::istringstream words(joined);
  std::vector<std::string> given;
  // Inserting at the front undoes the parser's order: "--b --a" becomes '--a', '--b'.
  for (std::string word; words >> word;) given.insert(given.begin(), word);
  std::string quoted;
  for (const std::string& word : given) {
    quoted += (quoted.empty() ? "'" : ", '") + EscapedText(word, "'") + "'";
  }
  return quoted;
}

}  // namespace

std::string UsageMessage::Of(const std::string& parserText) {
  // Static, so the patterns are compiled once, on the first call.
  static const std::regex atMostOne(
      "(.+): At Most 1 required but received "
      "([0-9]+)");
  static const std::regex missing("(.+): [0-9]+ required (.+) missing");
  static const std::regex extra(
      "The following arguments? (was|were) not expected: (.+)");
  std::smatch match;
  if (std::regex_match(parserText, match, atMostOne)) {
    return match.str(1) + ": given " + match.str(2) + " times; give it once";
  }
  // "--out: 1 required TEXT missing" becomes "--out: expected TEXT after it".
  if (std::regex_match(parserText, match, missing)) {
    return match.str(1) + ": expected " + match.str(2) + " after it";
  }
  if (std::regex_match(parserText, match, extra)) {
    // The parser's own verb, "was" or "were", tells whether one option or several follow.
    const bool one = match.str(1) == "was";
    return (one ? "unknown option " : "unknown options ") +
           QuotedWords(match.str(2));
  }
  return parserText;
}
