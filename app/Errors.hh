// The errors every stage of the command may raise, and the exit status the
// command ends with for each kind. They live at the base so that no stage
// has to include the commands to name a status.
//
// Exit statuses: 0 the report was written; 1 a usage or output problem (no
// inputs, a target exists or is an input, writing failed); 2 an input that
// cannot be read or is malformed; 3 an internal error. On every failure one
// line "scoremerge: ..." goes to standard error and nothing is written.
#ifndef Errors_hh
#define Errors_hh

#include <cstddef>
#include <stdexcept>
#include <string>

namespace ExitStatus {
constexpr int kSuccess = 0;
constexpr int kUsageOrOutputError = 1;
constexpr int kBadInput = 2;
constexpr int kInternalError = 3;
}  // namespace ExitStatus

// A command line that names no work to do or contradicts itself.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message)
      : std::runtime_error(message) {}
};

// The report cannot be written where the user asked: the target is refused
// (it exists, or it is one of the inputs) or writing it failed. The target
// is then left as it was.
class OutputError : public std::runtime_error {
 public:
  OutputError(const std::string& target, const std::string& message)
      : std::runtime_error(target + ": " + message) {}
};

// Every input file was skipped as bad (--skip-bad): there is no run left to
// report on, which is a failure like a bad input, not an empty report.
class NoUsableInput : public std::runtime_error {
 public:
  explicit NoUsableInput(std::size_t files)
      : std::runtime_error((files == 1 ? std::string("the input file is bad")
                                       : "all " + std::to_string(files) +
                                             " input files are bad") +
                           "; no report written") {}
};

#endif
