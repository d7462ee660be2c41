/*
 * Starts a program in a child process with its standard streams redirected, waits for it and
 * returns how it ended and what it wrote. Input and captured output go through files, so a command
 * that writes much cannot block on a full pipe; standard error may go to a pseudo-terminal
 * instead, which has to be drained before the wait. Exec applies the limits, CPUs and user of the
 * CommandSetup after the fork, so the test process keeps its own. The functions at the end check
 * refused commands and rewrite text.
 */
#include "CommandRunner.hh"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "TestDirectory.hh"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

constexpr uid_t kNobody = 65534;

// Runs in the child between fork and exec; only async-signal-safe calls.
[[noreturn]] void Exec(const std::vector<char*>& argv,
                       const CommandSetup& setup, int in, int out, int err) {
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  if (setup.ignoreFileSizeSignal) signal(SIGXFSZ, SIG_IGN);
  // Soft and hard limit are set alike, so an unprivileged program cannot raise them again. Like
  // the ignored SIGXFSZ above, they stay in force across execv.
  if (setup.fileSizeLimit != 0) {
    const rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (setup.addressSpaceLimit != 0) {
    const rlimit limit{setup.addressSpaceLimit, setup.addressSpaceLimit};
    setrlimit(RLIMIT_AS, &limit);
  }
  if (setup.openFilesLimit != 0) {
    const rlimit limit{setup.openFilesLimit, setup.openFilesLimit};
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (!setup.cpus.empty()) {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    for (const int cpu : setup.cpus) CPU_SET(cpu, &cpus);
    if (sched_setaffinity(0, sizeof cpus, &cpus) != 0) _exit(125);
  }
  if (setup.dropRoot && geteuid() == 0) {
    // The order matters: once setuid has given up root, setgroups and setgid would be refused.
    // Status 125 marks a setup step that failed before the program began.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
        setuid(kNobody) != 0) {
      _exit(125);
    }
    // Checked after the change of user, since access goes by the real user id, which setuid has
    // just made nobody's.
    if (access(argv[0], X_OK) != 0) _exit(kCannotReachBinary);
  }
  execv(argv[0], argv.data());
  _exit(127);
}

// A pseudo-terminal whose far end the child gets as standard error, raw so
// that what the child writes arrives as it was written.
struct Terminal {
  int master = -1;
  int slave = -1;

  Terminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      throw std::runtime_error("cannot open a pseudo-terminal");
    }
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios mode{};
    if (slave < 0 || tcgetattr(slave, &mode) != 0) {
      throw std::runtime_error("cannot open a pseudo-terminal");
    }
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
  }

  // The slave is not closed here: Run closes it through err, which is the same descriptor.
  ~Terminal() {
    if (master >= 0) close(master);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Everything written until the last holder of the far end closed it.
  std::string ReadAll() const {
    std::string text;
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        return text;  // EIO once the far end is closed
      }
    }
  }
};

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
  std::unique_ptr<Terminal> terminal;
  if (setup.terminalStderr) terminal = std::make_unique<Terminal>();
  const int err =
      terminal ? terminal->slave
               : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || err < 0) {
    throw std::runtime_error("cannot set up the command's streams");
  }

  std::vector<std::string> words{setup.binary.empty() ? SCOREMERGE_BINARY
                                                      : setup.binary};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into words, which must stay unchanged until the fork.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) Exec(argv, setup, in, out, err);
  close(in);
  close(out);
  // With a terminal this is the slave end. Were it still open here, ReadAll would wait for ever
  // for the last holder to close it.
  close(err);
  std::string terminalText;
  // Read before the wait, as a child that fills the terminal's buffer blocks until someone reads
  // and would never exit.
  if (terminal) terminalText = terminal->ReadAll();
  if (child > 0 && setup.whileRunning) setup.whileRunning(child);
  int wstatus = 0;
  rusage usage{};
  // wait4 reports the usage of this child alone, not a peak over earlier children as well.
  if (child < 0 || wait4(child, &wstatus, 0, &usage) != child) {
    throw std::runtime_error("cannot run " + words[0]);
  }

  CommandResult result;
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  result.maxResidentKb = usage.ru_maxrss;
  if (setup.stdoutPath.empty()) result.out = TestDirectory::ReadFile(outPath);
  if (terminal) {
    result.err = terminalText;
  } else {
    result.err = TestDirectory::ReadFile(errPath);
  }
  return result;
}

void ExpectEachRefused(const std::vector<RefusedCommand>& commands) {
  for (const RefusedCommand& command : commands) {
    SCOPED_TRACE(command.err);
    CommandSetup setup;
    setup.input = command.input;
    const CommandResult result = CommandRunner::Run(command.arguments, setup);
    EXPECT_EQ(result.status, command.status);
    EXPECT_EQ(result.err, command.err);
    EXPECT_THAT(result.out, ::testing::IsEmpty());
  }
}

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again: "aa" with "a" turned into "aa" gives "aaaa".
std::string Replaced(std::string text, const std::string& from,
                     const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}
