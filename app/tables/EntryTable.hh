// The merged results as a table, one row per entry in the report's order
// (the first run's entries, then what later runs added; range bins spelled
// as the run that brought them wrote them): the entry's detector, scorer
// and index, the bin as numbers, its statistics as the report works them
// out, their absolute errors, the error of the mean propagated from the
// runs' own errors, and how many runs had the entry.
//
// Nothing is sorted: the bin's numbers are there so that a reader can sort
// and plot without parsing index texts.
#ifndef EntryTable_hh
#define EntryTable_hh

#include <array>
#include <optional>
#include <string>
#include <vector>

class FileData;
class EventTotal;
class MergedExtras;

class EntryTable {
 public:
  static constexpr std::size_t kTexts = 3;
  static constexpr std::size_t kNumbers = 15;

  // Column names, texts first, then numbers; the SUM ALL entry's index is
  // "SUM ALL".
  static const std::array<const char*, kTexts> kTextColumns;
  static const std::array<const char*, kNumbers> kNumberColumns;

  struct Row {
    std::array<std::string, kTexts> texts;
    // Empty where the entry has no such number: the bounds of an index
    // that is no lo-hi range of numbers, the number of one that is no
    // number, and the propagated error and the runs with the entry where
    // a result merged elsewhere went in without them.
    std::array<std::optional<double>, kNumbers> numbers;
    // The events column exactly, where it is known: as a double it is
    // rounded above 2^53, and then disagrees with the report's events line.
    std::optional<long long> exactEvents;

    // A number of the row as the tables write it: the shortest text that
    // reads back as the double, the exact count for the events column.
    // For a column that has a number.
    std::string Shown(std::size_t column) const;
  };

  static constexpr std::size_t kEventsColumn = kNumbers - 1;

  // The file is the merged result, extras its entries' extras.
  // With events, the events column is exact where events knows it.
  EntryTable(const FileData& file, const MergedExtras& extras,
             const EventTotal* events = nullptr);

  const std::vector<Row>& Rows() const { return theRows; }

 private:
  std::vector<Row> theRows;
};

#endif
