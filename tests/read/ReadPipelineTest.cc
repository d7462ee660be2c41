// The reading pipeline on its own: that it reads and frees on its pool's
// threads and starts none of its own, what each kind of content hands out,
// and that every file's verdict, a run or its error, comes in file order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SampleRun.hh"
#include "TestDirectory.hh"
#include "ThreadCount.hh"
#include "input/InputError.hh"
#include "input/ScoreFileScan.hh"
#include "read/ReadPipeline.hh"
#include "system/WorkerPool.hh"

namespace {

using Content = ReadPipeline::Content;

const std::string kTwoBlocks =
    "  Number of events processed : 10\n MultiFunctionalDet: phantom\n"
    " PrimitiveScorer: dose\n Number of entries= 2\n"
    " index: 1-2 = 2 +-(REL) 0.125\n index: 7 = 3 +-(REL) 0\n"
    " SUM ALL = 5 +- 0.25\n MultiFunctionalDet: phantom\n"
    " PrimitiveScorer: flux\n Number of entries= 0\n SUM ALL = 1 +- 1\n";

TEST(ReadPipelineTest, ReadsAndFreesOnThePoolsThreadsAlone) {
  TestDirectory dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i) {
    paths.push_back(dir.Write("run" + std::to_string(i) + ".txt", kSampleRun));
  }
  // One file read by every thread, in pieces (ScoreFileScan).
  std::string large = kSampleRun;
  while (large.size() < ReadPipeline::kScanBytes) large += " \n";
  paths.push_back(dir.Write("large.txt", large));
  const std::vector<std::string> one = {paths[0]};
  const std::size_t before = ThreadsBeforeAny();
  ASSERT_GT(before, 0u) << "no /proc/self/task";
  const struct {
    unsigned threads;
    const std::vector<std::string>& paths;
  } cases[] = {{1, paths}, {2, paths}, {4, paths}, {4, one}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, " +
                 std::to_string(c.paths.size()) + " files");
    for (const Content content : {Content::kRecords, Content::kNothing}) {
      // The threads of the pool before have ended.
      ASSERT_EQ(ThreadsSettledTo(before), before);
      WorkerPool pool(c.threads);
      {
        ReadPipeline pipeline(c.paths, pool, content);
        for (const std::string& path : c.paths) {
          LoadedRun loaded = pipeline.Next();
          EXPECT_EQ(loaded.run.file, path);
          // The threads, the caller's included, are the pool's, from the
          // first file read on to the end.
          EXPECT_EQ(ThreadsOf(), before + pool.Size() - 1);
          if (loaded.records) pipeline.Dispose(std::move(*loaded.records));
        }
        // A run large enough to be freed by a job of its own.
        RunRecords records;
        for (std::size_t i = 0; i < ReadPipeline::kFreeHereEntries; ++i) {
          records.NewEntry(std::to_string(i), 1, 0, false);
        }
        pipeline.Dispose(std::move(records));
        EXPECT_EQ(ThreadsOf(), before + pool.Size() - 1);
      }
      EXPECT_EQ(pool.Size(), c.threads);
    }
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
      WorkerPool pool(jobs);
      ReadPipeline pipeline(paths, pool, c.content);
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
    WorkerPool pool(jobs);
    ReadPipeline pipeline(paths, pool, Content::kNothing);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (i % 3 == 1) {
        EXPECT_THROW(pipeline.Next(), InputError) << i;
      } else {
        EXPECT_EQ(pipeline.Next().run.file, paths[i]);
      }
    }
  }
}

