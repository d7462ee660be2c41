#include "tables/CsvTable.hh"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "system/WorkerPool.hh"
#include "tables/EntryTable.hh"

namespace {

void AppendText(const std::string& text, std::string& to) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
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
  for (const std::string& text : row.texts) {
    to += separator;
    AppendText(text, to);
    separator = ",";
  }
  for (std::size_t i = 0; i < EntryTable::kNumbers; ++i) {
    to += ',';
    if (row.numbers[i]) to += row.Shown(i);
  }
  to += '\n';
}

}  // namespace

void CsvTable::Write(const EntryTable& table, std::ostream& out,
                     WorkerPool* pool) {
  const char* separator = "";
  for (const char* name : EntryTable::kTextColumns) {
    out << separator << name;
    separator = ",";
  }
  for (const char* name : EntryTable::kNumberColumns) out << ',' << name;
  out << '\n';
  const std::vector<EntryTable::Row>& rows = table.Rows();
  const std::size_t pieces = (rows.size() + kRowsAtOnce - 1) / kRowsAtOnce;
  const auto make = [&rows](std::size_t p, std::string& text) {
    const std::size_t end = std::min(rows.size(), (p + 1) * kRowsAtOnce);
    for (std::size_t r = p * kRowsAtOnce; r < end; ++r)
      AppendRow(rows[r], text);
  };
  const auto write = [&out](const std::string& text) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  };
  if (pool != nullptr) return pool->InOrder(pieces, make, write);
  std::string text;
  for (std::size_t p = 0; p < pieces; ++p) {
    text.clear();
    make(p, text);
    write(text);
  }
}
