// Where an output goes is decided by what its target is, never by where it
// lies: a regular file under /dev/shm is guarded and replaced as anywhere
// else (no overwrite without -f, a run's file never, the whole new file and
// nothing of the old), while devices, FIFOs and pipes named through
// /dev/fd are written where they are.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "CommandRunner.hh"
#include "TestDirectory.hh"

namespace {

using ::testing::HasSubstr;

const std::string kExamples = SCOREMERGE_EXAMPLES;
const std::string kShm = "/dev/shm";

// The third example run is left out on purpose: it serves as a target that holds a run, and as the
// run added to a saved state.
std::vector<std::string> Runs() {
  return {kExamples + "/run1.txt", kExamples + "/run2.txt"};
}

// The report of the runs as written to a file in /tmp.
std::string Expected() {
  // Each call runs the command again in a directory of its own, without -f because the report is
  // new there.
  const TestDirectory dir;
  std::vector<std::string> arguments = {"-q", "-o", dir.Path("report.txt")};
  for (const std::string& run : Runs()) arguments.push_back(run);
  EXPECT_EQ(CommandRunner::Run(arguments).status, 0);
  return TestDirectory::ReadFile(dir.Path("report.txt"));
}

// True only for an existing directory that this user may write to; the tests that need it are
// skipped otherwise.
bool HaveShm() {
  struct stat status {};
  return stat(kShm.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         access(kShm.c_str(), W_OK) == 0;
}

// One existing target and what the command has to do with it. With a nonzero status the old
// content must survive and the message must appear; with status 0 the message is not looked at.
struct GuardedTarget {
  const char* name;
  std::string old;                   // what the target holds before
  std::vector<std::string> options;  // before -o/--state-out TARGET
  const char* flag;                  // "-o" or "--state-out"
  int status;
  const char* message;  // part of standard error; empty when it succeeds
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of GuardedTarget. Without it a failure would show the struct's raw bytes.
void PrintTo(const GuardedTarget& target, std::ostream* out) {
  *out << target.name;
}

class OutputTarget : public ::testing::TestWithParam<GuardedTarget> {};

// The target is filled first, then named as the output of a merge of two runs. A refusal must
// leave every old byte in place, and a forced report must equal the one written to an ordinary
// directory.
TEST_P(OutputTarget, ARegularFileUnderDevShmIsGuardedAsAnywhereElse) {
  if (!HaveShm()) GTEST_SKIP() << "no writable " << kShm;
  const GuardedTarget& c = GetParam();
  const TestDirectory shm(kShm);
  const std::string target = shm.Write("target", c.old);
  std::vector<std::string> arguments = {"-q"};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  arguments.insert(arguments.end(), {c.flag, target});
  for (const std::string& run : Runs()) arguments.push_back(run);
  const CommandResult result = CommandRunner::Run(arguments);
  EXPECT_EQ(result.status, c.status) << result.err;
  if (c.status != 0) {
    EXPECT_THAT(result.err, HasSubstr(c.message));
    EXPECT_EQ(TestDirectory::ReadFile(target), c.old);
  } else if (std::string(c.flag) == "-o") {
    // Comparing the whole file also catches a tail of the old content left behind the new report.
    EXPECT_EQ(TestDirectory::ReadFile(target), Expected());
  }
}

// 100,001 bytes with the newline, so that a target overwritten in place without being cut to
// length would keep some of the x's after a shorter report.
std::string LongText() { return std::string(100000, 'x') + "\n"; }

// A real state merged from the two runs, for tests that need a target already holding one.
std::string AState() {
  const TestDirectory dir;
  const std::string state = dir.Path("s.state");
  std::vector<std::string> arguments = {"-q", "--state-out", state};
  for (const std::string& run : Runs()) arguments.push_back(run);
  EXPECT_EQ(CommandRunner::Run(arguments).status, 0);
  return TestDirectory::ReadFile(state);
}

// The values are computed while GoogleTest registers the tests, so AState runs the command before
// the first test starts. The run file cases copy a run that is not among the inputs into a file
// called "target", so it can be recognised only by its content; -f does not lift that refusal,
// while it does allow the long text to be replaced.
INSTANTIATE_TEST_SUITE_P(
    Targets, OutputTarget,
    ::testing::Values(
        GuardedTarget{"RunFileNotForced",
                      TestDirectory::ReadFile(kExamples + "/run3.txt"),
                      {},
                      "-o",
                      1,
                      "refusing to replace a run's score file"},
        GuardedTarget{"RunFileForced",
                      TestDirectory::ReadFile(kExamples + "/run3.txt"),
                      {"-f"},
                      "-o",
                      1,
                      "refusing to replace a run's score file"},
        GuardedTarget{"LongerFileNotForced",
                      LongText(),
                      {},
                      "-o",
                      1,
                      "exists; use -f to overwrite it"},
        GuardedTarget{"LongerFileForced", LongText(), {"-f"}, "-o", 0, ""},
        GuardedTarget{"StateNotForced",
                      AState(),
                      {},
                      "--state-out",
                      1,
                      "exists; use -f to overwrite it"}),
    [](const auto& info) { return std::string(info.param.name); });

// A state written over an older state has to be usable as the only input of a later merge, which
// leftovers of the old file could spoil.
TEST(OutputTargetInPlace, AForcedStateUnderDevShmReadsBack) {
  if (!HaveShm()) GTEST_SKIP() << "no writable " << kShm;
  const TestDirectory shm(kShm);
  const std::string state = shm.Write("s.state", AState());
  std::vector<std::string> arguments = {"-q", "-f", "--state-out", state};
  for (const std::string& run : Runs()) arguments.push_back(run);
  ASSERT_EQ(CommandRunner::Run(arguments).status, 0);
  const TestDirectory out;
  const CommandResult read =
      CommandRunner::Run({"-q", "-o", out.Path("r.txt"), state});
  EXPECT_EQ(read.status, 0) << read.err;
}

// The report, the tables and the state are written as their names say,
// and a compressed state goes on merging as the plain one does.
TEST(OutputTargetCompressed, NamedOutputsAreCompressedAndAStateReadsBack) {
  const TestDirectory dir;
  const std::string run3 = kExamples + "/run3.txt";
  // The reference is all three runs merged at once. Below, a state of the first two is continued
  // with the third and has to give the same report.
  std::vector<std::string> all = {"-q", "-o", dir.Path("all.txt")};
  for (const std::string& run : Runs()) all.push_back(run);
  all.push_back(run3);
  ASSERT_EQ(CommandRunner::Run(all).status, 0);
  for (const std::string suffix : {".gz", ".xz", ".zst", ".bz2"}) {
    SCOPED_TRACE(suffix);
    const std::string state = dir.Path("s.state" + suffix);
    const std::string report = dir.Path("r.txt" + suffix);
    std::vector<std::string> first = {"-q",  "-f", "--state-out",
                                      state, "-o", report};
    for (const std::string& run : Runs()) first.push_back(run);
    const CommandResult made = CommandRunner::Run(first);
    ASSERT_EQ(made.status, 0) << made.err;
    // Had the suffix been ignored, the file would hold exactly the plain report.
    EXPECT_NE(TestDirectory::ReadFile(report), Expected());
    const std::string on = dir.Path("on.txt");
    // on.txt has the same name for every suffix, so from the second round on it exists and -f is
    // needed.
    const CommandResult continued =
        CommandRunner::Run({"-q", "-f", "-o", on, state, run3});
    ASSERT_EQ(continued.status, 0) << continued.err;
    EXPECT_EQ(TestDirectory::ReadFile(on),
              TestDirectory::ReadFile(dir.Path("all.txt")));
  }
}

// The parent of the target is a regular file, so nothing can be created in it. The message has to
// name both the output and that parent, with the system's text for the failure.
TEST(OutputTargetParent, AParentThatIsAFileIsNamedAsNoDirectory) {
  const TestDirectory dir;
  const std::string file = dir.Write("file", "x\n");
  const CommandResult result =
      CommandRunner::Run({"-q", "-o", file + "/report.txt", Runs()[0]});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "scoremerge: " + file +
                            "/report.txt: cannot create "
                            "a file in " +
                            file + ": Not a directory\n");
}

TEST(OutputTargetInPlace, DevicesAndFifosAreWrittenWhereTheyAre) {
  // No -f is given although /dev/null exists: the overwrite guard is for regular files. The FIFO
  // below is created beforehand and written without -f as well.
  const CommandResult null =
      CommandRunner::Run({"-q", "-o", "/dev/null", Runs()[0], Runs()[1]});
  EXPECT_EQ(null.status, 0) << null.err;

  const TestDirectory dir;
  const std::string fifo = dir.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string read;
  // Opening a FIFO for writing normally waits for a reader, so the reader has to be running before
  // the command starts. It collects the text until the writing end is closed.
  std::thread reader([&] { read = TestDirectory::ReadFile(fifo); });
  const CommandResult piped =
      CommandRunner::Run({"-q", "-o", fifo, Runs()[0], Runs()[1]});
  // The thread fills `read`, so it must have finished before the string is compared.
  reader.join();
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(read, Expected());
}

}  // namespace
