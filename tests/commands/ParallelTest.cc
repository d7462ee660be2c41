// scoremerge -j N: the same report, the same diagnostics and the same first
// error whatever the number of threads, and the same report as the command
// built with the reference nested-loop merge.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "CommandRunner.hh"
#include "GeneratedRuns.hh"
#include "TestDirectory.hh"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Runs with what makes a merge hard: ranges spelled differently from run to
// run, bins that some runs lack, a scorer that only some runs have, zero
// errors, and one gzip file. Their values are random, so none is measured
// well enough for the check of values to judge (errors of 6% and more).
std::vector<std::string> WriteRuns(const TestDirectory& dir, int count) {
  std::mt19937 rng(11);
  const std::vector<std::vector<std::string>> spellings = {
      {"0-1", "0.0-1.0", "0e0-1e0"},
      {"1-2", "1.0-2.0", "1e0-2e0"},
      {"-5--3", "-5.0--3", "-5--3.0"},
      {"1e-05-2e-05", "1E-5-2E-5", "0.00001-0.00002"}};
  std::vector<std::string> paths;
  for (int run = 0; run < count; ++run) {
    std::string text =
        "  Number of events processed : " + std::to_string(1000 + 17 * run) +
        "\n";
    auto block = [&](const std::string& detector, const std::string& name,
                     const std::vector<std::string>& indices) {
      text += " MultiFunctionalDet: " + detector +
              "\n PrimitiveScorer: " + name +
              "\n Number of entries= " + std::to_string(indices.size()) + "\n";
      double sum = 0;
      for (const std::string& index : indices) {
        const double value = (rng() % 1000) / 137.0;
        const double error = rng() % 5 == 0 ? 0 : 0.06 + (rng() % 100) / 400.0;
        sum += value;
        text += " index: " + index + " = " + std::to_string(value) +
                " +-(REL) " + std::to_string(error) + "\n";
      }
      text += " SUM ALL = " + std::to_string(sum) + " +- " +
              std::to_string(0.1 * sum) + "\n";
    };
    std::vector<std::string> bins;
    for (int bin = 0; bin < 200; ++bin) {
      if (rng() % 10 != 0) bins.push_back(std::to_string(bin));
    }
    std::shuffle(bins.begin(), bins.end(), rng);
    block("phantom", "dose", bins);
    std::vector<std::string> ranges;
    for (std::size_t r = 0; r < spellings.size(); ++r) {
      if (rng() % 4 == 0) continue;
      ranges.push_back(spellings[r][rng() % 3]);
    }
    block("phantom", "spectrum", ranges);
    if (run % 4 == 2) block("shield", "flux", {"7", "8"});
    const std::string name = "run" + std::to_string(run) + ".txt";
    paths.push_back(run == 5 ? dir.WriteGzip(name + ".gz", text)
                             : dir.Write(name, text));
  }
  return paths;
}

std::string WithoutAddresses(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "0x") == 0) {
      out += "0xADDR";
      for (i += 2; i < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[i]));
           ++i) {
      }
    } else {
      out += text[i++];
    }
  }
  return out;
}

