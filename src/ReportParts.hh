// The merged report in parts, for the command, which writes a large report
// in pieces formatted on several threads: the events line, then for each
// scorer its three header lines and the lines of ranges of its entries.
// FileData::Print and ScorerData::Print write the same parts in order.
// Private to the library and the programs built with it.
//
// Each entry's event total is its owner's, looked up in
// ScorerData::theNEventsSum with the map's operator[] (which adds a name it
// lacks, as 0); once every owner's name is in the map, ranges can be
// written into streams of their own at once on different threads, each
// stream formatted as the report's (copyfmt), and joined in order: the
// bytes are those of Print.
#ifndef ReportParts_hh
#define ReportParts_hh

#include <cstddef>
#include <ostream>

#include "FileData.hh"
#include "ScorerData.hh"

class ReportParts {
 public:
  // The report's first line, with FileData::theNEventsSum.
  static void PrintEvents(std::ostream& out);
  // A scorer's three header lines.
  static void PrintHeader(const ScorerData& scorer, std::ostream& out);
  // The lines of the scorer's entries [begin, end).
  static void PrintEntries(const ScorerData& scorer, std::ostream& out,
                           std::size_t begin, std::size_t end);
};

#endif
