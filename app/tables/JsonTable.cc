#include "tables/JsonTable.hh"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ledger/Provenance.hh"
#include "merge/MergedRuns.hh"
#include "system/NumberText.hh"
#include "system/Utf8Length.hh"
#include "tables/EntryTable.hh"

namespace {

// Appends text as a JSON string. Runs of characters that need no escape
// are appended whole: a table has millions of strings.
void AppendString(std::string_view text, std::string& to) {
  static const char kHex[] = "0123456789abcdef";
  to += '"';
  std::size_t plain = 0;  // start of the run not yet appended
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      if (const std::size_t length = Utf8Length(text, i); length > 0) {
        i += length;
        continue;
      }
    }
    to.append(text.data() + plain, i - plain);
    if (c == '"' || c == '\\') {
      to += '\\';
      to += text[i];
    } else if (c < 0x20) {
      to += "\\u00";
      to += kHex[c >> 4];
      to += kHex[c & 0xF];
    } else {
      to += "\\ufffd";
    }
    plain = ++i;
  }
  to.append(text.data() + plain, text.size() - plain);
  to += '"';
}

void WriteString(const std::string& text, std::ostream& out) {
  std::string quoted;
  AppendString(text, quoted);
  out << quoted;
}

// A number a row lacks is null; one that is not finite is null too, and is
// named in the row's "nonfinite" object.
bool IsNonfinite(const std::optional<double>& number) {
  return number && !std::isfinite(*number);
}

// What comes before each column's value in a row, its key escaped: the
// same for every row, so made once.
using Keys = std::array<std::string, EntryTable::kTexts + EntryTable::kNumbers>;

const Keys& RowKeys() {
  static const Keys keys = [] {
    Keys made;
    for (std::size_t i = 0; i < made.size(); ++i) {
      made[i] = i == 0 ? "{" : ", ";
      AppendString(i < EntryTable::kTexts
                       ? EntryTable::kTextColumns[i]
                       : EntryTable::kNumberColumns[i - EntryTable::kTexts],
                   made[i]);
      made[i] += ": ";
    }
    return made;
  }();
  return keys;
}

// A number, null where it is not finite.
void AppendFinite(double number, std::string& text) {
  if (std::isfinite(number)) {
    NumberText::Append(number, text);
  } else {
    text += "null";
  }
}

// The numbers of a history as an array, made in one piece: a table has
// two of them an entry.
void AppendArray(const double* numbers, std::size_t count, std::string& text) {
  char array[ScorerCheckpoints::kGroups * (NumberText::kFiniteRoom + 2) + 2];
  char* end = array;
  *end++ = '[';
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) {
      *end++ = ',';
      *end++ = ' ';
    }
    if (std::isfinite(numbers[i])) {
      end = NumberText::WriteFinite(numbers[i], end);
    } else {
      end = std::copy_n("null", 4, end);
    }
  }
  *end++ = ']';
  text.append(array, end);
}

// The "events" of the histories of the rows of each scorer of the table,
// which are those of its checkpoints, whatever the entry: made once a
// scorer, empty where its rows have no history.
std::vector<std::string> HistoryEvents(const EntryTable& table) {
  std::vector<std::string> events(table.Scorers());
  for (std::size_t s = 0; s < events.size(); ++s) {
    const ScorerCheckpoints* checkpoints = table.CheckpointsOf(s);
    if (checkpoints == nullptr) continue;
    const ConvergenceCheck::History history =
        ConvergenceCheck::HistoryOf(*checkpoints, 0);
    AppendArray(history.events.data(), history.size, events[s]);
  }
  return events;
}

