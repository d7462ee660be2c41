// WorkerPool: every task of a batch runs exactly once, batch after batch on
// the same threads, and a failing task is reported as the lowest-numbered
// one that failed, after all the others ran (without a pool, they run here
// in order until one fails); pieces made on the pool are written each
// once, in order, and a failing piece ends the writing;
// batches run at once from several threads, the pool's own included, and
// jobs, all on the pool's threads: the process has no more threads than
// the pool's size; a thread that waits for the pool's work helps with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ThreadCount.hh"
#include "system/UsableCpus.hh"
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
  // 0 is one thread per CPU this process may run on; more are as asked.
  EXPECT_EQ(pool.Size(), c.threads == 0 ? UsableCpus::Count() : c.threads);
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
                                           PoolCase{4, 64}, PoolCase{9, 0},
                                           PoolCase{64, 200}),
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

TEST(WorkerPool, RunsOnAPoolOrInOrderHereWithoutOne) {
  WorkerPool pool(4);
  const struct {
    WorkerPool* pool;
    std::size_t ran;  // of 10 tasks, of which 3 and 6 throw
  } cases[] = {{&pool, 10}, {nullptr, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pool != nullptr ? "a pool" : "none");
    std::vector<std::size_t> order;
    std::mutex mutex;
    try {
      WorkerPool::RunOn(c.pool, 10, [&](std::size_t i) {
        {
          const std::lock_guard<std::mutex> lock(mutex);
          order.push_back(i);
        }
        if (i == 3 || i == 6) throw std::runtime_error(std::to_string(i));
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "3");
    }
    ASSERT_EQ(order.size(), c.ran);
    if (c.pool == nullptr) {
      for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
    }
  }
}

TEST(WorkerPool, LendsAPoolOrOneOfThisThreadAlone) {
  WorkerPool pool(4);
  const struct {
    WorkerPool* pool;
    std::size_t size;
  } cases[] = {{&pool, 4}, {nullptr, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pool != nullptr ? "a pool" : "none");
    int calls = 0;
    std::string written;
    WorkerPool::With(c.pool, [&](WorkerPool& on) {
      ++calls;
      if (c.pool != nullptr) {
        EXPECT_EQ(&on, c.pool);
      }
      EXPECT_EQ(on.Size(), c.size);
      on.InOrder(
          3, [](std::size_t i, std::string& text) { text = std::to_string(i); },
          [&](const std::string& text) { written += text; });
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(written, "012");
  }
  // What use throws reaches the caller.
  EXPECT_THROW(
      WorkerPool::With(nullptr,
                       [](WorkerPool&) { throw std::runtime_error("in use"); }),
      std::runtime_error);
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

TEST(WorkerPool, BatchesFromJobsAndTheirTasksShareItsThreads) {
  const std::size_t before = ThreadsBeforeAny();
  ASSERT_GT(before, 0u) << "no /proc/self/task";
  for (const unsigned size : {1u, 2u, 3u, 8u}) {
    SCOPED_TRACE(size);
    // The threads of the pool before have ended.
    ASSERT_EQ(ThreadsSettledTo(before), before);
    std::size_t most = 0;
    {
      WorkerPool pool(size);
      constexpr std::size_t kJobs = 12;
      std::vector<std::atomic<int>> runs(kJobs * 50);
      std::mutex mutex;
      std::condition_variable ended;
      std::size_t done = 0;
      std::set<std::thread::id> threads;
      // Each job runs a batch whose tasks run batches of their own, while
      // this thread runs batches too.
      for (std::size_t j = 0; j < kJobs; ++j) {
        pool.Post([&, j] {
          pool.Run(5, [&](std::size_t t) {
            pool.Run(10, [&](std::size_t u) {
              ++runs[j * 50 + t * 10 + u];
              const std::lock_guard<std::mutex> lock(mutex);
              threads.insert(std::this_thread::get_id());
              most = std::max(most, ThreadsOf());
            });
          });
          const std::lock_guard<std::mutex> lock(mutex);
          ++done;
          ended.notify_all();
        });
      }
      for (int batch = 0; batch < 20; ++batch) {
        pool.Run(7, [&](std::size_t) {
          const std::lock_guard<std::mutex> lock(mutex);
          threads.insert(std::this_thread::get_id());
        });
      }
      std::unique_lock<std::mutex> lock(mutex);
      ended.wait(lock, [&] { return done == kJobs; });
      for (std::size_t i = 0; i < runs.size(); ++i) {
        ASSERT_EQ(runs[i].load(), 1) << i;
      }
      EXPECT_LE(threads.size(), size);
    }
    EXPECT_EQ(most, before + size - 1);
  }
}

TEST(WorkerPool, AThreadWaitingForTheJobsHelpsWithTheirTasks) {
  WorkerPool pool(2);  // this thread and one of the pool's
  const std::thread::id here = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable helped;
  std::size_t tasksHere = 0;
  std::atomic<bool> done{false};
  // The job's first task waits for one of the others to run here: only a
  // helping thread can take it, the pool's own being in the first.
  pool.Post([&] {
    pool.Run(4, [&](std::size_t) {
      std::unique_lock<std::mutex> lock(mutex);
      if (std::this_thread::get_id() == here) {
        ++tasksHere;
        helped.notify_all();
      } else {
        helped.wait_for(lock, std::chrono::seconds(30),
                        [&] { return tasksHere > 0; });
      }
    });
    done = true;
    pool.Notify();
  });
  pool.HelpUntil([&] { return done.load(); });
  EXPECT_TRUE(done.load());
  EXPECT_GT(tasksHere, 0u);
  // Ready already: nothing to wait for.
  pool.HelpUntil([] { return true; });
}

TEST(WorkerPool, AHelperIsCalledMeanwhileAndGivesUpWhenItSaysSo) {
  WorkerPool pool(2);
  const std::thread::id here = std::this_thread::get_id();
  // Nothing makes it ready: the wait ends when meanwhile says so, on the
  // third call, each made on the waiting thread.
  int calls = 0;
  bool elsewhere = false;
  EXPECT_FALSE(pool.HelpUntil([] { return false; },
                              std::chrono::milliseconds(1),
                              [&] {
                                elsewhere |= std::this_thread::get_id() != here;
                                return ++calls == 3;
                              }));
  EXPECT_EQ(calls, 3);
  EXPECT_FALSE(elsewhere);
  // Made ready by a job, while meanwhile never gives up.
  std::atomic<bool> done{false};
  pool.Post([&] {
    done = true;
    pool.Notify();
  });
  EXPECT_TRUE(pool.HelpUntil([&] { return done.load(); },
                             std::chrono::milliseconds(1),
                             [] { return false; }));
  EXPECT_TRUE(done.load());
}

// A batch run first has its tasks taken before those of a batch under way
// already. The pool's one thread is held in a job while two callers start
// a batch each, taking its first task themselves, which waits: once let
// go, the thread takes the task left of the batch run first, then the
// other's.
TEST(WorkerPool, TakesTheTasksOfABatchRunFirstBeforeThoseUnderWay) {
  WorkerPool pool(2);
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> log;
  int waiting = 0;  // callers in their first task
  bool jobGoes = false;
  bool done = false;
  const auto task = [&](const std::string& batch) {
    return [&, batch](std::size_t t) {
      std::unique_lock<std::mutex> lock(mutex);
      if (t == 0) {
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [&] { return done; });
        return;
      }
      log.push_back(batch);
      done = true;
      changed.notify_all();
    };
  };
  const auto waitFor = [&](int callers) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return waiting == callers; });
  };
  pool.Post([&] {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return jobGoes; });
  });
  std::thread under([&] { pool.Run(2, task("under way")); });
  waitFor(1);
  std::thread first([&] { pool.RunFirst(2, task("first")); });
  waitFor(2);
  {
    const std::lock_guard<std::mutex> lock(mutex);
    jobGoes = true;
  }
  changed.notify_all();
  under.join();
  first.join();
  EXPECT_EQ(log, (std::vector<std::string>{"first", "under way"}));
}

TEST(WorkerPool, RunsAJobWhereItIsPostedWithoutThreads) {
  WorkerPool pool(1);
  const std::thread::id here = std::this_thread::get_id();
  std::thread::id ranOn;
  pool.Post([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(ranOn, here);
  EXPECT_TRUE(pool.Start());
  EXPECT_EQ(pool.Shortfall(), "");
}

}  // namespace
