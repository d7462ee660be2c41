// What batch farms hand the command after crashes, full disks and cut-off
// writes, and what users get wrong with files on the command line, end to
// end through the built binary. Every case must end the same safe way: one
// line on standard error that names the file (and the line, where there is
// one) and what is wrong, the exit status of its kind, nothing on standard
// output, no report and no temporary file left in the target's directory,
// the inputs as they were, and no sanitizer report (the suite also runs
// sanitized).
//
// The grammar of a run's text is checked in-process, case by case, in
// ScoreFileParserTest; here one grammar error stands for them all. A new
// file, output or system failure goes into kCases below.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "CommandRunner.hh"
#include "TestDirectory.hh"
#include "system/PathParts.hh"

namespace {

using namespace std::string_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

constexpr int kOutputError = 1;
constexpr int kBadInput = 2;

const std::string kExamples = SCOREMERGE_EXAMPLES;

const std::string kHeader =
    "  Number of events processed : 10\n MultiFunctionalDet: phantom\n"
    " PrimitiveScorer: dose\n";

const std::string kGoodRun =
    "  Number of events processed : 1000\n MultiFunctionalDet: phantom\n"
    " PrimitiveScorer: dose\n Number of entries= 1\n"
    " index: 1 = 2 +-(REL) 0.1\n SUM ALL = 2 +- 0.2\n";

// One case set up in its own directory, which holds good.txt already: the
// arguments to run, where the message must point ("PATH", "PATH:LINE" or
// "standard output") and the output the command was asked for (empty for
// standard output).
struct Invocation {
  std::vector<std::string> arguments;
  std::string where;
  std::string target;
  CommandSetup setup;
};

struct HostileCase {
  const char* name;
  int status;
  // After "scoremerge: WHERE"; GOOD stands for the path of good.txt and
  // DIR for the test's directory.
  const char* message;
  std::function<Invocation(const TestDirectory&, const std::string& good)> make;
  // A bad input is refused the same way whether the report was to go to a
  // file or to standard output: such cases run once each way.
  bool eitherOutput = false;
};

// good.txt, then a bad file made in the directory; the message names the
// bad file (at the line, unless it is 0).
HostileCase BadFile(const char* name, const char* message, int line,
                    std::function<std::string(const TestDirectory&)> make) {
  return {name, kBadInput, message,
          [make = std::move(make), line](const TestDirectory& dir,
                                         const std::string& good) {
            const std::string bad = make(dir);
            return Invocation{
                {good, bad},
                line == 0 ? bad : bad + ":" + std::to_string(line),
                "",
                {}};
          },
          true};
}

HostileCase BadText(const char* name, const char* message, int line,
                    std::string text) {
  return BadFile(name, message, line,
                 [text = std::move(text)](const TestDirectory& dir) {
                   return dir.Write("bad.txt", text);
                 });
}

// good.txt written with -f to a target made in the directory.
HostileCase BadOutput(const char* name, const char* message,
                      std::function<std::string(const TestDirectory&)> make) {
  return {name, kOutputError, message,
          [make = std::move(make)](const TestDirectory& dir,
                                   const std::string& good) {
            const std::string target = make(dir);
            return Invocation{{good, "-f", "-o", target}, target, target, {}};
          }};
}

std::string Gzip(const TestDirectory& dir) {
  return TestDirectory::ReadFile(dir.WriteGzip("whole.gz", kGoodRun));
}

// The example runs copied into the directory: their report is longer than
// a few hundred bytes.
std::vector<std::string> CopiedExamples(const TestDirectory& dir) {
  std::vector<std::string> paths;
  for (const char* name : {"run1.txt", "run2.txt", "run3.txt"}) {
    paths.push_back(
        dir.Write(name, TestDirectory::ReadFile(kExamples + "/" + name)));
  }
  return paths;
}

const std::vector<HostileCase> kCases = {
    // One grammar error for all of them, and the reading of a long line.
    BadText("block cut off inside a line",
            ": the file ends inside this line, with no end of line "
            "(truncated?)",
            6,
            kHeader + " Number of entries= 2\n index: 1 = 2 +-(REL) 0.1\n"
                      " index: 2 = 2 +-(RE"),
    BadText("one 50 MB line",
            ": expected a 'MultiFunctionalDet: NAME' line, found "
            "'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...'",
            2,
            "  Number of events processed : 10\n" +
                std::string(50'000'000, 'x') + "\n"),
    BadFile("missing file", ": cannot open: No such file or directory", 0,
            [](const TestDirectory& dir) { return dir.Path("missing.txt"); }),
    BadFile("a directory", ": is a directory", 0,
            [](const TestDirectory& dir) {
              mkdir(dir.Path("runs").c_str(), 0755);
              return dir.Path("runs");
            }),
    BadFile("a directory named with a slash at the end", ": is a directory", 0,
            [](const TestDirectory& dir) { return dir.Path(""); }),
    BadFile("gzip cut in half",
            ": the compressed data ends early (truncated .gz file)", 0,
            [](const TestDirectory& dir) {
              const std::string gzip = Gzip(dir);
              return dir.Write("cut.gz", gzip.substr(0, gzip.size() / 2));
            }),
    BadFile("gzip without its last 12 bytes",
            ": the compressed data ends early (truncated .gz file)", 0,
            [](const TestDirectory& dir) {
              const std::string gzip = Gzip(dir);
              return dir.Write("cut.gz", gzip.substr(0, gzip.size() - 12));
            }),
    BadFile("gzip with a wrong checksum",
            ": corrupt compressed data (incorrect data check)", 0,
            [](const TestDirectory& dir) {
              std::string gzip = Gzip(dir);
              gzip[gzip.size() - 6] ^= 0x55;  // in the checksum of the data
              return dir.Write("corrupt.gz", gzip);
            }),
    BadFile("gzip with a flipped byte in its data", ": corrupt compressed data",
            0,
            [](const TestDirectory& dir) {
              std::string gzip = Gzip(dir);
              gzip[gzip.size() / 2] ^= 0x5a;
              return dir.Write("corrupt.gz", gzip);
            }),
    BadFile("plain text named .gz",
            ": the name ends in .gz but the file is not gzip data", 0,
            [](const TestDirectory& dir) {
              return dir.Write("plain.gz", kGoodRun);
            }),
    // A mistake in the command, not a bad run.
    {"the same file twice", kOutputError,
     ": is the same file as GOOD, given before; its run would be merged "
     "twice",
     [](const TestDirectory&, const std::string& good) {
       return Invocation{{good, good}, good, "", {}};
     },
     true},
    // Root reads anything, so the command then runs as nobody, with the
    // report to standard output: nobody can create no file here.
    {"unreadable file", kBadInput, ": cannot open: Permission denied",
     [](const TestDirectory& dir, const std::string& good) {
       const std::string locked = dir.Write("locked.txt", kGoodRun);
       chmod(locked.c_str(), 0);
       CommandSetup setup;
       setup.dropRoot = true;
       return Invocation{{good, locked}, locked, "", setup};
     }},
    BadOutput("output to a full device",
              ": cannot write: No space left on device",
              [](const TestDirectory&) { return "/dev/full"s; }),
    {"standard output on a full device", kOutputError,
     ": cannot write the report: No space left on device",
     [](const TestDirectory&, const std::string& good) {
       CommandSetup setup;
       setup.stdoutPath = "/dev/full";
       return Invocation{{good}, "standard output", "", setup};
     }},
    {"report and diagnostics to standard output on a full device", kOutputError,
     ": cannot write the report: No space left on device",
     [](const TestDirectory&, const std::string& good) {
       CommandSetup setup;
       setup.stdoutPath = "/dev/full";
       return Invocation{{"-v", "2", good}, "standard output", "", setup};
     }},
    {"check results to standard output on a full device", kOutputError,
     ": cannot write the check results: No space left on device",
     [](const TestDirectory&, const std::string& good) {
       CommandSetup setup;
       setup.stdoutPath = "/dev/full";
       return Invocation{{"--check", good}, "standard output", "", setup};
     }},
    // The list is part of the command: one that cannot be read is a usage
    // error, as a file given twice is.
    {"a list that does not exist", kOutputError,
     ": cannot open: No such file or directory",
     [](const TestDirectory& dir, const std::string& good) {
       const std::string list = dir.Path("missing.list");
       return Invocation{{good, "--files-from", list}, list, "", {}};
     },
     true},
    BadOutput("output into a missing directory",
              ": cannot create a file in DIR/missing: No such file or "
              "directory",
              [](const TestDirectory& dir) {
                return dir.Path("missing/report.txt");
              }),
    {"output into a directory nobody may write", kOutputError,
     ": cannot create a file in DIR/out: Permission denied",
     [](const TestDirectory& dir, const std::string& good) {
       mkdir(dir.Path("out").c_str(), 0555);
       CommandSetup setup;
       setup.dropRoot = true;
       const std::string target = dir.Path("out/report.txt");
       return Invocation{{good, "-o", target}, target, target, setup};
     }},
    // The write fails part way: the file size limit is below the report's
    // size and the signal it raises is ignored.
    {"output larger than the file size limit", kOutputError,
     ": cannot write: File too large",
     [](const TestDirectory& dir, const std::string&) {
       std::vector<std::string> arguments = CopiedExamples(dir);
       const std::string target = dir.Path("report.txt");
       arguments.insert(arguments.end(), {"-o", target});
       CommandSetup setup;
       setup.fileSizeLimit = 512;
       setup.ignoreFileSizeSignal = true;
       return Invocation{arguments, target, target, setup};
     }},
    BadOutput("output naming an input",
              ": is the input GOOD; the report would replace it",
              [](const TestDirectory& dir) { return dir.Path("good.txt"); }),
    BadOutput("output naming an input through a symlink",
              ": is the input GOOD; the report would replace it",
              [](const TestDirectory& dir) {
                symlink("good.txt", dir.Path("link.txt").c_str());
                return dir.Path("link.txt");
              }),
    BadOutput("output naming an input through a hard link",
              ": is the input GOOD; the report would replace it",
              [](const TestDirectory& dir) {
                link(dir.Path("good.txt").c_str(),
                     dir.Path("hard.txt").c_str());
                return dir.Path("hard.txt");
              }),
    {"output naming the list of inputs", kOutputError,
     ": is the input DIR/list; the report would replace it",
     [](const TestDirectory& dir, const std::string& good) {
       const std::string list = dir.Write("list", good + "\n");
       return Invocation{
           {"--files-from", list, "-f", "-o", list}, list, list, {}};
     }},
};

// The message with its placeholders filled in.
std::string Expected(std::string message, const TestDirectory& dir,
                     const std::string& good) {
  for (const auto& [name, value] :
       {std::pair<std::string, std::string>{"GOOD", good},
        {"DIR", dir.Path()}}) {
    for (std::size_t at = message.find(name); at != std::string::npos;
         at = message.find(name, at + value.size())) {
      message.replace(at, name.size(), value);
    }
  }
  return message;
}

// Every file under the directory with its content and modification time;
// directories with neither.
using Snapshot =
    std::map<std::string,
             std::pair<std::string, std::filesystem::file_time_type>>;

Snapshot Take(const std::string& directory) {
  Snapshot snapshot;
  std::error_code ignored;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(directory, ignored)) {
    const std::string path = entry.path().string();
    if (!entry.is_regular_file(ignored)) {
      snapshot[path] = {};
      continue;
    }
    snapshot[path] = {TestDirectory::ReadFile(path),
                      std::filesystem::last_write_time(path, ignored)};
  }
  return snapshot;
}

