// Score files for the tests of the command and its reader.
#ifndef SampleRun_hh
#define SampleRun_hh

#include <string>

// A run of one scorer block, dose of detector phantom, around the lines in
// between its header and its end.
inline std::string RunText(const std::string& events, const std::string& count,
                           const std::string& entries) {
  return "  Number of events processed : " + events +
         "\n MultiFunctionalDet: phantom\n PrimitiveScorer: dose\n"
         " Number of entries= " +
         count + "\n" + entries;
}

// A small good run: one block over 1000 events, index 3 and its SUM ALL
// line.
inline const std::string kSampleRun =
    "  Number of events processed : 1000\n MultiFunctionalDet: phantom\n"
    " PrimitiveScorer: dose\n Number of entries= 1\n"
    " index: 3 = 2 +-(REL) 0.125\n SUM ALL = 2 +- 0.25\n";

// The sample run over another number of events: a run of the same
// simulation that is no copy of the sample.
inline std::string SampleRunOf(int events) {
  return "  Number of events processed : " + std::to_string(events) +
         kSampleRun.substr(kSampleRun.find('\n'));
}

// A run of one scorer block whose values no other run can match by chance
// (six entries of six digits, a few percent errors): a copy of it is an
// error.
inline std::string DistinctRunOf(int events) {
  return RunText(std::to_string(events), "6",
                 " index: 0 = 1.23457 +-(REL) 0.0312\n"
                 " index: 1 = 2.34561 +-(REL) 0.0273\n"
                 " index: 2 = 3.45612 +-(REL) 0.0251\n"
                 " index: 3 = 4.56123 +-(REL) 0.0234\n"
                 " index: 4 = 5.61234 +-(REL) 0.0221\n"
                 " index: 5 = 6.12345 +-(REL) 0.0215\n"
                 " SUM ALL = 23.3333 +- 0.317\n");
}

#endif
