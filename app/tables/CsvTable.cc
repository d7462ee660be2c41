#include "tables/CsvTable.hh"

#include <string>
#include <string_view>

#include "tables/EntryTable.hh"

namespace {

void AppendText(std::string_view text, std::string& to) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    to += text;
    return;
  }
  to += '"';
  for (char c : text) {
    if (c == '"') to += '"';
    to += c;
  }
  to += '"';
}

void AppendRow(const EntryTable::Row& row, std::string& to) {
  const char* separator = "";
  for (const std::string_view text : row.texts) {
    to += separator;
    AppendText(text, to);
    separator = ",";
  }
  for (std::size_t i = 0; i < EntryTable::kNumbers; ++i) {
    to += ',';
    if (row.numbers[i]) row.AppendShown(i, to);
  }
  to += '\n';
}

}  // namespace

void CsvTable::Write(const EntryTable& table, std::ostream& out,
                     WorkerPool* pool) {
  std::string header;
  const char* separator = "";
  for (const char* name : EntryTable::kTextColumns) {
    header += separator;
    header += name;
    separator = ",";
  }
  for (const char* name : EntryTable::kNumberColumns) {
    header += ',';
    header += name;
  }
  header += '\n';
  const auto write = [&out](const std::string& text) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  };
  write(header);
  table.Write([](std::size_t, const EntryTable::Row& row,
                 std::string& text) { AppendRow(row, text); },
              write, pool);
}
