#include "system/WorkerPool.hh"

#include <algorithm>
#include <new>
#include <system_error>

WorkerPool::WorkerPool(unsigned threads) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  theSize = threads == 0 ? cores : std::min(threads, cores);
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard<std::mutex> lock(theMutex);
    theStop = true;
  }
  theStart.notify_all();
  for (std::thread& thread : theThreads) thread.join();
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
  {
    const std::lock_guard<std::mutex> lock(theMutex);
    theStop = true;
  }
  theStart.notify_all();
  for (std::thread& thread : theThreads) thread.join();
  theThreads.clear();
  theStop = false;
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
  const std::size_t window = 4 * Size();
  std::vector<std::string> texts(std::min(window, count));
  for (std::size_t first = 0; first < count; first += window) {
    const std::size_t pieces = std::min(window, count - first);
    Run(pieces, [&](std::size_t i) {
      texts[i].clear();
      make(first + i, texts[i]);
    });
    for (std::size_t i = 0; i < pieces; ++i) write(texts[i]);
  }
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
