#include "tables/JsonTable.hh"

#include <cmath>
#include <optional>
#include <string>

#include "merge/MergedRuns.hh"
#include "tables/EntryTable.hh"
#include "tables/NumberText.hh"
#include "tables/Provenance.hh"

namespace {

// The length of the valid UTF-8 sequence starting at text[i], or 0 when
// the byte there starts none.
std::size_t Utf8Length(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) {
    return static_cast<unsigned char>(text[k]);
  };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

void WriteString(const std::string& text, std::ostream& out) {
  static const char kHex[] = "0123456789abcdef";
  out << '"';
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out << '\\' << text[i++];
    } else if (c < 0x20) {
      out << "\\u00" << kHex[c >> 4] << kHex[c & 0xF];
      ++i;
    } else if (const std::size_t length = Utf8Length(text, i); length > 0) {
      out.write(text.data() + i, static_cast<std::streamsize>(length));
      i += length;
    } else {
      out << "\\ufffd";
      ++i;
    }
  }
  out << '"';
}

// A number a row lacks is null; one that is not finite is null too, and is
// named in the row's "nonfinite" object.
bool IsNonfinite(const std::optional<double>& number) {
  return number && !std::isfinite(*number);
}

void WriteRow(const EntryTable::Row& row, std::ostream& out) {
  out << '{';
  for (std::size_t i = 0; i < EntryTable::kTexts; ++i) {
    if (i > 0) out << ", ";
    WriteString(EntryTable::kTextColumns[i], out);
    out << ": ";
    WriteString(row.texts[i], out);
  }
  bool finite = true;
  for (std::size_t i = 0; i < EntryTable::kNumbers; ++i) {
    out << ", ";
    WriteString(EntryTable::kNumberColumns[i], out);
    const std::optional<double>& number = row.numbers[i];
    finite = finite && !IsNonfinite(number);
    out << ": " << (number && std::isfinite(*number) ? row.Shown(i) : "null");
  }
  if (!finite) {
    out << ", \"nonfinite\": {";
    const char* separator = "";
    for (std::size_t i = 0; i < EntryTable::kNumbers; ++i) {
      if (!IsNonfinite(row.numbers[i])) continue;
      out << separator;
      WriteString(EntryTable::kNumberColumns[i], out);
      out << ": ";
      WriteString(NumberText::Of(*row.numbers[i]), out);
      separator = ", ";
    }
    out << '}';
  }
  out << '}';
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
                      const Provenance& provenance, std::ostream& out) {
  out << '{';
  WriteProvenance(inputs, provenance, out);
  out << ",\n\"entries\": [";
  const char* separator = "\n";
  for (const EntryTable::Row& row : table.Rows()) {
    out << separator;
    WriteRow(row, out);
    separator = ",\n";
  }
  out << (table.Rows().empty() ? "]}\n" : "\n]}\n");
}
