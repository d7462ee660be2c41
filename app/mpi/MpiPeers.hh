// The processes of an MPI job as the peers of one merge (MergePeers): rank
// 0 leads, rank r reads the r-th of N contiguous parts of the inputs, and
// the results are combined by a tree reduction that keeps the input order:
// at each step a rank takes in the result of the rank that many places
// after it, its own result first.
//
// Only the thread that runs the merge calls MPI; the reading threads do not.
//
// No wait for another process is unbounded: a process stopped (SIGSTOP) or
// cut off would otherwise hang the job. Each process says it is alive to
// every other, at most every theBeatEvery, between files and while it
// waits; a wait ends in PeerSilence once a process it waits for has said
// nothing for theSilence since the wait began. Only one of the processes
// that wait speaks: the first in order that is heard from itself. The
// others wait that long again for it to end the job, and then speak all
// the same.
#ifndef MpiPeers_hh
#define MpiPeers_hh

#include <mpi.h>

#include <chrono>
#include <vector>

#include "command/MergePeers.hh"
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
               const std::function<void(const std::string&)>& merge) override;

  int FromLeader(int value) override;
  void KeepAlive() override {
    Beat();
    Hear();
  }
  // Waits until every process is here, as MPI_Finalize would, but bounded.
  void Finish();
  // Whether a wait ended in PeerSilence: the job must then be aborted.
  bool Abandoned() const { return theAbandoned; }

 private:
  static constexpr int kAll = -1;

  // Completes the requests, hearing the others meanwhile; throws
  // PeerSilence when peer (kAll: any other process) is silent too long.
  void Wait(MPI_Request* requests, int count, int peer);
  // Tells every other process that this one is alive, at most every
  // theBeatEvery.
  void Beat();
  // Takes in what the others said of being alive.
  void Hear();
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
  bool Receive(std::string& text, int from);

  // What StopLaterOnes and Beat send, which must outlive the sends.
  const int theStop = 1;
  const int theAlive = 1;
  MPI_Comm theComm;
  int theRank = 0;
  int theSize = 1;
  std::chrono::seconds theSilence;
  Clock::duration theBeatEvery;
  Clock::time_point theLastBeat;
  // When each process was last heard from.
  std::vector<Clock::time_point> theHeard;
  bool theAbandoned = false;
};

#endif
