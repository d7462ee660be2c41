// A signal that reaches any thread of the process while the writing thread
// makes and registers a file (under a Hold) waits for the registration and
// then removes the file, once the handlers were installed at the start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>

#include "TestDirectory.hh"
#include "output/SignalCleanup.hh"

namespace {

pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// In a child process: installs the handlers (or not), starts a worker,
// creates a file under a Hold, has the worker sent SIGTERM while the file
// is not yet registered, then registers it and ends the Hold.
int SignalWhileAFileIsMade(const std::string& path, bool install) {
  const pid_t child = fork();
  if (child != 0) return child;
  if (install) SignalCleanup::Install();
  std::atomic<pid_t> worker{0};
  std::thread thread([&] {
    worker = ThreadId();
    for (;;) pause();
  });
  while (worker.load() == 0) usleep(100);
  {
    const SignalCleanup::Hold hold;
    close(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
    syscall(SYS_tgkill, getpid(), worker.load(), SIGTERM);
    usleep(50000);
    SignalCleanup::Watch(path);
  }
  _exit(0);  // not reached when the signal ends the process
}

TEST(SignalCleanup, ASignalToAnotherThreadWhileAFileIsMadeRemovesIt) {
  const TestDirectory dir;
  const std::string path = dir.Path("output.tmp");
  const pid_t child = SignalWhileAFileIsMade(path, true);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "the file was left behind";
}

// What installing at the start prevents: with the handlers installed only
// at the first registration, the signal ends the process at once.
TEST(SignalCleanup, WithoutInstallingFirstTheFileIsLeft) {
  const TestDirectory dir;
  const std::string path = dir.Path("output.tmp");
  const pid_t child = SignalWhileAFileIsMade(path, false);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(access(path.c_str(), F_OK), 0);
}

// A line marked as shown on standard error is erased before the signal ends
// the process; once it is no longer shown, nothing is written.
TEST(SignalCleanup, ALineShownIsErasedBeforeTheProcessEnds) {
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    if (child == 0) {
      dup2(pipeEnds[1], STDERR_FILENO);
      SignalCleanup::Install();
      SignalCleanup::LineShown(true);
      SignalCleanup::LineShown(shown);
      raise(SIGINT);
      _exit(0);
    }
    close(pipeEnds[1]);
    std::string written;
    char buffer[64];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
      written.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(written, shown ? "\r\033[K" : "");
  }
}

}  // namespace