TEST(ParallelTest, EveryNumberOfThreadsGivesTheSameReport) {
  TestDirectory dir;
  const std::vector<std::string> runs = WriteRuns(dir, 24);
  std::string reference;
  std::string warnings;
  // The tables too: their extras (runs with the entry, propagated error)
  // are added run by run in file order.
  std::string csvReference;
  std::string jsonReference;
  const auto tables = [&dir](const std::string& name) {
    return std::vector<std::string>{"--csv", dir.Path(name + ".csv"), "--json",
                                    dir.Path(name + ".json")};
  };
  const auto read = [&dir](const std::string& name) {
    return std::make_pair(TestDirectory::ReadFile(dir.Path(name + ".csv")),
                          TestDirectory::ReadFile(dir.Path(name + ".json")));
  };
  for (const std::string jobs : {"1", "2", "3", "8", "32"}) {
    std::vector<std::string> arguments = runs;
    arguments.insert(arguments.end(), {"-q", "-j", jobs});
    const std::vector<std::string> tableArguments = tables("t" + jobs);
    arguments.insert(arguments.end(), tableArguments.begin(),
                     tableArguments.end());
    const CommandResult result = CommandRunner::Run(arguments);
    ASSERT_EQ(result.status, 0) << result.err;
    const auto [csv, json] = read("t" + jobs);
    if (reference.empty()) {
      reference = result.out;
      warnings = result.err;
      csvReference = csv;
      jsonReference = json;
      EXPECT_THAT(csv, HasSubstr("phantom,spectrum,"));
      EXPECT_THAT(reference, HasSubstr("MultiFunctionalDet: shield"));
      EXPECT_THAT(reference, HasSubstr("spectrum SUM ALL"));
      // The scorer only some runs have is the one thing that does not fit;
      // ranges spelled otherwise are the same bins.
      EXPECT_EQ(warnings,
                "scoremerge: warning: 6 runs have other detector/scorer pairs "
                "than the other 18 runs (a scorer a run lacks is merged "
                "without that run and its events): " +
                    runs[2] + " (has 'shield/flux'), " + runs[6] +
                    " (has 'shield/flux'), " + runs[10] +
                    " (has 'shield/flux') and 3 more\n");
    } else {
      EXPECT_EQ(result.out, reference) << "-j " << jobs;
      EXPECT_EQ(result.err, warnings) << "-j " << jobs;
      EXPECT_EQ(csv, csvReference) << "-j " << jobs;
      EXPECT_EQ(json, jsonReference) << "-j " << jobs;
    }
  }
  std::vector<std::string> nested = runs;
  nested.insert(nested.end(), {"-q", "-j", "4"});
  const std::vector<std::string> tableArguments = tables("nested");
  nested.insert(nested.end(), tableArguments.begin(), tableArguments.end());
  CommandSetup nestedLoop;
  nestedLoop.binary = SCOREMERGE_NESTED_LOOP_BINARY;
  const CommandResult result = CommandRunner::Run(nested, nestedLoop);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, reference) << "nested loop";
  EXPECT_EQ(result.err, warnings) << "nested loop";
  EXPECT_EQ(read("nested"), std::make_pair(csvReference, jsonReference))
      << "nested loop";
}

// Runs large enough that each one's merge is spread over the threads: the
// scorers at once, and the entries of the larger ones in ranges at once.
// Every output is the same bytes whatever the number of threads.
TEST(ParallelTest, EveryNumberOfThreadsWritesTheSameOutputs) {
  TestDirectory dir;
  std::vector<std::string> runs;
  const std::vector<std::string> texts = GeneratedRuns(8, 5, 700);
  for (std::size_t r = 0; r < texts.size(); ++r) {
    runs.push_back(dir.Write("big" + std::to_string(r) + ".txt", texts[r]));
  }
  const std::vector<std::string> outputs = {"report", "csv", "json", "state"};
  std::vector<std::string> reference;
  // The read-ahead window changes how many runs are read at once, never
  // what is merged: the smallest holds one run at a time, the largest all.
  const std::vector<std::vector<std::string>> settings = {
      {"-j", "1"},
      {"-j", "2"},
      {"-j", "7"},
      {},
      {"-j", "7", "--read-ahead", "1"},
      {"--read-ahead", "4096"}};
  for (const std::vector<std::string>& setting : settings) {
    std::string tag = "default";
    for (const std::string& word : setting) tag += word;
    std::vector<std::string> arguments = runs;
    arguments.insert(arguments.end(),
                     {"-q", "-o", dir.Path("report-" + tag), "--csv",
                      dir.Path("csv-" + tag), "--json", dir.Path("json-" + tag),
                      "--state-out", dir.Path("state-" + tag)});
    arguments.insert(arguments.end(), setting.begin(), setting.end());
    const CommandResult result = CommandRunner::Run(arguments);
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> written;
    for (const std::string& output : outputs) {
      written.push_back(TestDirectory::ReadFile(dir.Path(output + "-" + tag)));
    }
    if (reference.empty()) {
      reference = written;
      // The merge had bins to adopt and ranges spelled two ways to match.
      EXPECT_THAT(reference[0], HasSubstr("index: 20999 "));
      EXPECT_THAT(reference[0], HasSubstr("index: 2099.75-2100 "));
      EXPECT_THAT(reference[0], HasSubstr("MultiFunctionalDet: shield"));
      continue;
    }
    for (std::size_t o = 0; o < outputs.size(); ++o) {
      EXPECT_TRUE(written[o] == reference[o])
          << outputs[o] << " differs with " << tag;
    }
  }
}

