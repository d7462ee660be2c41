#include "tables/CsvTable.hh"

#include <optional>
#include <string>

#include "tables/EntryTable.hh"

namespace {

void WriteText(const std::string& text, std::ostream& out) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    out << text;
    return;
  }
  out << '"';
  for (char c : text) {
    if (c == '"') out << '"';
    out << c;
  }
  out << '"';
}

}  // namespace

void CsvTable::Write(const EntryTable& table, std::ostream& out) {
  const char* separator = "";
  for (const char* name : EntryTable::kTextColumns) {
    out << separator << name;
    separator = ",";
  }
  for (const char* name : EntryTable::kNumberColumns) out << ',' << name;
  out << '\n';
  for (const EntryTable::Row& row : table.Rows()) {
    separator = "";
    for (const std::string& text : row.texts) {
      out << separator;
      WriteText(text, out);
      separator = ",";
    }
    for (std::size_t i = 0; i < EntryTable::kNumbers; ++i) {
      out << ',';
      if (row.numbers[i]) out << row.Shown(i);
    }
    out << '\n';
  }
}
