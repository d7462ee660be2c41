// Runs the built scoremerge binary and captures what it did: exit status
// (or the signal that ended it), standard output and standard error.
#ifndef CommandRunner_hh
#define CommandRunner_hh

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// The exit status of a child that, run as nobody, cannot reach the binary
// (a build tree inside a private directory).
constexpr int kCannotReachBinary = 126;

struct CommandResult {
  int status = -1;  // the exit status, or -1 when a signal ended it
  int signal = 0;
  std::string out;
  std::string err;
  long maxResidentKb = 0;  // the child's peak resident memory
};

struct CommandSetup {
  std::string binary;            // the program run; empty for scoremerge
  std::string input;             // standard input
  std::string stdoutPath;        // instead of capturing standard output
  rlim_t fileSizeLimit = 0;      // 0 for none
  rlim_t openFilesLimit = 0;     // 0 for none
  rlim_t addressSpaceLimit = 0;  // bytes; 0 for none
  bool ignoreFileSizeSignal = false;
  bool dropRoot = false;        // run as nobody when started as root
  bool terminalStderr = false;  // standard error a terminal, not a file
  // The CPUs the command may run on, as taskset -c gives them; empty for
  // those of the test.
  std::vector<int> cpus;
  // Called with the running command's process id, before it is waited for.
  std::function<void(pid_t)> whileRunning;
};

class CommandRunner {
 public:
  static CommandResult Run(const std::vector<std::string>& arguments,
                           const CommandSetup& setup = {});
};

// A command line that must be refused before anything is merged.
struct RefusedCommand {
  std::vector<std::string> arguments;
  std::string input;  // standard input
  int status;
  std::string err;  // all of standard error
};

// Runs each command and expects its status, exactly its standard error and
// nothing on standard output.
void ExpectEachRefused(const std::vector<RefusedCommand>& commands);

// The text with every `from` in it replaced by `to`: a run's text written
// otherwise, or a test's directory put into the command line and the
// messages it expects.
std::string Replaced(std::string text, const std::string& from,
                     const std::string& to);

#endif
