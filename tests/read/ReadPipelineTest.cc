// The reading pipeline on its own: how many threads a number of jobs
// starts, what each kind of content hands out, and that every file's
// verdict, a run or its error, comes in file order.
#include <dirent.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SampleRun.hh"
#include "TestDirectory.hh"
#include "input/InputError.hh"
#include "read/ReadPipeline.hh"

namespace {

using Content = ReadPipeline::Content;

std::size_t ThreadsOfThisProcess() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  std::size_t count = 0;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

const std::string kTwoBlocks =
    "  Number of events processed : 10\n MultiFunctionalDet: phantom\n"
    " PrimitiveScorer: dose\n Number of entries= 2\n"
    " index: 1-2 = 2 +-(REL) 0.125\n index: 7 = 3 +-(REL) 0\n"
    " SUM ALL = 5 +- 0.25\n MultiFunctionalDet: phantom\n"
    " PrimitiveScorer: flux\n Number of entries= 0\n SUM ALL = 1 +- 1\n";

TEST(ReadPipelineTest, JobsAreThreadsInAllCountingTheCaller) {
  TestDirectory dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i) {
    paths.push_back(dir.Write("run" + std::to_string(i) + ".txt", kSampleRun));
  }
  const std::vector<std::string> one = {paths[0]};
  ASSERT_GT(ThreadsOfThisProcess(), 0u) << "no /proc/self/task";
  // Readers are jobs - 1, no more than the files; the thread that frees
  // large runs starts with the first of them only.
  const struct {
    unsigned jobs;
    const std::vector<std::string>& paths;
    std::size_t started;
  } cases[] = {{1, paths, 0}, {2, paths, 1}, {4, paths, 3}, {4, one, 1}};
  // Every pipeline stays until the end, so that no thread ends while
  // threads are counted.
  std::vector<std::unique_ptr<ReadPipeline>> pipelines;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.jobs) + " jobs, " +
                 std::to_string(c.paths.size()) + " files");
    for (const Content content : {Content::kRecords, Content::kNothing}) {
      const std::size_t before = ThreadsOfThisProcess();
      pipelines.push_back(
          std::make_unique<ReadPipeline>(c.paths, c.jobs, content));
      EXPECT_EQ(ThreadsOfThisProcess(), before + c.started);
    }
  }
  for (const auto& pipeline : pipelines) {
    EXPECT_EQ(pipeline->Next().run.file, paths[0]);
  }
}

TEST(ReadPipelineTest, OnlyALargeRunIsFreedOnAThreadOfItsOwn) {
  TestDirectory dir;
  const std::vector<std::string> paths = {dir.Write("a.txt", kSampleRun),
                                          dir.Write("b.txt", kSampleRun)};
  for (const unsigned jobs : {1u, 2u}) {
    SCOPED_TRACE(jobs);
    ReadPipeline pipeline(paths, jobs, Content::kRecords);
    LoadedRun first = pipeline.Next();
    ASSERT_TRUE(first.records.has_value());
    const std::size_t before = ThreadsOfThisProcess();
    pipeline.Dispose(std::move(*first.records));
    EXPECT_EQ(ThreadsOfThisProcess(), before);
    RunRecords large;
    for (std::size_t i = 0; i < ReadPipeline::kFreeHereEntries; ++i) {
      large.NewEntry(std::to_string(i), 1, 0, false);
    }
    pipeline.Dispose(std::move(large));
    pipeline.Dispose(RunRecords());
    // With jobs 1 everything is freed on the calling thread.
    EXPECT_EQ(ThreadsOfThisProcess(), before + (jobs > 1 ? 1 : 0));
    EXPECT_EQ(pipeline.Next().run.file, paths[1]);
  }
}

TEST(ReadPipelineTest, EachContentHandsOutWhatItNamesAndTheSameHeader) {
  TestDirectory dir;
  const std::vector<std::string> paths = {dir.Write("run.txt", kTwoBlocks)};
  for (const unsigned jobs : {1u, 3u}) {
    SCOPED_TRACE(jobs);
    const struct {
      Content content;
      bool records;
      bool entries;
    } cases[] = {{Content::kRecords, true, false},
                 {Content::kEntries, false, true},
                 {Content::kNothing, false, false}};
    for (const auto& c : cases) {
      ReadPipeline pipeline(paths, jobs, c.content);
      const LoadedRun loaded = pipeline.Next();
      const ParsedRun& run = loaded.run;
      EXPECT_EQ(run.file, paths[0]);
      EXPECT_EQ(run.nEvents, 10);
      EXPECT_EQ(run.bytesRead, kTwoBlocks.size());
      ASSERT_EQ(run.blocks.size(), 2u);
      EXPECT_EQ(run.blocks[1].scorerName, "flux");
      EXPECT_EQ(run.blocks[0].entries.size(), c.entries ? 3u : 0u);
      EXPECT_EQ(run.blocks[1].entries.size(), c.entries ? 1u : 0u);
      ASSERT_EQ(loaded.records.has_value(), c.records);
      if (c.records) {
        EXPECT_EQ(loaded.records->ScorerCount(), 2u);
        EXPECT_EQ(loaded.records->EntryCount(), 4u);
      }
    }
  }
}

TEST(ReadPipelineTest, EveryFileGivesItsRunOrItsErrorInFileOrder) {
  TestDirectory dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 9; ++i) {
    const bool bad = i % 3 == 1;
    paths.push_back(dir.Write("run" + std::to_string(i) + ".txt",
                              bad ? "oops\n" : kSampleRun));
  }
  for (const unsigned jobs : {1u, 2u, 6u}) {
    SCOPED_TRACE(jobs);
    ReadPipeline pipeline(paths, jobs, Content::kNothing);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (i % 3 == 1) {
        EXPECT_THROW(pipeline.Next(), InputError) << i;
      } else {
        EXPECT_EQ(pipeline.Next().run.file, paths[i]);
      }
    }
  }
}

}  // namespace
