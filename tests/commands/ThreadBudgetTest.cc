// scoremerge -j N runs N threads in all, whatever it does: reading many
// files at once, a large file read by every thread, merging, formatting the
// outputs and freeing; by default as many as the CPUs it may run on (its
// affinity, as taskset sets it); more than those when asked, said with -v.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CommandRunner.hh"
#include "GeneratedRuns.hh"
#include "TestDirectory.hh"
#include "ThreadCount.hh"
#include "system/UsableCpus.hh"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs of which some are read by every thread (a file of 1 MiB or more)
// and many are small, read several at once, with large scorers whose
// merges and outputs are spread over the threads.
std::vector<std::string> WriteRuns(const TestDirectory& dir) {
  std::vector<std::string> paths;
  const std::vector<std::string> large = GeneratedRuns(4, 31, 600);
  const std::vector<std::string> small = GeneratedRuns(24, 32);
  for (std::size_t i = 0; i < large.size(); ++i) {
    paths.push_back(dir.Write("large" + std::to_string(i) + ".txt", large[i]));
  }
  for (std::size_t i = 0; i < small.size(); ++i) {
    paths.push_back(dir.Write("small" + std::to_string(i) + ".txt", small[i]));
  }
  return paths;
}

// The most threads the command had at once while it ran, of its own: a
// sanitizer's runtime may add one once the command starts any.
struct Observed {
  CommandResult result;
  std::size_t threads = 0;
};

Observed RunCounting(const std::vector<std::string>& arguments,
                     const std::vector<int>& cpus = {}) {
  Observed observed;
  CommandSetup setup;
  setup.cpus = cpus;
  setup.whileRunning = [&](pid_t child) {
    for (;;) {
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(child), &info,
                 WEXITED | WNOHANG | WNOWAIT) != 0 ||
          info.si_pid != 0) {
        return;  // it has ended, to be waited for
      }
      observed.threads = std::max(observed.threads, ThreadsOf(child));
      usleep(200);
    }
  };
  observed.result = CommandRunner::Run(arguments, setup);
  if (observed.threads > 1) observed.threads -= kRuntimeThreads;
  return observed;
}

// The first CPUs this test may run on.
std::vector<int> FirstCpus(std::size_t count) {
  cpu_set_t mask;
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < count; ++cpu) {
    if (CPU_ISSET(cpu, &mask)) cpus.push_back(cpu);
  }
  return cpus;
}

class ThreadBudgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(ThreadsOf(), 0u) << "no /proc/self/task";
    const std::vector<std::string> paths = WriteRuns(theDir);
    theInputs = theDir.Write("runs.list", [&] {
      std::string list;
      for (const std::string& path : paths) list += path + "\n";
      return list;
    }());
  }

  // A merge with every output, each written on the threads.
  std::vector<std::string> Merge(const std::string& name,
                                 std::vector<std::string> options) const {
    options.insert(options.end(), {"-q", "-f", "--files-from", theInputs, "-o",
                                   theDir.Path(name + ".txt"), "--csv",
                                   theDir.Path(name + ".csv"), "--json",
                                   theDir.Path(name + ".json"), "--state-out",
                                   theDir.Path(name + ".state")});
    return options;
  }

  std::string Outputs(const std::string& name) const {
    std::string all;
    for (const char* kind : {".txt", ".csv", ".json", ".state"}) {
      all += TestDirectory::ReadFile(theDir.Path(name + kind));
    }
    return all;
  }

  TestDirectory theDir;
  std::string theInputs;
};

TEST_F(ThreadBudgetTest, MergesOnTheThreadsAskedForAndNoMore) {
  const Observed one = RunCounting(Merge("one", {"-j", "1"}));
  ASSERT_EQ(one.result.status, 0) << one.result.err;
  EXPECT_EQ(one.threads, 1u);
  const std::string expected = Outputs("one");
  for (const unsigned jobs : {2u, 3u, 5u, 16u}) {
    SCOPED_TRACE(jobs);
    const std::string name = "j" + std::to_string(jobs);
    const Observed observed =
        RunCounting(Merge(name, {"-j", std::to_string(jobs)}));
    ASSERT_EQ(observed.result.status, 0) << observed.result.err;
    // All of them, and never more, even beyond the CPUs it may run on.
    EXPECT_EQ(observed.threads, jobs);
    EXPECT_EQ(Outputs(name), expected);
  }
}

TEST_F(ThreadBudgetTest, ChecksOnTheThreadsAskedForAndNoMore) {
  for (const unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(jobs);
    const Observed observed = RunCounting(
        {"--check", "-j", std::to_string(jobs), "--files-from", theInputs});
    ASSERT_EQ(observed.result.status, 0) << observed.result.err;
    EXPECT_EQ(observed.threads, jobs);
  }
}

TEST_F(ThreadBudgetTest, TheDefaultIsTheCpusItMayRunOn) {
  const Observed plain = RunCounting(Merge("plain", {}));
  ASSERT_EQ(plain.result.status, 0) << plain.result.err;
  EXPECT_EQ(plain.threads, UsableCpus::Count());
  // As under taskset -c with two CPUs (a quota may allow fewer).
  const std::vector<int> two = FirstCpus(2);
  if (two.size() < 2) GTEST_SKIP() << "this test may run on one CPU only";
  const Observed bound = RunCounting(Merge("bound", {}), two);
  ASSERT_EQ(bound.result.status, 0) << bound.result.err;
  EXPECT_EQ(bound.threads, std::min(2u, UsableCpus::Count()));
  EXPECT_EQ(Outputs("bound"), Outputs("plain"));
}

TEST_F(ThreadBudgetTest, MoreThreadsThanCpusAreSaidWithTheDiagnostics) {
  const std::vector<int> one = FirstCpus(1);
  ASSERT_EQ(one.size(), 1u);
  const std::string note =
      "scoremerge: -j 3 is more threads than the 1 CPU this process may run "
      "on; all are started, and share them\n";
  const struct {
    std::vector<std::string> options;
    bool said;
  } kCases[] = {
      {{"-v", "1", "-j", "3"}, true}, {{"-v", "2", "-j", "3"}, true},
      {{"-j", "3"}, false},           {{"-v", "1", "-j", "1"}, false},
      {{"-v", "1"}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(),
                     {"-q", "-f", "-o", theDir.Path("v.txt"),
                      theDir.Path("small0.txt"), theDir.Path("small1.txt")});
    const Observed observed = RunCounting(arguments, one);
    ASSERT_EQ(observed.result.status, 0) << observed.result.err;
    if (c.said) {
      // Once, first, among the library's diagnostics on standard output.
      EXPECT_EQ(observed.result.out.substr(0, note.size()), note);
      EXPECT_EQ(observed.result.out.find(note, 1), std::string::npos);
    } else {
      EXPECT_THAT(observed.result.out, Not(HasSubstr("more threads")));
    }
    EXPECT_THAT(observed.result.err, Not(HasSubstr("threads")));
  }
}

}  // namespace
