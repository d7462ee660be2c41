#include "system/WorkerPool.hh"

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

#include "system/ErrnoText.hh"
#include "system/UsableCpus.hh"

// A batch under way, on the stack of the thread that runs it.
struct WorkerPool::Batch {
  Batch(const Task& work, std::size_t tasks) : task(work), count(tasks) {}

  const Task& task;
  const std::size_t count;
  std::size_t next = 0;  // the next task to take
  std::size_t finished = 0;
  std::exception_ptr error;
  std::size_t errorTask = 0;
  std::condition_variable done;  // the last task finished
};

WorkerPool::WorkerPool(unsigned threads)
    : theSize(threads == 0 ? UsableCpus::Count() : threads) {}

WorkerPool::~WorkerPool() { StopThreads(); }

void WorkerPool::StopThreads() {
  {
    const std::lock_guard<std::mutex> lock(theMutex);
    theStop = true;
  }
  theWork.notify_all();
  for (std::thread& thread : theThreads) thread.join();
  theThreads.clear();
  theStop = false;
}

bool WorkerPool::Start() {
  std::call_once(theStart, [this] {
    std::string reason;
    try {
      while (theThreads.size() + 1 < Size()) {
        theThreads.emplace_back([this] { Work(); });
      }
      return;
    } catch (const std::system_error& e) {
      reason = ErrnoText(e.code().value());
    } catch (const std::bad_alloc&) {
      reason = ErrnoText(ENOMEM);
    }
    // The machine is out of threads or of memory for their stacks: those
    // started, which have taken nothing yet, end.
    theShortfall = "only " + std::to_string(theThreads.size() + 1) +
                   " of the " + std::to_string(Size()) +
                   " threads asked for could be started (" + reason + ")";
    StopThreads();
    theSize = 1;
  });
  return theShortfall.empty();
}

void WorkerPool::Run(std::size_t count, const Task& task) {
  RunBatch(count, task, false);
}

void WorkerPool::RunOn(WorkerPool* pool, std::size_t count, const Task& task) {
  if (pool != nullptr) {
    pool->Run(count, task);
  } else {
    for (std::size_t k = 0; k < count; ++k) task(k);
  }
}

void WorkerPool::With(WorkerPool* pool,
                      const std::function<void(WorkerPool&)>& use) {
  if (pool != nullptr) {
    use(*pool);
    return;
  }
  WorkerPool alone(1);
  use(alone);
}

void WorkerPool::RunFirst(std::size_t count, const Task& task) {
  RunBatch(count, task, true);
}

void WorkerPool::RunBatch(std::size_t count, const Task& task, bool first) {
  if (count == 0) return;
  if (count > 1 && Size() > 1) Start();
  Batch batch{task, count};
  std::unique_lock<std::mutex> lock(theMutex);
  if (first) {
    theBatches.push_front(&batch);
  } else {
    theBatches.push_back(&batch);
  }
  // Wakes no more threads than there are tasks for them, once the lock is
  // free for them to take.
  if (count > 1 && Size() > 1) {
    const bool helping = theHelping > 0;
    lock.unlock();
    if (helping) theHelp.notify_all();
    if (count >= Size()) {
      theWork.notify_all();
    } else {
      for (std::size_t i = 0; i + 1 < count; ++i) theWork.notify_one();
    }
    lock.lock();
  }
  while (batch.next < batch.count) RunNext(batch, lock);
  batch.done.wait(lock, [&batch] { return batch.finished == batch.count; });
  const std::exception_ptr error = batch.error;
  lock.unlock();
  if (error) std::rethrow_exception(error);
}

