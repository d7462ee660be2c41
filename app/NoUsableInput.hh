// Every input file was skipped as bad (--skip-bad): there is no run left to
// report on, which is a failure like a bad input, not an empty report.
#ifndef NoUsableInput_hh
#define NoUsableInput_hh

#include <cstddef>
#include <stdexcept>
#include <string>

class NoUsableInput : public std::runtime_error {
 public:
  explicit NoUsableInput(std::size_t files)
      : std::runtime_error((files == 1 ? std::string("the input file is bad")
                                       : "all " + std::to_string(files) +
                                             " input files are bad") +
                           "; no report written") {}
};

#endif
