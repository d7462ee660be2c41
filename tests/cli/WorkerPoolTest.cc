// WorkerPool: every task of a batch runs exactly once, batch after batch on
// the same threads, and a failing task is reported as the lowest-numbered
// one that failed, after all the others ran.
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

}  // namespace
