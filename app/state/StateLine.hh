// The writer's walk of a merge state's records (StateFormat): each record
// appended to a text as its line, each field after one blank as StateField
// writes it. The bounds of a field are the reader's; what is written is
// what the merge holds.
#ifndef StateLine_hh
#define StateLine_hh

#include <cstdint>
#include <string>
#include <string_view>

#include "state/StateField.hh"
#include "system/ContentHash.hh"

class StateLine {
 public:
  explicit StateLine(std::string& text) : theText(text) {}

  void Keyword(std::string_view keyword) { theText += keyword; }
  template <typename Whole>
  void Integer(const Whole& value, std::int64_t, std::int64_t) {
    theText += ' ';
    StateField::AppendInteger(theText, static_cast<std::int64_t>(value));
  }
  void Flag(bool value) { Integer(value ? 1 : 0, 0, 1); }
  void Number(long double value) {
    theText += ' ';
    StateField::AppendNumber(theText, value);
  }
  void Text(std::string_view value) {
    theText += ' ';
    StateField::AppendText(theText, value);
  }
  void Hash(const ContentHash& value) { Text(value.Hex()); }
  void End() { theText += '\n'; }

 private:
  std::string& theText;
};

#endif
