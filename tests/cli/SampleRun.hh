// A small good run's score file for the end-to-end tests: one block, dose
// of detector phantom, over 1000 events, index 3 and its SUM ALL line.
#ifndef SampleRun_hh
#define SampleRun_hh

#include <string>

inline const std::string kSampleRun =
    "  Number of events processed : 1000\n MultiFunctionalDet: phantom\n"
    " PrimitiveScorer: dose\n Number of entries= 1\n"
    " index: 3 = 2 +-(REL) 0.125\n SUM ALL = 2 +- 0.25\n";

#endif
