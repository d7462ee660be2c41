// How the outputs come through failures: targets that change while the runs
// are merged, signals that end the command while it writes, and what the
// new files inherit. Each case runs both ways an output is written: as an
// unnamed file given its name at the end, and (SCOREMERGE_TEMPORARY=named,
// as on a file system without unnamed files) under a temporary name.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CommandRunner.hh"
#include "SampleRun.hh"
#include "TestDirectory.hh"

extern char** environ;

namespace {

using ::testing::IsEmpty;
using ::testing::StartsWith;

const std::string kExamples = SCOREMERGE_EXAMPLES;

std::string Example(const std::string& name) {
  return TestDirectory::ReadFile(kExamples + "/" + name);
}

// How the outputs are written for the life of the object, through the
// environment the command inherits.
class TemporaryFiles {
 public:
  explicit TemporaryFiles(bool named) {
    if (named) {
      setenv("SCOREMERGE_TEMPORARY", "named", 1);
    } else {
      unsetenv("SCOREMERGE_TEMPORARY");
    }
  }
  ~TemporaryFiles() { unsetenv("SCOREMERGE_TEMPORARY"); }
};

class OutputFault : public ::testing::TestWithParam<bool> {
 protected:
  TemporaryFiles theTemporaryFiles{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Ways, OutputFault, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Named" : "Unnamed";
                         });

// Starts the command with standard output on the given descriptor and
// standard error into a file, every signal at its default action.
pid_t Start(const std::vector<std::string>& arguments, int out,
            const std::string& errPath) {
  std::vector<std::string> words{SCOREMERGE_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                   O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t child = -1;
  const int failed =
      posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return failed == 0 ? child : -1;
}

int WaitFor(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return status;
}

// Feeds a run into a FIFO that the command reads as an input: once the
// command has opened it, and so is past checking its targets and busy
// reading, `during` runs, then the run's text is written.
class FifoInput {
 public:
  FifoInput(const std::string& path, std::string text,
            std::function<void()> during)
      : thePath(path) {
    if (mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo");
    theFeeder = std::thread([this, text = std::move(text), during] {
      // Blocks until the command opens the other end, or gives up when the
      // command has ended without (Stop).
      int fd = -1;
      while (fd < 0 && !theStopped) {
        fd = open(thePath.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) std::this_thread::yield();
      }
      if (fd < 0) return;
      fcntl(fd, F_SETFL, 0);
      during();
      for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      close(fd);
    });
  }
  ~FifoInput() { Stop(); }
  void Stop() {
    theStopped = true;
    if (theFeeder.joinable()) theFeeder.join();
  }

 private:
  std::string thePath;
  std::atomic<bool> theStopped{false};
  std::thread theFeeder;
};

// What a directory holds: each name with its content, or "<directory>".
std::map<std::string, std::string> Contents(const TestDirectory& dir) {
  std::map<std::string, std::string> contents;
  for (const std::string& name : dir.Names()) {
    struct stat status {};
    lstat(dir.Path(name).c_str(), &status);
    contents[name] = S_ISDIR(status.st_mode)
                         ? "<directory>"
                         : TestDirectory::ReadFile(dir.Path(name));
  }
  return contents;
}

TEST_P(OutputFault, AFailureToPlaceAnyOutputLeavesEveryTargetAsItWas) {
  const std::string report = Example("expected-report.txt");
  const struct {
    const char* name;
    std::map<std::string, std::string> before;  // in the output directory
    std::vector<std::string> options;           // names in that directory
    std::function<void(const TestDirectory&)> during;
    std::string message;  // after "scoremerge: " and the output's path
    std::string failing;  // the output that fails
    std::map<std::string, std::string> after;
  } cases[] = {
      {"the table's target becomes a directory",
       {{"rep.txt", "old report\n"}},
       {"-f", "-o", "rep.txt", "--csv", "rep.csv"},
       [](const TestDirectory& dir) {
         mkdir(dir.Path("rep.csv").c_str(), 0755);
       },
       ": cannot put the CSV table in place: Is a directory",
       "rep.csv",
       {{"rep.txt", "old report\n"}, {"rep.csv", "<directory>"}}},
      {"a table's target is created meanwhile, without -f",
       {},
       {"-o", "new.txt", "--csv", "new.csv"},
       [](const TestDirectory& dir) { dir.Write("new.csv", "theirs\n"); },
       ": was created while the runs were merged; not overwritten (use -f "
       "to overwrite it)",
       "new.csv",
       {{"new.csv", "theirs\n"}}},
      {"the last of three fails after two replaced theirs",
       {{"r.txt", "old report\n"}, {"t.csv", "old table\n"}},
       {"-f", "-o", "r.txt", "--csv", "t.csv", "--json", "t.json"},
       [](const TestDirectory& dir) {
         mkdir(dir.Path("t.json").c_str(), 0755);
       },
       ": cannot put the JSON table in place: Is a directory",
       "t.json",
       {{"r.txt", "old report\n"},
        {"t.csv", "old table\n"},
        {"t.json", "<directory>"}}},
      {"the first fails, a new one is not created",
       {{"t.csv", "old table\n"}},
       {"-f", "-o", "r.txt", "--csv", "t.csv", "--json", "t.json"},
       [](const TestDirectory& dir) { mkdir(dir.Path("r.txt").c_str(), 0755); },
       ": cannot put the report in place: Is a directory",
       "r.txt",
       {{"r.txt", "<directory>"}, {"t.csv", "old table\n"}}},
      {"nothing fails: all are placed",
       {{"r.txt", "old report\n"}},
       {"-f", "-o", "r.txt", "--csv", "t.csv"},
       [](const TestDirectory&) {},
       "",
       "",
       {{"r.txt", report}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDirectory inputs;
    TestDirectory dir;
    for (const auto& [name, content] : c.before) dir.Write(name, content);
    std::vector<std::string> arguments = {"-q", "-j", "1",
                                          kExamples + "/run1.txt"};
    const std::string fifo = inputs.Path("run2.txt");
    arguments.push_back(fifo);
    arguments.push_back(kExamples + "/run3.txt");
    for (const std::string& option : c.options) {
      arguments.push_back(option[0] == '-' ? option : dir.Path(option));
    }
    CommandResult result;
    {
      FifoInput input(fifo, Example("run2.txt"), [&] { c.during(dir); });
      result = CommandRunner::Run(arguments);
    }
    std::map<std::string, std::string> after = Contents(dir);
    if (c.failing.empty()) {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_THAT(after["t.csv"], StartsWith("detector,scorer,index,"));
      after.erase("t.csv");
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err,
                "scoremerge: " + dir.Path(c.failing) + c.message + "\n");
    }
    EXPECT_EQ(after, c.after);
  }
}

// A run of many entries, so that its CSV table is larger than a pipe holds.
std::string LargeRun() {
  std::string entries;
  for (int i = 0; i < 3000; ++i) {
    entries += " index: " + std::to_string(i) + " = 2 +-(REL) 0.125\n";
  }
  return RunText("1000", "3000", entries + " SUM ALL = 2 +- 0.25\n");
}

TEST_P(OutputFault, ASignalWhileTheOutputsAreWrittenLeavesNoFileBehind) {
  // The report goes to a file, the CSV table to a pipe that is read only
  // once: the command stops in the middle of writing the table, with the
  // report written beside its target, and the signal comes then.
#ifdef SCOREMERGE_TSAN
  // ThreadSanitizer's runtime holds a signal back until the write the
  // command is blocked in returns, which a pipe nobody reads never does.
  GTEST_SKIP() << "ThreadSanitizer holds signals back during a blocked write";
#endif
  const bool named = GetParam();
  struct Case {
    const char* name;
    int signal;
    bool closePipe;  // the reader goes away, as `| head -1` does
  };
  std::vector<Case> cases = {
      {"broken pipe", SIGPIPE, true},
      {"SIGPIPE", SIGPIPE, false},
      {"SIGTERM", SIGTERM, false},
      {"SIGHUP", SIGHUP, false},
      {"SIGINT", SIGINT, false},
      {"SIGXCPU", SIGXCPU, false},
      {"SIGUSR1", SIGUSR1, false},
      {"SIGUSR2", SIGUSR2, false},
      {"SIGALRM", SIGALRM, false},
      {"SIGVTALRM", SIGVTALRM, false},
      {"SIGPROF", SIGPROF, false},
      {"a real-time signal", SIGRTMIN + 1, false},
  };
  // No handler runs for SIGKILL: only a file without a name is safe.
  if (!named) cases.push_back({"SIGKILL", SIGKILL, false});
  TestDirectory inputs;
  const std::string run = inputs.Write("run.txt", LargeRun());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDirectory dir;
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    const pid_t child =
        Start({"-q", "-j", "1", "-o", dir.Path("rep.txt"), "--csv", "-", run},
              pipeEnds[1], inputs.Path("stderr"));
    close(pipeEnds[1]);
    ASSERT_GT(child, 0);
    char first = 0;
    ASSERT_EQ(read(pipeEnds[0], &first, 1), 1);
    if (c.closePipe) {
      close(pipeEnds[0]);
    } else {
      kill(child, c.signal);
    }
    const int status = WaitFor(child);
    if (!c.closePipe) close(pipeEnds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_THAT(dir.Names(), IsEmpty());
  }
}

TEST_P(OutputFault, AReplacedFileKeepsItsModeAndGroup) {
  // Root may give a file any group; another user only one of its own.
  std::vector<gid_t> groups(static_cast<std::size_t>(getgroups(0, nullptr)));
  groups.resize(static_cast<std::size_t>(
      getgroups(static_cast<int>(groups.size()), groups.data())));
  gid_t otherGroup = getegid();
  if (geteuid() == 0) {
    otherGroup = 65534;
  } else {
    for (const gid_t group : groups) {
      if (group != getegid()) otherGroup = group;
    }
  }
  const mode_t modes[] = {0600, 0640, 0604, 0660, 0444};
  for (const mode_t mode : modes) {
    SCOPED_TRACE(mode);
    TestDirectory dir;
    const std::string target = dir.Write("p.txt", "old\n");
    ASSERT_EQ(chmod(target.c_str(), mode), 0);
    ASSERT_EQ(chown(target.c_str(), static_cast<uid_t>(-1), otherGroup), 0);
    const CommandResult result =
        CommandRunner::Run({"-q", "-f", "-o", target, kExamples + "/run1.txt"});
    EXPECT_EQ(result.status, 0) << result.err;
    struct stat status {};
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode);
    EXPECT_EQ(status.st_gid, otherGroup);
    EXPECT_THAT(TestDirectory::ReadFile(target),
                StartsWith("  Number of events processed : 1000\n"));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"p.txt"});
  }
}

TEST_P(OutputFault, AGroupTheUserMayNotSetIsNotKept) {
  // As nobody, replacing a file of nobody's in root's group: the new file
  // is nobody's in nobody's own group, with the old mode.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set the files up";
  TestDirectory dir;
  ASSERT_EQ(chown(dir.Path().c_str(), 65534, 65534), 0);
  const std::string target = dir.Write("p.txt", "old\n");
  ASSERT_EQ(chown(target.c_str(), 65534, 0), 0);
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  CommandSetup setup;
  setup.dropRoot = true;
  const CommandResult result = CommandRunner::Run(
      {"-q", "-f", "-o", target, kExamples + "/run1.txt"}, setup);
  if (result.status == kCannotReachBinary) {
    GTEST_SKIP() << "nobody cannot reach " SCOREMERGE_BINARY;
  }
  EXPECT_EQ(result.status, 0) << result.err;
  struct stat status {};
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(status.st_uid, 65534u);
  EXPECT_EQ(status.st_gid, 65534u);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"p.txt"});
}

TEST_P(OutputFault, WritesToTheLongestNameADirectoryTakes) {
  // 254 characters: one short of what a name may have.
  const std::string name = std::string(250, 'r') + ".txt";
  const struct {
    const char* name;
    bool exists;
  } cases[] = {{"a new file", false}, {"a file replaced", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDirectory dir;
    if (c.exists) dir.Write(name, "old\n");
    const CommandResult result =
        CommandRunner::Run({"-q", "-f", "-o", dir.Path(name), "--csv",
                            dir.Path(name + "x"), kExamples + "/run1.txt",
                            kExamples + "/run2.txt", kExamples + "/run3.txt"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(TestDirectory::ReadFile(dir.Path(name)),
              Example("expected-report.txt"));
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{name, name + "x"}));
  }
}

}  // namespace
