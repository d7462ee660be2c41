#include "system/WorkerPool.hh"

#include <algorithm>
#include <new>
#include <system_error>

WorkerPool::WorkerPool(unsigned threads) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  theSize = threads == 0 ? cores : std::min(threads, cores);
}

WorkerPool::~WorkerPool() { StopThreads(); }

void WorkerPool::StopThreads() {
  {
    const std::lock_guard<std::mutex> lock(theMutex);
    theStop = true;
  }
  theStart.notify_all();
  for (std::thread& thread : theThreads) thread.join();
  theThreads.clear();
  theStop = false;
}

void WorkerPool::Start() {
  theStarted = true;
  try {
    while (theThreads.size() + 1 < theSize) {
      theThreads.emplace_back([this] { Work(); });
    }
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  if (theThreads.size() + 1 == theSize) return;
  StopThreads();
  theSize = 1;
}

void WorkerPool::Run(std::size_t count, const Task& task) {
  if (count == 0) return;
  if (!theStarted && count > 1 && theSize > 1) Start();
  std::unique_lock<std::mutex> lock(theMutex);
  theTask = &task;
  theCount = count;
  theNext = 0;
  theFinishedCount = 0;
  theError = nullptr;
  // Wakes no more threads than there are tasks for them.
  if (count > 1 && !theThreads.empty()) {
    if (count - 1 >= theThreads.size()) {
      theStart.notify_all();
    } else {
      for (std::size_t i = 0; i + 1 < count; ++i) theStart.notify_one();
    }
  }
  Drain(lock);
  theFinished.wait(lock, [this] { return theFinishedCount == theCount; });
  theTask = nullptr;
  const std::exception_ptr error = theError;
  theError = nullptr;
  lock.unlock();
  if (error) std::rethrow_exception(error);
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

void WorkerPool::Drain(std::unique_lock<std::mutex>& lock) {
  // Tasks are taken under the lock, so a thread never takes one of a later
  // batch with an earlier batch's task.
  while (theNext < theCount) {
    const std::size_t index = theNext++;
    const Task& task = *theTask;
    lock.unlock();
    std::exception_ptr error;
    try {
      task(index);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error && (!theError || index < theErrorTask)) {
      theError = error;
      theErrorTask = index;
    }
    if (++theFinishedCount == theCount) theFinished.notify_one();
  }
}

void WorkerPool::Work() {
  std::unique_lock<std::mutex> lock(theMutex);
  for (;;) {
    theStart.wait(lock, [this] { return theStop || theNext < theCount; });
    if (theStop) return;
    Drain(lock);
  }
}