TEST(ParallelTest, DiagnosticsComeInFileOrderWhateverTheThreads) {
  TestDirectory dir;
  const std::vector<std::string> runs = WriteRuns(dir, 8);
  for (const std::string verbosity : {"1", "2"}) {
    std::vector<std::string> outputs;
    for (const std::string jobs : {"1", "6"}) {
      std::vector<std::string> arguments = runs;
      const std::string report = dir.Path("report-" + jobs + "-" + verbosity);
      arguments.insert(arguments.end(),
                       {"-j", jobs, "-v", verbosity, "-o", report});
      const CommandResult result = CommandRunner::Run(arguments);
      ASSERT_EQ(result.status, 0) << result.err;
      outputs.push_back(WithoutAddresses(result.out) + "--- report\n" +
                        TestDirectory::ReadFile(report));
    }
    EXPECT_THAT(outputs[0], HasSubstr("SCORER TO ADD"));
    EXPECT_EQ(outputs[0], outputs[1]) << "-v " << verbosity;
  }
}

// At verbosity 0 the records are built on the reading threads while each
// file is parsed; from 1 on, the parsed values are replayed into records on
// the merging thread, between the merges, as the library's calling order
// has it. Every verbosity and number of threads gives the same report.
TEST(ParallelTest, RecordsBuiltWhileReadingOrReplayedGiveTheSameReport) {
  TestDirectory dir;
  const std::vector<std::string> runs = WriteRuns(dir, 16);
  std::vector<std::string> reports;
  for (const std::string verbosity : {"0", "1", "2"}) {
    for (const std::string jobs : {"1", "5"}) {
      std::vector<std::string> arguments = runs;
      const std::string report = dir.Path("report-" + verbosity + jobs);
      arguments.insert(arguments.end(),
                       {"-q", "-j", jobs, "-v", verbosity, "-o", report});
      const CommandResult result = CommandRunner::Run(arguments);
      ASSERT_EQ(result.status, 0) << result.err;
      reports.push_back(TestDirectory::ReadFile(report));
    }
  }
  EXPECT_THAT(reports[0], HasSubstr("SUM ALL"));
  for (const std::string& report : reports) EXPECT_EQ(report, reports[0]);
}

TEST(ParallelTest, TheFirstBadFileInOrderIsReported) {
  TestDirectory dir;
  std::vector<std::string> runs = WriteRuns(dir, 12);
  dir.Write("run4.txt", "  Number of events processed : 10\n oops\n");
  dir.Write("run9.txt", "");
  for (const std::string jobs : {"1", "3", "12"}) {
    std::vector<std::string> arguments = runs;
    arguments.insert(arguments.end(),
                     {"-j", jobs, "-o", dir.Path("report.txt")});
    const CommandResult result = CommandRunner::Run(arguments);
    EXPECT_EQ(result.status, 2) << "-j " << jobs;
    EXPECT_EQ(result.err, "scoremerge: " + dir.Path("run4.txt") +
                              ":2: expected a 'MultiFunctionalDet: NAME' "
                              "line, found 'oops'\n")
        << "-j " << jobs;
    EXPECT_THAT(dir.Names(), ::testing::Not(::testing::Contains("report.txt")));
  }
}

TEST(ParallelTest, RefusesANumberOfThreadsBelowOne) {
  const CommandResult result = CommandRunner::Run({"-j", "0", "x.txt"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "scoremerge: -j: expected a whole number of at least 1, got "
            "'0'\n");
  EXPECT_THAT(result.out, IsEmpty());
}

TEST(ParallelTest, RefusesAReadAheadWindowBelowOneMiB) {
  const CommandResult result =
      CommandRunner::Run({"--read-ahead", "0", "x.txt"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "scoremerge: --read-ahead: expected a whole number of at least 1, "
            "got '0'\n");
  EXPECT_THAT(result.out, IsEmpty());
}

}  // namespace
