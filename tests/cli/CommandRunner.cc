/*
 * Runs the scoremerge binary in a child process and gives back how it ended and what it wrote. Run
 * writes the input to a file, opens the three streams and builds argv before the fork, so that the
 * child has nothing to allocate. The child goes through Exec, which applies the setup and never
 * returns, while the parent closes its copies, waits, and only then reads the captured streams.
 */
#include "CommandRunner.hh"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "TestDirectory.hh"

namespace {

constexpr uid_t kNobody = 65534;

// Runs in the child between fork and exec; only async-signal-safe calls.
[[noreturn]] void Exec(const std::vector<char*>& argv,
                       const CommandSetup& setup, int in, int out, int err) {
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  // An ignored signal stays ignored across execv, so a write past the limit then fails with an
  // error instead of ending the command.
  if (setup.ignoreFileSizeSignal) signal(SIGXFSZ, SIG_IGN);
  if (setup.fileSizeLimit != 0) {
    const rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (setup.dropRoot && geteuid() == 0) {
    // The groups go first: after setuid the process may no longer change them.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
        setuid(kNobody) != 0) {
      _exit(125);
    }
    // Asked as the new user, so that a caller can tell an unreachable binary from a failing
    // command.
    if (access(argv[0], X_OK) != 0) _exit(kCannotReachBinary);
  }
  execv(argv[0], argv.data());
  _exit(127);
}

}  // namespace

CommandResult CommandRunner::Run(const std::vector<std::string>& arguments,
                                 const CommandSetup& setup) {
  TestDirectory capture;
  const std::string inPath = capture.Write("stdin", setup.input);
  const std::string outPath =
      setup.stdoutPath.empty() ? capture.Path("stdout") : setup.stdoutPath;
  const std::string errPath = capture.Path("stderr");
  const int in = open(inPath.c_str(), O_RDONLY);
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || err < 0) {
    throw std::runtime_error("cannot set up the command's streams");
  }

  std::vector<std::string> words{SCOREMERGE_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into words, which must stay unchanged until the fork.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) Exec(argv, setup, in, out, err);
  close(in);
  close(out);
  close(err);
  int wstatus = 0;
  if (child < 0 || waitpid(child, &wstatus, 0) != child) {
    throw std::runtime_error("cannot run " + words[0]);
  }

  CommandResult result;
  // Only one of status and signal is set; the other keeps its default.
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  if (setup.stdoutPath.empty()) result.out = TestDirectory::ReadFile(outPath);
  result.err = TestDirectory::ReadFile(errPath);
  return result;
}
