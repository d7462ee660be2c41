// WorkerPool: every task of a batch runs exactly once, batch after batch on
// the same threads, and a failing task is reported as the lowest-numbered
// one that failed, after all the others ran; pieces made on the pool are
// written each once, in order, and a failing piece ends the writing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "system/WorkerPool.hh"

namespace {

struct PoolCase {
  unsigned threads;
  std::size_t tasks;
};

class WorkerPoolRuns : public ::testing::TestWithParam<PoolCase> {};

TEST_P(WorkerPoolRuns, EveryTaskOnceInEveryBatch) {
  const PoolCase& c = GetParam();
  WorkerPool pool(c.threads);
  // 0 is one thread per core, and there are never more.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  EXPECT_EQ(pool.Size(), c.threads == 0 ? cores : std::min(c.threads, cores));
  std::set<std::thread::id> threads;
  std::mutex mutex;
  for (int batch = 0; batch < 200; ++batch) {
    std::vector<std::atomic<int>> runs(c.tasks);
    pool.Run(c.tasks, [&](std::size_t i) {
      ++runs[i];
      const std::lock_guard<std::mutex> lock(mutex);
      threads.insert(std::this_thread::get_id());
    });
    for (std::size_t i = 0; i < c.tasks; ++i) {
      ASSERT_EQ(runs[i].load(), 1) << "batch " << batch << " task " << i;
    }
  }
  // Never more threads than the pool has, whatever ran where.
  EXPECT_LE(threads.size(), pool.Size());
}

INSTANTIATE_TEST_SUITE_P(Sizes, WorkerPoolRuns,
                         ::testing::Values(PoolCase{1, 5}, PoolCase{0, 3},
                                           PoolCase{4, 1}, PoolCase{4, 3},
                                           PoolCase{4, 64}, PoolCase{9, 0}),
                         [](const ::testing::TestParamInfo<PoolCase>& info) {
                           return std::to_string(info.param.threads) +
                                  "threads" + std::to_string(info.param.tasks) +
                                  "tasks";
                         });

TEST(WorkerPool, RethrowsTheLowestFailingTaskAfterAllRan) {
  WorkerPool pool(6);
  for (int batch = 0; batch < 50; ++batch) {
    std::atomic<int> ran{0};
    try {
      pool.Run(40, [&](std::size_t i) {
        ++ran;
        if (i == 7 || i == 12 || i == 39) {
          throw std::runtime_error("task " + std::to_string(i));
        }
      });
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "task 7");
    }
    EXPECT_EQ(ran.load(), 40);
  }
  // A batch after a failure runs normally.
  std::atomic<int> ran{0};
  pool.Run(10, [&](std::size_t) { ++ran; });
  EXPECT_EQ(ran.load(), 10);
}

TEST(WorkerPool, WritesEveryPieceOnceInOrder) {
  // Counts below, at and far above the pieces held at once (four a thread).
  const struct {
    unsigned threads;
    std::size_t pieces;
  } cases[] = {{1, 0}, {1, 9}, {4, 1}, {4, 16}, {4, 17}, {7, 500}, {0, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, " +
                 std::to_string(c.pieces) + " pieces");
    WorkerPool pool(c.threads);
    std::vector<std::atomic<int>> makes(c.pieces);
    std::vector<std::string> written;
    pool.InOrder(
        c.pieces,
        [&](std::size_t p, std::string& text) {
          ++makes[p];
          // Uneven pieces, so that they finish out of order.
          text = std::string(p % 7 * 300, '.') + std::to_string(p);
        },
        [&](const std::string& text) { written.push_back(text); });
    ASSERT_EQ(written.size(), c.pieces);
    for (std::size_t p = 0; p < c.pieces; ++p) {
      EXPECT_EQ(makes[p].load(), 1) << p;
      EXPECT_EQ(written[p], std::string(p % 7 * 300, '.') + std::to_string(p));
    }
  }
}

TEST(WorkerPool, APieceThatFailsEndsTheWriting) {
  WorkerPool pool(4);
  for (const bool inWrite : {false, true}) {
    SCOPED_TRACE(inWrite ? "written" : "made");
    std::vector<std::size_t> written;
    try {
      pool.InOrder(
          200,
          [&](std::size_t p, std::string& text) {
            if (!inWrite && p == 40) throw std::runtime_error("piece 40");
            text = std::to_string(p);
          },
          [&](const std::string& text) {
            if (inWrite && text == "40") throw std::runtime_error("piece 40");
            written.push_back(std::stoul(text));
          });
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "piece 40");
    }
    // What was written came in order and stopped before the piece.
    ASSERT_LE(written.size(), 40u);
    for (std::size_t p = 0; p < written.size(); ++p) EXPECT_EQ(written[p], p);
    // The pool goes on working.
    std::atomic<int> ran{0};
    pool.Run(10, [&](std::size_t) { ++ran; });
    EXPECT_EQ(ran.load(), 10);
  }
}

}  // namespace
