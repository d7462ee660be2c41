// What batch farms hand the command after crashes, full disks and cut-off
// writes, and what users get wrong on the command line. Every case must end
// the same safe way: one line on standard error that names the file (and
// the line, where there is one), a non-zero exit status, nothing on
// standard output, no report and no temporary file left, the inputs as
// they were, and no sanitizer report (the suite also runs sanitized).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "CommandRunner.hh"
#include "TestDirectory.hh"

namespace {

using namespace std::string_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

constexpr int kOutputError = 1;
constexpr int kBadInput = 2;

const std::string kHeader =
    "  Number of events processed : 10\n MultiFunctionalDet: phantom\n"
    " PrimitiveScorer: dose\n";

// A run whose block holds one index line and the SUM ALL line.
std::string Run(const std::string& events, const std::string& count) {
  return "  Number of events processed : " + events +
         "\n MultiFunctionalDet: phantom\n PrimitiveScorer: dose\n"
         " Number of entries= " +
         count + "\n index: 1 = 2 +-(REL) 0.1\n SUM ALL = 2 +- 0.2\n";
}

const std::string kGoodRun = Run("1000", "1");

// One case set up in its own directory, which holds good.txt already: the
// arguments to run, and where the message must point ("PATH" or
// "PATH:LINE").
struct Invocation {
  std::vector<std::string> arguments;
  std::string where;
  CommandSetup setup;
};

struct HostileCase {
  const char* name;
  int status;
  std::function<Invocation(const TestDirectory&, const std::string& good)> make;
};

// good.txt and a bad file of the given text, written to report.txt.
HostileCase BadText(const char* name, std::string text, int line) {
  return {name, kBadInput,
          [text = std::move(text), line](const TestDirectory& dir,
                                         const std::string& good) {
            const std::string bad = dir.Write("bad.txt", text);
            return Invocation{
                {good, bad, "-o", dir.Path("report.txt")},
                line == 0 ? bad : bad + ":" + std::to_string(line),
                {}};
          }};
}

HostileCase BadFile(const char* name,
                    std::function<std::string(const TestDirectory&)> make) {
  return {
      name, kBadInput,
      [make = std::move(make)](const TestDirectory& dir,
                               const std::string& good) {
        const std::string bad = make(dir);
        return Invocation{{good, bad, "-o", dir.Path("report.txt")}, bad, {}};
      }};
}

HostileCase BadOutput(const char* name,
                      std::function<std::string(const TestDirectory&)> make) {
  return {name, kOutputError,
          [make = std::move(make)](const TestDirectory& dir,
                                   const std::string& good) {
            const std::string target = make(dir);
            return Invocation{{good, "-f", "-o", target}, target, {}};
          }};
}

std::string Gzip(const TestDirectory& dir) {
  return TestDirectory::ReadFile(dir.WriteGzip("whole.gz", kGoodRun));
}

const std::vector<HostileCase> kCases = {
    BadText("empty file", "", 0),
    BadText("only the events line", "  Number of events processed : 10\n", 1),
    BadText("binary garbage",
            "\x7f"
            "ELF\x02\x01\x01\0\0\0\xff\xfe\n"s,
            1),
    BadText("NUL byte inside a line",
            kHeader + " Number of entries= 1\n index: 1 = 2\0 +-(REL) 0.1\n"s,
            5),
    BadText("one 50 MB line",
            "  Number of events processed : 10\n" +
                std::string(50'000'000, 'x') + "\n",
            2),
    // The count is read, but the block ends long before 1e300 lines.
    BadText("entry count 1e300", Run("10", "1e300"), 6),
    BadText("entry count -1", Run("10", "-1"), 4),
    BadText("entry count 2.5", Run("10", "2.5"), 4),
    BadText("entry count nan", Run("10", "nan"), 4),
    BadText("event count nan", Run("nan", "1"), 1),
    BadText("event count -5", Run("-5", "1"), 1),
    BadText("event count 0", Run("0", "1"), 1),
    BadText("event count 1e400", Run("1e400", "1"), 1),
    BadText("block cut off at the end",
            kHeader + " Number of entries= 2\n index: 1 = 2 +-(REL) 0.1\n"
                      " index: 2 = 2 +-(RE",
            6),
    BadText("two SUM ALL lines in a block",
            kHeader + " Number of entries= 0\n SUM ALL = 2 +- 0.2\n"
                      " SUM ALL = 2 +- 0.2\n",
            6),
    BadFile("missing file",
            [](const TestDirectory& dir) { return dir.Path("missing.txt"); }),
    BadFile("a directory",
            [](const TestDirectory& dir) {
              mkdir(dir.Path("runs").c_str(), 0755);
              return dir.Path("runs");
            }),
    BadFile("truncated .gz",
            [](const TestDirectory& dir) {
              const std::string gzip = Gzip(dir);
              return dir.Write("cut.gz", gzip.substr(0, gzip.size() - 12));
            }),
    BadFile("corrupt .gz",
            [](const TestDirectory& dir) {
              std::string gzip = Gzip(dir);
              gzip[gzip.size() / 2] ^= 0x5a;
              return dir.Write("corrupt.gz", gzip);
            }),
    // Root reads anything, so the command then runs as nobody; the report
    // goes to standard output, which nobody can write.
    {"unreadable file", kBadInput,
     [](const TestDirectory& dir, const std::string& good) {
       const std::string locked = dir.Write("locked.txt", kGoodRun);
       chmod(locked.c_str(), 0);
       CommandSetup setup;
       setup.dropRoot = true;
       return Invocation{{good, locked}, locked, setup};
     }},
    BadOutput("output to a full device",
              [](const TestDirectory&) { return "/dev/full"s; }),
    BadOutput("output into a missing directory",
              [](const TestDirectory& dir) {
                return dir.Path("missing/report.txt");
              }),
    BadOutput("output naming an input",
              [](const TestDirectory& dir) { return dir.Path("good.txt"); }),
    BadOutput("output naming an input through a symlink",
              [](const TestDirectory& dir) {
                symlink("good.txt", dir.Path("link.txt").c_str());
                return dir.Path("link.txt");
              }),
    BadOutput("output naming an input through a hard link",
              [](const TestDirectory& dir) {
                link(dir.Path("good.txt").c_str(),
                     dir.Path("hard.txt").c_str());
                return dir.Path("hard.txt");
              }),
};

// Every file of the directory with its content and modification time.
using Snapshot =
    std::map<std::string,
             std::pair<std::string, std::filesystem::file_time_type>>;

Snapshot Take(const TestDirectory& dir) {
  Snapshot snapshot;
  for (const std::string& name : dir.Names()) {
    const std::string path = dir.Path(name);
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored)) {
      snapshot[name] = {};
      continue;
    }
    snapshot[name] = {TestDirectory::ReadFile(path),
                      std::filesystem::last_write_time(path, ignored)};
  }
  return snapshot;
}

TEST(HostileInputTest, EveryCaseFailsCleanly) {
  for (const HostileCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TestDirectory dir;
    const std::string good = dir.Write("good.txt", kGoodRun);
    const Invocation run = c.make(dir, good);
    const Snapshot before = Take(dir);

    const CommandResult result = CommandRunner::Run(run.arguments, run.setup);

    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_THAT(result.err, StartsWith("scoremerge: " + run.where + ": "));
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_THAT(result.err, Not(HasSubstr("Sanitizer")));
    EXPECT_THAT(result.out, IsEmpty());
    // No report, no temporary file, every input as it was.
    EXPECT_EQ(Take(dir), before);
  }
}

}  // namespace
