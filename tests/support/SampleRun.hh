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

#endif
