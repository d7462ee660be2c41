// The command's threads: a fixed number in all, the thread that made the
// pool included, which do every piece of its work, and the one place that
// starts them. Work comes to the pool in two shapes:
// - batches of tasks (Run, RunFirst, InOrder), which the calling thread runs
// too
//   and waits for: a merge spread over the threads, the lines of an output
//   formatted at once, the pieces of a file scanned at once. Any thread
//   may run a batch, one of the pool's own included (a file being read
//   scans its text on the pool), and several batches may be under way at
//   once; each caller takes the tasks of its own batch until none is left,
//   so a batch finishes even while every other thread is busy;
// - jobs (Post), each run whole on one of the pool's threads: reading a
//   file, freeing a merged run. The pool's threads take a job before a
//   task, since a job is what a batch's caller cannot do for itself.
// The threads are started once and used again for every batch and job, so
// that work split into many small batches (one per file merged) pays for no
// thread start. They start with the first batch of more than one task or
// the first job (or Start), so that work that never needs them (one small
// file) never starts them. Should the machine refuse a thread, those
// started end and every batch runs on the calling thread, and every job at
// once where it is posted: the tasks and their results are the same.
#ifndef WorkerPool_hh
#define WorkerPool_hh

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class WorkerPool {
 public:
  using Task = std::function<void(std::size_t)>;
  using Job = std::function<void()>;

  // threads in all, the calling thread included; 0 for the CPUs this
  // process may run on (UsableCpus). More than those is honoured: the
  // threads then share the CPUs.
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The threads in all, the caller's included: as asked, or 1 once the
  // machine refused to start them.
  std::size_t Size() const { return theSize.load(); }

  // Starts the threads unless they were started; false if the machine
  // refused one, now or before, and then Size() is 1 and Shortfall() says
  // so.
  bool Start();
  // Empty, or the threads that could be started of those asked for, with
  // the system's reason: "only 3 of the 8 threads asked for could be
  // started (Resource temporarily unavailable)".
  const std::string& Shortfall() const { return theShortfall; }

  // Runs task(0) ... task(count - 1), each once, on the pool's threads and
  // this one, and returns when all have finished. Every task runs even when
  // one throws; then the exception of the lowest-numbered task that threw is
  // rethrown here, whatever the timing. Any thread may call it, one of the
  // pool's own (in a task or a job) included.
  void Run(std::size_t count, const Task& task);
  // As Run on pool, or one after the other on this thread where there is
  // none (the first to throw ends them).
  static void RunOn(WorkerPool* pool, std::size_t count, const Task& task);
  // Calls use with pool, or, where there is none, with a pool of this
  // thread alone made for the call (which starts no thread): for work
  // written for a pool (InOrder, a writer that keeps one) that a caller
  // may ask for without one.
  static void With(WorkerPool* pool,
                   const std::function<void(WorkerPool&)>& use);
  // As Run, with the batch's tasks taken before those of the batches
  // already under way: for work that what those batches lead to waits for
  // (the reading of the next run, which the merge of this one does not
  // hold up).
  void RunFirst(std::size_t count, const Task& task);

  // Makes the texts of pieces 0 ... count - 1 on the pool, a few per thread
  // at a time, and hands each to write in order, so that a large output is
  // formatted on every thread while what is held at once stays bounded.
  // The pieces are written on the pool's threads too, one at a time, while
  // later ones are made. A piece that fails to be made or written ends the
  // work: no later piece is written, and the exception is rethrown here.
  using Maker = std::function<void(std::size_t, std::string&)>;
  using Writer = std::function<void(const std::string&)>;
  void InOrder(std::size_t count, const Maker& make, const Writer& write);

  // Runs the job on one of the pool's threads, jobs in the order posted,
  // and returns at once; with no threads to run it (Size() 1), runs it here
  // before returning. The job must not throw, and the poster sees to it
  // that what the job uses outlives it.
  void Post(Job job);

  // Runs tasks of the batches under way here until ready() is true,
  // waiting for more while there are none: for a thread that would
  // otherwise only wait for what the pool's threads do (the merging thread
  // waiting for the run being read), so that it adds to them. Not for a
  // thread inside a task of a batch, which might take a task that waits
  // for its own. ready is called under the pool's lock and must take no
  // lock; whoever makes it true calls Notify then.
  void HelpUntil(const std::function<bool()>& ready);
  // The same, calling meanwhile every period at most (without the lock,
  // between tasks) and giving up, with false, once it returns true.
  bool HelpUntil(const std::function<bool()>& ready,
                 std::chrono::steady_clock::duration period,
                 const std::function<bool()>& meanwhile);
  void Notify();

 private:
  struct Batch;

  // Run, the batch put first or last among those under way.
  void RunBatch(std::size_t count, const Task& task, bool first);
  // Ends and joins every thread started, once the jobs posted have run.
  void StopThreads();
  void Work();
  // Takes the batch's next task and runs it. Called and returns with the
  // lock held; the batch has a task left to take.
  void RunNext(Batch& batch, std::unique_lock<std::mutex>& lock);

  std::mutex theMutex;
  std::condition_variable theWork;  // a job or a task to take
  std::condition_variable theHelp;  // a task to take, or Notify
  std::size_t theHelping = 0;       // threads waiting in HelpUntil
  // The batches with tasks left to take, the oldest first but for those
  // of RunFirst, each put before all.
  std::deque<Batch*> theBatches;
  std::deque<Job> theJobs;
  bool theStop = false;
  std::atomic<std::size_t> theSize{1};
  std::once_flag theStart;
  std::string theShortfall;
  std::vector<std::thread> theThreads;
};

#endif