// Interrupt, from another thread, gives up a read blocked on a FIFO that
// nobody writes, whether the caller reads it on its own thread (one
// thread) or waits for a reader on the pool: Next throws Abandoned then
// and from then on, and the pipeline ends.
TEST(ReadPipelineTest, InterruptGivesUpABlockedReadOnAnyPool) {
  TestDirectory dir;
  const std::string fifo = dir.Path("never-written.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::string> paths = {dir.Write("run.txt", kSampleRun),
                                          fifo};
  for (const unsigned jobs : {1u, 2u, 4u}) {
    SCOPED_TRACE(jobs);
    WorkerPool pool(jobs);
    ReadPipeline pipeline(paths, pool, Content::kRecords);
    EXPECT_EQ(pipeline.Next().run.file, paths[0]);
    std::atomic<bool> givenUp{false};
    // Again and again: a signal sent before the read blocks is lost.
    std::thread interrupter([&] {
      while (!givenUp) {
        pipeline.Interrupt();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    EXPECT_THROW(pipeline.Next(), ReadPipeline::Abandoned);
    givenUp = true;
    interrupter.join();
    EXPECT_THROW(pipeline.Next(), ReadPipeline::Abandoned);
  }
}

// A large run of one scorer: entries lines of about 30 bytes.
std::string LargeRun(int entries, int repeatedAt = -1) {
  std::string text =
      "  Number of events processed : 100\n MultiFunctionalDet: det\n"
      " PrimitiveScorer: dose\n Number of entries= " +
      std::to_string(entries) + "\n";
  for (int e = 0; e < entries; ++e) {
    const int bin = e == repeatedAt ? 17 : e;
    text += " index: " + std::to_string(bin) + " = " +
            std::to_string(1 + e % 9) + " +-(REL) 0.25\n";
  }
  return text + " SUM ALL = 9 +- 1\n";
}

// Large files read at once, each scanned on the pool, give what one thread
// reading them one by one gives: the same records, the same error where a
// file is bad, in file order; also where each is larger than the window,
// so that the one read ahead is held back while the one before is held.
TEST(ReadPipelineTest, LargeFilesReadAtOnceGiveWhatOneThreadGives) {
  TestDirectory dir;
  std::vector<std::string> paths;
  for (int f = 0; f < 4; ++f) {
    const int entries = 40000 + 1000 * f;
    // The third file lists its bin 17 twice, near its end.
    const std::string text = LargeRun(entries, f == 2 ? entries - 5 : -1);
    ASSERT_GE(text.size(), ReadPipeline::kScanBytes);
    paths.push_back(dir.Write("large" + std::to_string(f) + ".txt", text));
  }
  // What each file gives: its entries, or its error's line and message.
  const auto read = [&paths](unsigned jobs, std::uint64_t window) {
    std::vector<std::string> outcomes;
    WorkerPool pool(jobs);
    ReadPipeline pipeline(paths, pool, Content::kRecords, false, window);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      try {
        LoadedRun loaded = pipeline.Next();
        outcomes.push_back(std::to_string(loaded.records->EntryCount()));
        pipeline.Dispose(std::move(*loaded.records));
      } catch (const InputError& e) {
        outcomes.push_back(std::to_string(e.Line()) + ": " + e.Message());
      }
    }
    return outcomes;
  };
  const std::vector<std::string> alone = read(1, ReadAhead::Bytes(64));
  ASSERT_EQ(alone.size(), 4u);
  EXPECT_EQ(alone[0], "40001");
  EXPECT_EQ(alone[2].substr(0, 6), "42000:");
  EXPECT_EQ(read(6, ReadAhead::Bytes(64)), alone);
  EXPECT_EQ(read(2, 64 << 10), alone);
  EXPECT_EQ(read(6, 64 << 10), alone);
}

// Beside a held run larger than the window, the run read ahead makes half
// that run's text (and a read more: a scan reads a window at a time) and
// waits; once the held run is given back, it is read to its end, whole.
TEST(ReadPipelineTest, ARunReadAheadOfALargeHeldRunWaitsAtHalfItsText) {
  TestDirectory dir;
  const std::string text = LargeRun(160000);
  const std::uint64_t window = 64 << 10;
  const std::uint64_t read = ScoreFileScan::kWindowBytes;
  // Held back before its end.
  ASSERT_GT(text.size(), 2 * read);
  const std::vector<std::string> paths = {dir.Write("first.txt", text),
                                          dir.Write("second.txt", text)};
  for (const unsigned jobs : {2u, 4u}) {
    SCOPED_TRACE(jobs);
    WorkerPool pool(jobs);
    ReadPipeline pipeline(paths, pool, Content::kRecords, false, window);
    LoadedRun first = pipeline.Next();
    ASSERT_TRUE(first.records.has_value());
    // The second run's reader gets to its limit and stops there, short of
    // the end.
    std::uint64_t held = 0;
    while ((held = pipeline.HeldBackText()) == 0 && !pipeline.NextIsRead()) {
      std::this_thread::yield();
    }
    ASSERT_GT(held, 0u);
    EXPECT_FALSE(pipeline.NextIsRead());
    EXPECT_GE(2 * held, text.size());
    EXPECT_LE(held, text.size() / 2 + read);
    EXPECT_EQ(pipeline.HeldBackText(), held);
    pipeline.Dispose(std::move(*first.records));
    const LoadedRun second = pipeline.Next();
    ASSERT_TRUE(second.records.has_value());
    EXPECT_EQ(second.records->EntryCount(), 160001u);
    EXPECT_EQ(second.run.bytesRead, text.size());
    EXPECT_EQ(pipeline.HeldBackText(), 0u);
  }
}

}  // namespace