// The row's "convergence" object: null where its checkpoints are unknown;
// its numbers that are not finite null and named in its own "nonfinite";
// its history the cumulative events, mean and relative error at each
// checkpoint, a value there that is not finite null.
void AppendConvergence(const EntryTable::Row& row,
                       const std::vector<std::string>& historyEvents,
                       std::string& text) {
  text += ", \"convergence\": ";
  if (!row.verdict) {
    text += "null";
    return;
  }
  const auto& names = EntryTable::kConvergenceColumns;
  text += '{';
  AppendString(names[0], text);
  text += row.verdict->Passes() ? ": true, " : ": false, ";
  AppendString(names[1], text);
  text += ": ";
  AppendString(row.verdict->Failing(), text);
  const auto numbers = EntryTable::ConvergenceNumbers(*row.verdict);
  std::string nonfinite;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    text += ", ";
    AppendString(names[2 + i], text);
    text += ": ";
    AppendFinite(numbers[i], text);
    if (std::isfinite(numbers[i])) continue;
    if (!nonfinite.empty()) nonfinite += ", ";
    AppendString(names[2 + i], nonfinite);
    nonfinite += ": ";
    AppendString(NumberText::Of(numbers[i]), nonfinite);
  }
  if (!nonfinite.empty()) text += ", \"nonfinite\": {" + nonfinite + '}';
  const ConvergenceCheck::History history =
      ConvergenceCheck::HistoryOf(*row.checkpoints, row.position);
  text += ", \"history\": {\"events\": ";
  text += historyEvents[row.scorer];
  text += ", \"mean\": ";
  AppendArray(history.mean.data(), history.size, text);
  text += ", \"relative_error\": ";
  AppendArray(history.relativeError.data(), history.size, text);
  text += "}}";
}

// The row; with convergence, the events of each scorer's histories
// (HistoryEvents), its convergence object too.
void AppendRow(const EntryTable::Row& row,
               const std::vector<std::string>* convergence, std::string& text) {
  const Keys& keys = RowKeys();
  for (std::size_t i = 0; i < EntryTable::kTexts; ++i) {
    text += keys[i];
    AppendString(row.texts[i], text);
  }
  bool finite = true;
  for (std::size_t i = 0; i < EntryTable::kNumbers; ++i) {
    text += keys[EntryTable::kTexts + i];
    const std::optional<double>& number = row.numbers[i];
    finite = finite && !IsNonfinite(number);
    if (number && std::isfinite(*number)) {
      row.AppendShown(i, text);
    } else {
      text += "null";
    }
  }
  if (!finite) {
    text += ", \"nonfinite\": {";
    const char* separator = "";
    for (std::size_t i = 0; i < EntryTable::kNumbers; ++i) {
      if (!IsNonfinite(row.numbers[i])) continue;
      text += separator;
      AppendString(EntryTable::kNumberColumns[i], text);
      text += ": ";
      AppendString(NumberText::Of(*row.numbers[i]), text);
      separator = ", ";
    }
    text += '}';
  }
  if (convergence != nullptr) AppendConvergence(row, *convergence, text);
  text += '}';
}

void WriteProvenance(const std::vector<MergedRuns::Run>& inputs,
                     const Provenance& provenance, std::ostream& out) {
  out << "\"tool\": \"scoremerge\", \"version\": ";
  WriteString(Provenance::Version(), out);
  out << ",\n\"inputs\": [";
  const char* separator = "\n";
  for (const MergedRuns::Run& input : inputs) {
    out << separator << "{\"file\": ";
    WriteString(input.file, out);
    out << ", \"events\": " << input.events << ", \"content_hash\": ";
    WriteString(input.hash.Hex(), out);
    out << '}';
    separator = ",\n";
  }
  out << (inputs.empty() ? "]" : "\n]") << ",\n\"skipped\": [";
  separator = "\n";
  for (const Provenance::Skipped& skipped : provenance.SkippedFiles()) {
    out << separator << "{\"file\": ";
    WriteString(skipped.file, out);
    out << ", \"line\": ";
    if (skipped.line > 0) {
      out << skipped.line;
    } else {
      out << "null";
    }
    out << ", \"reason\": ";
    WriteString(skipped.reason, out);
    out << '}';
    separator = ",\n";
  }
  out << (provenance.SkippedFiles().empty() ? "]" : "\n]");
}

}  // namespace

void JsonTable::Write(const EntryTable& table,
                      const std::vector<MergedRuns::Run>& inputs,
                      const Provenance& provenance, std::ostream& out,
                      WorkerPool* pool) {
  out << '{';
  WriteProvenance(inputs, provenance, out);
  out << ",\n\"entries\": [";
  // Each row after its separator.
  const std::vector<std::string> historyEvents =
      table.HasConvergence() ? HistoryEvents(table)
                             : std::vector<std::string>();
  const std::vector<std::string>* convergence =
      table.HasConvergence() ? &historyEvents : nullptr;
  table.Write(
      [convergence](std::size_t r, const EntryTable::Row& row,
                    std::string& text) {
        text += r == 0 ? "\n" : ",\n";
        AppendRow(row, convergence, text);
      },
      [&out](const std::string& text) {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
      },
      pool);
  out << (table.Size() == 0 ? "]}\n" : "\n]}\n");
}