// The names in a directory outside the test's (such as /dev), where a
// temporary file could be left.
std::vector<std::string> NamesIn(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry :
       std::filesystem::directory_iterator(directory, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(HostileInputTest, EveryCaseFailsCleanly) {
  std::vector<std::string> skipped;
  for (const HostileCase& c : kCases) {
    for (const bool toFile : {false, true}) {
      if (toFile && !c.eitherOutput) continue;
      SCOPED_TRACE(std::string(c.name) + (toFile ? ", report to a file" : ""));
      TestDirectory dir;
      const std::string good = dir.Write("good.txt", kGoodRun);
      Invocation run = c.make(dir, good);
      if (toFile) {
        run.target = dir.Path("report.txt");
        run.arguments.insert(run.arguments.end(), {"-o", run.target});
      }
      const std::string targetDirectory =
          run.target.empty() ? "" : DirectoryOf(run.target);
      const bool outside = !targetDirectory.empty() &&
                           targetDirectory.rfind(dir.Path() + "/", 0) != 0 &&
                           targetDirectory != dir.Path();
      const Snapshot before = Take(dir.Path());
      const std::vector<std::string> namesBefore =
          outside ? NamesIn(targetDirectory) : std::vector<std::string>{};

      const CommandResult result = CommandRunner::Run(run.arguments, run.setup);

      if (run.setup.dropRoot && result.status == kCannotReachBinary) {
        skipped.push_back(c.name);
        continue;
      }
      EXPECT_EQ(result.status, c.status) << result.err;
      EXPECT_THAT(result.err, StartsWith("scoremerge: " + run.where +
                                         Expected(c.message, dir, good)));
      EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
      EXPECT_THAT(result.err, Not(HasSubstr("Sanitizer")));
      EXPECT_THAT(result.out, IsEmpty());
      // No report, no temporary file, every input as it was.
      EXPECT_EQ(Take(dir.Path()), before);
      if (outside) {
        EXPECT_EQ(NamesIn(targetDirectory), namesBefore);
      }
    }
  }
  if (!skipped.empty()) {
    GTEST_SKIP() << "run as root, and nobody cannot reach " SCOREMERGE_BINARY
                 << " for " << ::testing::PrintToString(skipped);
  }
}

}  // namespace
