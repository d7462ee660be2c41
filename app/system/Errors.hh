// The errors every stage of the command may raise, and the exit status the
// command ends with for each kind. They live at the base so that no stage
// has to include the commands to name a status.
//
// Exit statuses: 0 the report was written; 1 a mistake in the command (no
// inputs, a refused option value, a file given twice, a list that cannot be
// read) or an output problem (a target exists or is an input, writing
// failed); 2 a run's file that cannot be read or is malformed; 3 an internal
// error or a failure of the machine (memory, descriptors, threads). On every
// failure one line "scoremerge: ..." goes to standard error and nothing is
// written. doc/command.md and the manual page hold the same table.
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

// The machine failed the command while it worked on a file: it ran out of
// memory, descriptors or threads, or the device failed. Not the file's
// fault, so never skipped as a bad input; the same file may read well on a
// machine with room.
class ResourceError : public std::runtime_error {
 public:
  ResourceError(const std::string& file, const std::string& message)
      : std::runtime_error(file + ": " + message) {}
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

// More input files are bad than --max-skipped allows to skip: the merge
// stops at the first one too many.
class TooManySkipped : public std::runtime_error {
 public:
  TooManySkipped(std::size_t skipped, std::size_t files,
                 const std::string& limit)
      : std::runtime_error(std::to_string(skipped) + " of " +
                           std::to_string(files) +
                           " input files are bad, more than --max-skipped " +
                           limit + " allows; no report written") {}
};

// Runs that do not fit together (other scorers, other binning) under
// --strict: each problem has been written as an error line before.
class InconsistentRuns : public std::runtime_error {
 public:
  InconsistentRuns()
      : std::runtime_error(
            "--strict: the runs do not fit together; nothing written") {}
};

#endif
