// A process's word to the others of its MPI job, kept by a thread of its
// own while the process lives, whatever the rest of it does (reading one
// long file on its own thread, checking every file while the others wait):
// it tells the others that this one is alive, at most every beatEvery,
// takes in what the others said of being alive, and takes the word of an
// earlier process that failed, which it passes on at once to what was
// given to WhenEarlierFails. Only a process that is stopped or cut off
// falls silent, which is what the others' bound on waiting is for.
//
// The word goes through rank 0, so that a beat costs two messages a
// process, not one to every other: each process tells rank 0, and rank 0
// tells each how long ago it last heard from every process. A process
// that has not heard from rank 0 for a few beats tells every other
// directly until it does again, so that once rank 0 is silent the others
// still know of each other, and the silent one is rank 0.
//
// Every MPI call of the process is made under Lock(), one thread at a time
// (MPI_THREAD_SERIALIZED).
#ifndef PeerWatch_hh
#define PeerWatch_hh

#include <mpi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class PeerWatch {
 public:
  using Clock = std::chrono::steady_clock;

  PeerWatch(MPI_Comm comm, Clock::duration beatEvery);
  // Ends the thread; no MPI call is made for the watch after it.
  ~PeerWatch();
  PeerWatch(const PeerWatch&) = delete;
  PeerWatch& operator=(const PeerWatch&) = delete;

  // The lock every MPI call of the process is made under.
  std::unique_lock<std::mutex> Lock() {
    return std::unique_lock<std::mutex>(theMpi);
  }
  // Under the lock: says this process is alive where it is time to, and
  // takes in what has arrived.
  void Tend();
  // Under the lock: when the process was last heard from.
  Clock::time_point Heard(int rank) const { return theHeard[rank]; }

  // Whether an earlier process has said that it failed.
  bool EarlierFailed() const { return theEarlierFailed; }
  // Called on the watch's thread, over and over until replaced, once an
  // earlier process has failed; an empty function calls nothing. When it
  // returns, the function it replaced is no longer being called.
  void WhenEarlierFails(std::function<void()> interrupt);

  // What an earlier process sends the later ones when it fails, and what
  // every process sends to say it is alive.
  static constexpr int kStopTag = 12;
  static constexpr int kAliveTag = 13;

 private:
  // The thread: tends the word until the watch ends.
  void Watch();

  MPI_Comm theComm;
  int theRank = 0;
  int theSize = 1;
  const Clock::duration theBeatEvery;
  // Rank 0's word to each other process: how many milliseconds ago it last
  // heard from each, sent while the send before to that process is done.
  void SendAges(Clock::time_point now);
  // Takes in what a process said.
  void Take(int source, int tag, const std::vector<int>& word,
            Clock::time_point now);

  // What Tend sends, which must outlive the sends: a process's word, and
  // rank 0's to each process with the send that carries it.
  const int theAlive = 1;
  std::vector<std::vector<int>> theAges;
  std::vector<MPI_Request> theAgeSends;
  std::mutex theMpi;
  // Under theMpi: when this process last said it is alive, and when each
  // was last heard from.
  Clock::time_point theLastBeat;
  std::vector<Clock::time_point> theHeard;
  std::atomic<bool> theEarlierFailed{false};
  std::mutex theInterruptLock;
  std::function<void()> theInterrupt;
  std::mutex theEndLock;
  std::condition_variable theEndSignal;
  bool theEnd = false;
  std::thread theThread;
};

#endif
