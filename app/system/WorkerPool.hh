// A fixed set of threads that runs batches of tasks together with the
// calling thread, started once and used again for every batch, so that
// work split into many small batches (one per file merged) pays for no
// thread start. One batch at a time, from one calling thread.
//
// The threads start with the first batch of more than one task, so that
// work that never needs them (small files) never starts them. Should the
// machine refuse a thread, those started end and every batch runs on the
// calling thread: the tasks and their results are the same.
#ifndef WorkerPool_hh
#define WorkerPool_hh

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class WorkerPool {
 public:
  using Task = std::function<void(std::size_t)>;

  // threads in all, the calling thread included, at most one per core
  // (more would only wait for a core); 0 for one per core.
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The threads a batch runs on, the caller's included.
  std::size_t Size() const { return theSize; }

  // Runs task(0) ... task(count - 1), each once, on the pool's threads and
  // this one, and returns when all have finished. Every task runs even when
  // one throws; then the exception of the lowest-numbered task that threw is
  // rethrown here, whatever the timing.
  void Run(std::size_t count, const Task& task);

  // Makes the texts of pieces 0 ... count - 1 on the pool, a few per thread
  // at a time, and hands each to write in order, so that a large output is
  // formatted on every thread while what is held at once stays bounded.
  // The pieces are written on the pool's threads too, one at a time, while
  // later ones are made. A piece that fails to be made or written ends the
  // work: no later piece is written, and the exception is rethrown here.
  using Maker = std::function<void(std::size_t, std::string&)>;
  using Writer = std::function<void(const std::string&)>;
  void InOrder(std::size_t count, const Maker& make, const Writer& write);

 private:
  // Starts the threads; on failure none is left and the size is 1.
  void Start();
  // Ends and joins every thread started.
  void StopThreads();
  void Work();
  // Takes and runs tasks of the current batch until none is left to take.
  // Called and returns with the lock held.
  void Drain(std::unique_lock<std::mutex>& lock);

  std::mutex theMutex;
  std::condition_variable theStart;     // a batch has tasks to take
  std::condition_variable theFinished;  // the batch's last task finished
  const Task* theTask = nullptr;
  std::size_t theCount = 0;
  std::size_t theNext = 0;
  std::size_t theFinishedCount = 0;
  std::exception_ptr theError;
  std::size_t theErrorTask = 0;
  bool theStop = false;
  std::size_t theSize = 1;
  bool theStarted = false;
  std::vector<std::thread> theThreads;
};

#endif
