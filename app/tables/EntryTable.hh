// The merged results as a table, one row per entry in the report's order
// (the first run's entries, then what later runs added; range bins spelled
// as the run that brought them wrote them): the entry's detector, scorer
// and index, the bin as numbers, its statistics as the report works them
// out, their absolute errors, the error of the mean propagated from the
// runs' own errors, and how many runs had the entry. Every relative error
// is |error / value|, also where the report's has a sign or is 0 for a
// value of 0.
//
// Nothing is sorted: the bin's numbers are there so that a reader can sort
// and plot without parsing index texts.
//
// When asked (Converge), each row also carries the convergence checks'
// verdict on its entry, judged once for every writer (ConvergenceVerdicts),
// for the writers to append after the columns above, which stay as they
// are.
#ifndef EntryTable_hh
#define EntryTable_hh

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/ConvergenceCheck.hh"
#include "checks/ConvergenceVerdicts.hh"
#include "merge/EntryExtras.hh"

class FileData;
class EventTotal;
class MergedCheckpoints;
class MergedExtras;
class ScorerCheckpoints;
class ScorerData;
class WorkerPool;

class EntryTable {
 public:
  static constexpr std::size_t kTexts = 3;
  static constexpr std::size_t kNumbers = 15;
  // The rows made and written as one piece.
  static constexpr std::size_t kRowsAtOnce = 1024;

  // Column names, texts first, then numbers; the SUM ALL entry's index is
  // "SUM ALL".
  static const std::array<const char*, kTexts> kTextColumns;
  static const std::array<const char*, kNumbers> kNumberColumns;
  // The convergence columns after them: whether the entry passes, the
  // checks it fails, then numbers (ConvergenceNumbers).
  static constexpr std::size_t kConvergenceNumbers = 5;
  static const std::array<const char*, 2 + kConvergenceNumbers>
      kConvergenceColumns;
  static std::array<double, kConvergenceNumbers> ConvergenceNumbers(
      const ConvergenceCheck::Verdict& verdict);

  struct Row {
    // Views of the merged file's texts.
    std::array<std::string_view, kTexts> texts;
    // Empty where the entry has no such number: the bounds of an index
    // that is no lo-hi range of numbers, the number of one that is no
    // number, and the propagated error and the runs with the entry where
    // a result merged elsewhere went in without them.
    std::array<std::optional<double>, kNumbers> numbers;
    // The events column exactly, where it is known: as a double it is
    // rounded above 2^53, and then disagrees with the report's events line.
    std::optional<long long> exactEvents;
    // With the convergence checks: the entry's checkpoints and position
    // there, and the verdict (a view of the verdicts given to Converge);
    // none where its scorer's are unknown.
    const ScorerCheckpoints* checkpoints = nullptr;
    std::size_t position = 0;
    // The number of its scorer in the table (CheckpointsOf).
    std::size_t scorer = 0;
    const ConvergenceCheck::Verdict* verdict = nullptr;

    // Appends a number of the row as the tables write it: the shortest
    // text that reads back as the double, the exact count for the events
    // column. For a column that has a number.
    void AppendShown(std::size_t column, std::string& to) const;
  };

  static constexpr std::size_t kEventsColumn = kNumbers - 1;

  // The file is the merged result, extras its entries' extras; both are
  // read as the rows are made, and must outlive the table. With events,
  // the events column is exact where events knows it.
  EntryTable(const FileData& file, const MergedExtras& extras,
             const EventTotal* events = nullptr);

  std::size_t Size() const { return theSize; }

  // Rows carry the verdicts given, judged on the checkpoints given; both
  // must outlive the table.
  void Converge(const ConvergenceVerdicts& verdicts,
                const MergedCheckpoints& checkpoints);
  bool HasConvergence() const { return theConvergence; }
  // The scorers, in the order of their rows, and the checkpoints their
  // rows carry: what a writer may work out once a scorer.
  std::size_t Scorers() const { return theScorers.size(); }
  const ScorerCheckpoints* CheckpointsOf(std::size_t scorer) const {
    return theScorers[scorer].checkpoints;
  }

  // Appends the text of one row, the number of the row given.
  using RowText = std::function<void(std::size_t, const Row&, std::string&)>;
  using Writer = std::function<void(const std::string&)>;
  // Makes the rows in order, in pieces of kRowsAtOnce, the text of each
  // piece by rowText, and hands the pieces to write in order. With a pool,
  // the pieces are made on its threads (WorkerPool::InOrder); the bytes are
  // the same.
  void Write(const RowText& rowText, const Writer& write,
             WorkerPool* pool) const;

 private:
  // What the rows of one scorer share, looked up once.
  struct Scorer {
    const ScorerData* scorer;
    std::size_t firstRow;
    const std::vector<EntryExtras>* extras;  // null: unknown
    const ScorerCheckpoints* checkpoints;    // null: unknown or not asked
    const ConvergenceVerdicts::Verdicts* verdicts;  // on its entries
    std::optional<long long> exactEvents;
    int runs;
    double events;
  };

  void Fill(const Scorer& scorer, std::size_t position, Row& row) const;
  // The rows from first to end in order, each by rowText.
  void Make(std::size_t first, std::size_t end, const RowText& rowText,
            std::string& text) const;

  std::vector<Scorer> theScorers;
  std::size_t theSize = 0;
  bool theConvergence = false;
};

#endif
