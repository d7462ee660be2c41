/*
 * Formats the table as text and passes it to the stream. The calling thread writes the header
 * first; table.Write then has AppendRow build the rows, with a pool perhaps several pieces at
 * once, while finished pieces reach the stream singly and in order. One flag decides the
 * convergence columns for header and rows alike, so their field counts agree.
 */
#include "tables/CsvTable.hh"

#include <string>
#include <string_view>

#include "system/NumberText.hh"
#include "tables/EntryTable.hh"

namespace {

void AppendText(std::string_view text, std::string& to) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    to += text;
    return;
  }
  to += '"';
  for (char c : text) {
    // A quote inside a quoted field is doubled: a"b becomes "a""b".
    if (c == '"') to += '"';
    to += c;
  }
  to += '"';
}

// The convergence columns of a row: empty where its checkpoints are
// unknown.
void AppendConvergence(const EntryTable::Row& row, std::string& to) {
  if (!row.verdict) {
    // Each field brings its own leading comma, so seven commas stand for the seven empty columns.
    to.append(EntryTable::kConvergenceColumns.size(), ',');
    return;
  }
  to += row.verdict->Passes() ? ",true," : ",false,";
  to += row.verdict->Failing();
  for (const double number : EntryTable::ConvergenceNumbers(*row.verdict)) {
    to += ',';
    NumberText::Append(number, to);
  }
}

void AppendRow(const EntryTable::Row& row, bool convergence, std::string& to) {
  const char* separator = "";
  for (const std::string_view text : row.texts) {
    to += separator;
    AppendText(text, to);
    separator = ",";
  }
  for (std::size_t i = 0; i < EntryTable::kNumbers; ++i) {
    to += ',';
    // The comma above is written even without a number, which keeps later columns in place;
    // AppendShown needs a number to be there.
    if (row.numbers[i]) row.AppendShown(i, to);
  }
  if (convergence) AppendConvergence(row, to);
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
  const bool convergence = table.HasConvergence();
  if (convergence) {
    for (const char* name : EntryTable::kConvergenceColumns) {
      header += ',';
      header += name;
    }
  }
  header += '\n';
  const auto write = [&out](const std::string& text) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  };
  write(header);
  // The text may already hold earlier rows of the same piece, so AppendRow must only append.
  table.Write(
      [convergence](std::size_t, const EntryTable::Row& row,
                    std::string& text) { AppendRow(row, convergence, text); },
      write, pool);
}
