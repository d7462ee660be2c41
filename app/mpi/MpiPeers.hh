// The processes of an MPI job as the peers of one merge (MergePeers): rank
// 0 leads, rank r reads the r-th of N contiguous parts of the inputs, and
// the results are combined by a tree reduction that keeps the input order:
// at each step a rank takes in the result of the rank that many places
// after it, its own result first.
//
// Only one thread calls MPI at a time: the thread that runs the merge, and
// the watch's (PeerWatch) that keeps the process's word to the others.
//
// No wait for another process is unbounded: a process stopped (SIGSTOP) or
// cut off would otherwise hang the job. The watch of each process says it
// is alive to every other, at most every theBeatEvery, while the process
// lives, whatever it does meanwhile; a wait ends in PeerSilence once a
// process it waits for has said nothing for theSilence since the wait
// began. Only one of the processes that wait speaks: the first in order
// that is heard from itself. The others wait that long again for it to end
// the job, and then speak all the same.
#ifndef MpiPeers_hh
#define MpiPeers_hh

#include <mpi.h>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include "command/MergePeers.hh"
#include "mpi/PeerWatch.hh"
#include "system/Errors.hh"

// A process waited for said nothing for longer than the wait allows. The
// job cannot end together (that process will not reach the end): it must
// be aborted once the message is written.
class PeerSilence : public ResourceError {
 public:
  PeerSilence(int rank, int size, std::chrono::seconds silence);
};

class MpiPeers : public MergePeers {
 public:
  using Clock = std::chrono::steady_clock;

  MpiPeers(MPI_Comm comm, std::chrono::seconds silence);

  bool Leads() const override { return theRank == 0; }
  int Size() const override { return theSize; }
  void ShareInputs(std::vector<std::string>& paths) override;
  std::pair<std::size_t, std::size_t> Part(std::size_t n) const override;
  void Agree(std::exception_ptr failure) override;
  void StopLaterOnes() override;
  bool EarlierFailed() override;
  std::size_t SumOnLeader(std::size_t count) override;
  std::vector<std::string> GatherOnLeader(const std::string& mine) override;
  void Combine(const std::function<std::string()>& write,
               const std::function<void(const std::string&)>& merge,
               WorkerPool* pool) override;

  int FromLeader(int value) override;
  void WhenEarlierFails(std::function<void()> interrupt) override {
    theWatch.WhenEarlierFails(std::move(interrupt));
  }
  // Waits until every process is here, as MPI_Finalize would, but bounded.
  void Finish();
  // Whether a wait ended in PeerSilence: the job must then be aborted.
  bool Abandoned() const { return theAbandoned; }

 private:
  static constexpr int kAll = -1;

  // Posts one request (post, under the watch's lock) and waits for it.
  void Await(const std::function<void(MPI_Request*)>& post, int peer);
  // Completes the requests, hearing the others meanwhile; throws
  // PeerSilence when peer (kAll: any other process) is silent too long.
  void Wait(MPI_Request* requests, int count, int peer);
  // The first process waited for since start (peer, or kAll) that has said
  // nothing for theSilence; theSize if none.
  int Silent(int peer, Clock::time_point start, Clock::time_point now) const;
  // Whether this process is the one that reports the silence of that one:
  // the first in order, other than it, that is not silent itself.
  bool Speaks(int silent, Clock::time_point now) const;

  // A text of any length: its size, then its bytes in pieces that MPI's
  // int counts can hold. A process whose result could not be written sends
  // kFailed for a size, so that its partner does not wait for it.
  void Send(const std::string* text, int to);
  bool Receive(std::string& text, int from, WorkerPool* pool = nullptr);

  // What StopLaterOnes sends, which must outlive the sends.
  const int theStop = 1;
  MPI_Comm theComm;
  int theRank = 0;
  int theSize = 1;
  std::chrono::seconds theSilence;
  Clock::duration theBeatEvery;
  // Made last: its thread calls MPI from the start.
  PeerWatch theWatch;
  bool theAbandoned = false;
};

#endif
