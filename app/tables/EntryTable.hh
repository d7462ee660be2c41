// The merged results as a table, one row per entry in the report's order:
// the entry's detector, scorer and index, and its statistics as the report
// works them out, for the CSV and JSON outputs.
#ifndef EntryTable_hh
#define EntryTable_hh

#include <array>
#include <string>
#include <vector>

class FileData;

class EntryTable {
 public:
  static constexpr std::size_t kTexts = 3;
  static constexpr std::size_t kNumbers = 7;

  // Column names, texts first, then numbers; the SUM ALL entry's index is
  // "SUM ALL".
  static const std::array<const char*, kTexts> kTextColumns;
  static const std::array<const char*, kNumbers> kNumberColumns;

  struct Row {
    std::array<std::string, kTexts> texts;
    std::array<double, kNumbers> numbers;
  };

  explicit EntryTable(const FileData& file);

  const std::vector<Row>& Rows() const { return theRows; }

 private:
  std::vector<Row> theRows;
};

#endif
