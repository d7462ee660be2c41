// The processes one merge is spread over (scoremerge-mpi), as the merge
// command sees them: one of them leads (gathers the inputs, writes the
// outputs), each reads and merges its own contiguous part of the inputs,
// and at the end their results are combined into the leader's in input
// order. Every process runs the same stages and, after each, all agree
// whether any failed, so that they end together with one message.
#ifndef MergePeers_hh
#define MergePeers_hh

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class WorkerPool;

class MergePeers {
 public:
  virtual ~MergePeers() = default;

  virtual bool Leads() const = 0;
  // How many processes there are.
  virtual int Size() const = 0;

  // Gives every process the leader's inputs.
  virtual void ShareInputs(std::vector<std::string>& paths) = 0;
  // The part [first, second) of n inputs that this process reads.
  virtual std::pair<std::size_t, std::size_t> Part(std::size_t n) const = 0;

  // Called by every process after a stage with what the stage failed with
  // there (null if it did not). Returns only when no process failed;
  // otherwise the first process in order that failed reports its failure
  // (one message, which the leader writes) and every process throws
  // PeerFailure with its status.
  virtual void Agree(std::exception_ptr failure) = 0;

  // While the processes read: tells those after this one that it failed,
  // so that they stop (what they merge can no longer be used, and the
  // failure reported is this one's or an earlier one's); and whether one
  // before this one has failed so.
  virtual void StopLaterOnes() = 0;
  virtual bool EarlierFailed() = 0;

  // Once a process before this one has failed so, interrupt is called
  // (from another thread, over and over) until replaced; an empty function
  // calls nothing. When this returns, the function replaced is no longer
  // being called.
  virtual void WhenEarlierFails(std::function<void()> interrupt) = 0;

  // The leader's value, on every process.
  virtual int FromLeader(int value) = 0;

  // The sum of a count over all processes, on the leader.
  virtual std::size_t SumOnLeader(std::size_t count) = 0;
  // A text of every process, on the leader in process order (its own
  // first); elsewhere none.
  virtual std::vector<std::string> GatherOnLeader(const std::string& mine) = 0;

  // Combines the results of all processes into the leader's, in process
  // order: a process gives its result as the bytes of a merge state's
  // binary form (write) to a process before it, which merges it on after
  // its own (merge). Agrees on failures after every step.
  // With a pool, the room for what is received is made ready on its
  // threads.
  virtual void Combine(const std::function<std::string()>& write,
                       const std::function<void(const std::string&)>& merge,
                       WorkerPool* pool) = 0;
};

// A merge failed on some process; the message has been written.
class PeerFailure : public std::exception {
 public:
  explicit PeerFailure(int status) : theStatus(status) {}
  int Status() const { return theStatus; }
  const char* what() const noexcept override {
    return "the merge failed on another process";
  }

 private:
  int theStatus;
};

// A process before this one failed while they read; this one stops, and
// the earlier one's failure is reported.
class EarlierFailure : public std::exception {
 public:
  const char* what() const noexcept override {
    return "the merge failed on an earlier process";
  }
};

#endif