void WorkerPool::RunNext(Batch& batch, std::unique_lock<std::mutex>& lock) {
  // Tasks are taken under the lock, each once, in order.
  const std::size_t index = batch.next++;
  if (batch.next == batch.count) {
    theBatches.erase(std::find(theBatches.begin(), theBatches.end(), &batch));
  }
  lock.unlock();
  std::exception_ptr error;
  try {
    batch.task(index);
  } catch (...) {
    error = std::current_exception();
  }
  lock.lock();
  if (error && (!batch.error || index < batch.errorTask)) {
    batch.error = error;
    batch.errorTask = index;
  }
  // Under the lock, so that the batch's caller, which then returns and
  // ends the batch, sees it only once this thread is done with it.
  if (++batch.finished == batch.count) batch.done.notify_one();
}

void WorkerPool::Post(Job job) {
  if (Size() > 1) Start();
  if (Size() == 1) return job();
  {
    const std::lock_guard<std::mutex> lock(theMutex);
    theJobs.push_back(std::move(job));
  }
  theWork.notify_one();
}

void WorkerPool::HelpUntil(const std::function<bool()>& ready) {
  std::unique_lock<std::mutex> lock(theMutex);
  while (!ready()) {
    if (!theBatches.empty()) {
      RunNext(*theBatches.front(), lock);
      continue;
    }
    ++theHelping;
    theHelp.wait(lock);
    --theHelping;
  }
}

bool WorkerPool::HelpUntil(const std::function<bool()>& ready,
                           std::chrono::steady_clock::duration period,
                           const std::function<bool()>& meanwhile) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point next = Clock::now() + period;
  std::unique_lock<std::mutex> lock(theMutex);
  while (!ready()) {
    if (Clock::now() >= next) {
      lock.unlock();
      const bool stop = meanwhile();
      lock.lock();
      if (stop) return false;
      next = Clock::now() + period;
      continue;
    }
    if (!theBatches.empty()) {
      RunNext(*theBatches.front(), lock);
      continue;
    }
    ++theHelping;
    theHelp.wait_until(lock, next);
    --theHelping;
  }
  return true;
}

void WorkerPool::Notify() {
  {
    // Under the lock, so that a helper that found ready() false is waiting
    // by now.
    const std::lock_guard<std::mutex> lock(theMutex);
    if (theHelping == 0) return;
  }
  theHelp.notify_all();
}

void WorkerPool::InOrder(std::size_t count, const Maker& make,
                         const Writer& write) {
  // Piece i is made into slot i % slots once the piece a window before it
  // is written, and written by whichever thread finds it next in order, one
  // thread at a time: the writing goes on while the later pieces are made.
  const std::size_t slots = std::min(4 * Size(), count);
  std::vector<std::string> texts(slots);
  std::vector<bool> made(slots);
  std::mutex mutex;
  std::condition_variable written;
  std::size_t next = 0;  // the next piece to write
  bool writing = false;
  bool failed = false;  // no more pieces are made or written
  const auto fail = [&] {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      failed = true;
    }
    written.notify_all();
  };
  Run(count, [&](std::size_t i) {
    std::unique_lock<std::mutex> lock(mutex);
    written.wait(lock, [&] { return failed || i < next + slots; });
    if (failed) return;
    lock.unlock();
    std::string& text = texts[i % slots];
    try {
      text.clear();
      make(i, text);
    } catch (...) {
      fail();
      throw;
    }
    lock.lock();
    made[i % slots] = true;
    if (writing) return;
    writing = true;
    while (!failed && next < count && made[next % slots]) {
      lock.unlock();
      try {
        write(texts[next % slots]);
      } catch (...) {
        fail();
        throw;
      }
      lock.lock();
      made[next % slots] = false;
      ++next;
      written.notify_all();
    }
    writing = false;
  });
}

void WorkerPool::Work() {
  std::unique_lock<std::mutex> lock(theMutex);
  for (;;) {
    theWork.wait(lock, [this] {
      return theStop || !theJobs.empty() || !theBatches.empty();
    });
    if (!theJobs.empty()) {
      {
        const Job job = std::move(theJobs.front());
        theJobs.pop_front();
        lock.unlock();
        job();
      }
      lock.lock();
    } else if (!theBatches.empty()) {
      RunNext(*theBatches.front(), lock);
    } else {
      return;  // stopped, with nothing left to do
    }
  }
}
