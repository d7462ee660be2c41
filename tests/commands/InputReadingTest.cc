// How the command reads its inputs: compressed data told by its content
// whatever the name, damaged streams refused with the library's reason,
// standard input as "-", a reader's memory bounded however large the file,
// and a machine that runs short never taken for a bad file.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CommandRunner.hh"
#include "Compression.hh"
#include "TestDirectory.hh"

namespace {

using namespace std::string_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kExamples = SCOREMERGE_EXAMPLES;

const Compression kFormats[] = {Compression::kGzip, Compression::kXz,
                                Compression::kZstd, Compression::kBzip2};

// This process's resident memory now.
long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::string Example(const std::string& name) {
  return TestDirectory::ReadFile(kExamples + "/" + name);
}

TEST(InputReadingTest, CompressedRunsAreReadByTheirContent) {
  TestDirectory dir;
  const std::string text = Example("run2.txt");
  const CommandResult plain = CommandRunner::Run({kExamples + "/run2.txt"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  // Split inside a line: members need not end where lines do.
  const std::string head = text.substr(0, text.size() / 2 + 3);
  const std::string tail = text.substr(head.size());
  for (const Compression format : kFormats) {
    const std::string suffix = SuffixOf(format);
    const struct {
      std::string name;
      std::string content;
    } variants[] = {
        {"run" + suffix, Compress(format, text)},
        {"run.txt", Compress(format, text)},
        {"two-members" + suffix,
         Compress(format, head) + Compress(format, tail)},
    };
    for (const auto& variant : variants) {
      SCOPED_TRACE(variant.name);
      const std::string path = dir.Write(variant.name, variant.content);
      const CommandResult result = CommandRunner::Run({path});
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.out, plain.out);
    }
  }
}

// A zstd stream may begin with a skippable frame (parallel compressors
// write their frame index in one); the data frames after it are the run.
TEST(InputReadingTest, ZstdAfterASkippableFrameIsReadAsZstd) {
  TestDirectory dir;
  const std::string text = Example("run2.txt");
  const CommandResult plain = CommandRunner::Run({kExamples + "/run2.txt"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string payload = "index";
  const std::string skippable =
      "\x50\x2a\x4d\x18"s + char(payload.size()) + "\0\0\0"s + payload;
  const std::string path =
      dir.Write("run.zst", skippable + Compress(Compression::kZstd, text));
  const CommandResult result = CommandRunner::Run({path});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, plain.out);
}

TEST(InputReadingTest, DamagedCompressedDataIsRefusedWithItsReason) {
  const std::string text = Example("run2.txt");
  for (const Compression format : kFormats) {
    const std::string suffix = SuffixOf(format);
    const std::string whole = Compress(format, text);
    std::string flipped = whole;
    // In the check of the data for gzip, xz and bzip2; in the frame header
    // for Zstandard, whose frames carry no check by default.
    const std::size_t at = format == Compression::kZstd    ? 4
                           : format == Compression::kBzip2 ? whole.size() - 3
                                                           : whole.size() - 6;
    flipped[at] ^= 0x55;
    const struct {
      const char* damage;
      std::string content;
      std::string message;
    } cases[] = {
        {"cut short", whole.substr(0, whole.size() * 2 / 3),
         ": the compressed data ends early (truncated " + suffix + " file)"},
        {"flipped byte", flipped, ": corrupt compressed data ("},
        {"text after the data", whole + "junk\n",
         ": garbage after the end of the compressed data\n"},
    };
    for (const auto& bad : cases) {
      SCOPED_TRACE(suffix + " " + bad.damage);
      TestDirectory dir;
      const std::string path = dir.Write("run" + suffix, bad.content);
      const CommandResult result =
          CommandRunner::Run({kExamples + "/run1.txt", path});
      EXPECT_EQ(result.status, 2) << result.err;
      EXPECT_THAT(result.err, StartsWith("scoremerge: " + path + bad.message));
      EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
      EXPECT_THAT(result.out, IsEmpty());
    }
  }
}

TEST(InputReadingTest, DashReadsARunFromStandardInput) {
  const std::string text = Example("run2.txt");
  const CommandResult plain =
      CommandRunner::Run({kExamples + "/run1.txt", kExamples + "/run2.txt"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  for (const std::string& input : {text, Compress(Compression::kXz, text)}) {
    CommandSetup setup;
    setup.input = input;
    const CommandResult result =
        CommandRunner::Run({kExamples + "/run1.txt", "-"}, setup);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, plain.out);
  }
}

TEST(InputReadingTest, StandardInputIsNamedAndTakenOnce) {
  TestDirectory dir;
  const std::string list = dir.Write("list", kExamples + "/run1.txt\n");
  ExpectEachRefused({
      {{"-"},
       "  Number of events processed : 10\n junk\n",
       2,
       "scoremerge: standard input:2: expected a 'MultiFunctionalDet: NAME' "
       "line, found 'junk'\n"},
      {{"-", kExamples + "/run1.txt", "-"},
       Example("run2.txt"),
       1,
       "scoremerge: standard input ('-') is named twice as an input\n"},
      {{"--files-from", "-", "-"},
       list,
       1,
       "scoremerge: standard input ('-') cannot be both the list of files "
       "and an input\n"},
  });
}

// Half a gigabyte of zeros in a few hundred kilobytes: held whole, it would
// take that much memory before the first line is looked at.
TEST(InputReadingTest, ACompressionBombIsRefusedAtItsFirstLine) {
  TestDirectory dir;
  const std::string member =
      Compress(Compression::kGzip, std::string(64u << 20, '\0'));
  std::string bomb;
  for (int i = 0; i < 8; ++i) bomb += member;
  const std::string path = dir.Write("bomb.txt", bomb);
  // The command starts as a copy of this process, whose memory counts
  // towards its peak until it runs the binary.
  const long before = ResidentKb();
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    const CommandResult result =
        CommandRunner::Run({"-j", jobs, kExamples + "/run1.txt", path});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "scoremerge: " + path +
                              ":1: control character '\\x00' in the line "
                              "(binary data?)\n");
    EXPECT_LT(result.maxResidentKb, before + 128 * 1024);
  }
}

// The same for a merge state whose second line never ends: refused at that
// line, as a run file's would be, without taking it whole.
TEST(InputReadingTest, AStateWithALineWithoutEndIsRefusedAtThatLine) {
  TestDirectory dir;
  const std::string member =
      Compress(Compression::kGzip, std::string(64u << 20, 'x'));
  std::string bomb = Compress(Compression::kGzip, "scoremerge-state 1\n");
  for (int i = 0; i < 8; ++i) bomb += member;
  const std::string path = dir.Write("bomb.state", bomb);
  const long before = ResidentKb();
  for (const char* command : {"merge", "--check"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> arguments = {kExamples + "/run1.txt", path};
    if (std::string(command) == "--check") arguments.push_back("--check");
    const CommandResult result = CommandRunner::Run(arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_THAT(result.err + result.out,
                HasSubstr(path + ":2: the line is longer than 1048576 bytes "
                                 "(binary data?)\n"));
    EXPECT_LT(result.maxResidentKb, before + 128 * 1024);
  }
}

// The command's first input is a FIFO: once the command holds it open, it
// may open no further descriptor. Every later file then cannot be opened:
// the machine's limit, which --skip-bad must not take for bad files.
TEST(InputReadingTest, RunningOutOfDescriptorsIsNoBadFile) {
#ifdef SCOREMERGE_SANITIZED
  // The sanitizers' runtime opens a pipe to check memory it reports on,
  // and without a descriptor it reports valid objects as bad.
  GTEST_SKIP() << "the sanitizers' runtime needs a free descriptor";
#endif
  TestDirectory dir;
  const std::string fifo = dir.Path("first.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  CommandSetup setup;
  setup.whileRunning = [&](pid_t child) {
    int fd = -1;
    // The FIFO opens for writing once the command has it open for reading.
    for (int tries = 0; fd < 0 && tries < 30000; ++tries) {
      fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) usleep(1000);
    }
    ASSERT_GE(fd, 0) << "the command never opened " << fifo;
    const rlimit none{3, 3};  // standard input, output and error
    EXPECT_EQ(prlimit(child, RLIMIT_NOFILE, &none, nullptr), 0);
    const std::string text = Example("run1.txt");
    EXPECT_EQ(write(fd, text.data(), text.size()),
              static_cast<ssize_t>(text.size()));
    close(fd);
  };
  const CommandResult result = CommandRunner::Run(
      {"-k", "-j", "1", fifo, kExamples + "/run2.txt", kExamples + "/run3.txt"},
      setup);
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.err, "scoremerge: " + kExamples +
                            "/run2.txt: cannot open: Too many open files; "
                            "no output written\n");
  EXPECT_THAT(result.out, IsEmpty());
}

// With the address space capped, thread stacks run out after a few dozen
// threads, as a user's limit on processes or memory would make them (a cap
// on processes does not bind root, which CI runs as). The runs are then
// read on one thread: the same report, and a warning.
TEST(InputReadingTest, ThreadsThatCannotStartLeaveTheSameReport) {
#ifdef SCOREMERGE_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime needs the whole address space";
#endif
  // With fewer files the threads are first asked for to read them; with
  // more, to look at their names before any is read.
  for (const int files : {200, 1100}) {
    SCOPED_TRACE(std::to_string(files) + " files");
    TestDirectory dir;
    std::vector<std::string> runs;
    for (int i = 0; i < files; ++i) {
      runs.push_back(dir.Write(
          "run" + std::to_string(i) + ".txt",
          "  Number of events processed : " + std::to_string(100 + i) +
              "\n MultiFunctionalDet: phantom\n PrimitiveScorer: dose\n"
              " Number of entries= 1\n index: 3 = " +
              std::to_string(i) + " +-(REL) 0.125\n SUM ALL = 2 +- 0.25\n"));
    }
    const CommandResult plain = [&] {
      std::vector<std::string> arguments{"-q", "-j", "1"};
      arguments.insert(arguments.end(), runs.begin(), runs.end());
      return CommandRunner::Run(arguments);
    }();
    ASSERT_EQ(plain.status, 0) << plain.err;
    for (const char* command : {"merge", "--check"}) {
      SCOPED_TRACE(command);
      std::vector<std::string> arguments{"-q", "-j", "1000"};
      if (std::string(command) == "--check") arguments.push_back("--check");
      arguments.insert(arguments.end(), runs.begin(), runs.end());
      CommandSetup setup;
      setup.addressSpaceLimit = std::size_t(512) << 20;
      const CommandResult result = CommandRunner::Run(arguments, setup);
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.signal, 0);
      EXPECT_THAT(result.err, StartsWith("scoremerge: warning: only "));
      EXPECT_THAT(result.err,
                  HasSubstr(" of the 1000 threads asked for could "
                            "be started (Resource temporarily "
                            "unavailable); reading on one thread\n"));
      if (std::string(command) == "merge") {
        EXPECT_EQ(result.out, plain.out);
      }
    }
  }
}

// The first file is bad and the second a FIFO that nobody writes: the
// command ends with the first file's error, without waiting for the FIFO.
// Should it wait, the test opens the FIFO after a minute, so that the
// command can end, and fails.
TEST(InputReadingTest, TheFirstErrorEndsTheReadsInFlight) {
  TestDirectory dir;
  const std::string bad = dir.Write("bad.txt", "junk\n");
  const std::string fifo = dir.Path("fifo.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const char* jobs : {"2", "4"}) {
    SCOPED_TRACE(jobs);
    std::atomic<bool> unblocked{false};
    CommandSetup setup;
    std::thread watchdog;
    setup.whileRunning = [&](pid_t child) {
      watchdog = std::thread([&, child] {
        for (int tries = 0; tries < 60000; ++tries) {
          if (kill(child, 0) != 0) return;
          int status = 0;
          if (waitpid(child, &status, WNOHANG | WNOWAIT) == child) return;
          usleep(1000);
        }
        unblocked = true;
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
      });
    };
    const CommandResult result = CommandRunner::Run(
        {"-j", jobs, bad, fifo, kExamples + "/run1.txt"}, setup);
    watchdog.join();
    EXPECT_FALSE(unblocked) << "the command waited for the FIFO";
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err,
              "scoremerge: " + bad +
                  ":1: expected the events line 'Number of events processed "
                  ": N', found 'junk'\n");
  }
}

// A run given as a FIFO, which can be read once only, at every verbosity:
// nothing opens it ahead of its turn, so the merge is the one of the same
// runs given as files, diagnostics and all. Should the command open the
// FIFO twice, the second open is released with an empty file after a
// minute, and the test fails.
TEST(InputReadingTest, AFifoIsReadOnceAtEveryVerbosity) {
  TestDirectory dir;
  const std::string fifo = dir.Path("fifo.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto lost = signal(SIGPIPE, SIG_IGN);
  // Library diagnostics name records by their addresses.
  const std::regex address("0x[0-9a-f]+");
  for (const char* verbosity : {"0", "1", "2"}) {
    for (const bool first : {true, false}) {
      for (const bool skipBad : {false, true}) {
        SCOPED_TRACE("-v "s + verbosity + (first ? ", first" : ", second") +
                     (skipBad ? ", -k" : ""));
        std::vector<std::string> options = {"-q", "-v", verbosity};
        if (skipBad) options.push_back("-k");
        const auto Arguments = [&](const std::string& output,
                                   const std::string& second) {
          std::vector<std::string> arguments = options;
          arguments.insert(arguments.end(), {"-o", dir.Path(output)});
          if (!first) arguments.push_back(kExamples + "/run1.txt");
          arguments.push_back(second);
          if (first) arguments.push_back(kExamples + "/run1.txt");
          arguments.push_back(kExamples + "/run3.txt");
          return arguments;
        };
        const CommandResult files =
            CommandRunner::Run(Arguments("files.txt", kExamples + "/run2.txt"));
        ASSERT_EQ(files.status, 0) << files.err;
        std::atomic<bool> released{false};
        std::thread writer;
        CommandSetup setup;
        setup.whileRunning = [&](pid_t child) {
          writer = std::thread([&, child] {
            const std::string text = Example("run2.txt");
            int fd = -1;
            for (int tries = 0; fd < 0 && tries < 30000; ++tries) {
              fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
              if (fd < 0) usleep(1000);
            }
            if (fd < 0) return;
            fcntl(fd, F_SETFL, 0);
            if (write(fd, text.data(), text.size()) < 0) {
              // The reader went away early.
            }
            close(fd);
            for (int tries = 0; tries < 60000; ++tries) {
              int status = 0;
              if (waitpid(child, &status, WNOHANG | WNOWAIT) != 0) return;
              usleep(1000);
            }
            released = true;
            const int again = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (again >= 0) close(again);
          });
        };
        const CommandResult piped =
            CommandRunner::Run(Arguments("fifo.out", fifo), setup);
        writer.join();
        EXPECT_FALSE(released) << "the command opened the FIFO again";
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.err, files.err);
        EXPECT_EQ(std::regex_replace(piped.out, address, "0x"),
                  std::regex_replace(files.out, address, "0x"));
        EXPECT_EQ(TestDirectory::ReadFile(dir.Path("fifo.out")),
                  TestDirectory::ReadFile(dir.Path("files.txt")));
        std::remove(dir.Path("fifo.out").c_str());
        std::remove(dir.Path("files.txt").c_str());
      }
    }
  }
  signal(SIGPIPE, lost);
}

}  // namespace
