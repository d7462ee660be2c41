// A merge state file: one merge's result written so that it can be merged
// further, exactly as though its runs were read again. Text, one record a
// line, the fields of a line separated by one blank (StateField):
//
//   scoremerge-state 1                    the tag and the format's version
//   long-double DIGITS MAX_EXPONENT       the extended format the sums are in
//   events N                              events over all merged runs
//   runs R                                then R lines:
//   run HASH EMPTY EVENTS FILE            a merged run, in merge order (EMPTY
//                                         1 if every value in it was 0)
//   event-totals T                        then T lines:
//   total NAME EVENTS                     events booked per scorer name
//   scorers S                             then S blocks in merge order:
//   scorer DETECTOR NAME EVENTS ENTRIES FILES LINES   then LINES lines:
//   entry INDEX SUMALL FILES EVENTS DIVIDE INVERSE TOTAL SUM SQUARES ERROR
//         RUNS ERRORS
//   checksum HASH                         of every byte before this line
//
// Hashes, of a run's content and the checksum, are XXH3-128 in 32 hex
// digits (ContentHash).
//
// An entry line holds the sums the merge keeps for the entry: its run
// count, the events of its first run, the two inverse-variance sums, the
// total, the value sum, the squares sum and the error of its first run;
// then the entry's extras (EntryExtras): the runs that had it (-1 when
// unknown) and the sum for its propagated error.
#ifndef StateFormat_hh
#define StateFormat_hh

#include <limits>

namespace StateFormat {

constexpr int kVersion = 1;
// Sums in another extended format would round differently from here on.
constexpr int kLongDoubleDigits = std::numeric_limits<long double>::digits;
constexpr int kLongDoubleMaxExponent =
    std::numeric_limits<long double>::max_exponent;

}  // namespace StateFormat

#endif
