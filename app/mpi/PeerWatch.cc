#include "mpi/PeerWatch.hh"

#include <utility>

namespace {

// How often the thread tends the word: an earlier process's failure
// reaches what reads here within this, and a beat is at most this late.
constexpr std::chrono::milliseconds kTendEvery(50);

}  // namespace

PeerWatch::PeerWatch(MPI_Comm comm, Clock::duration beatEvery)
    : theComm(comm), theBeatEvery(beatEvery), theLastBeat(Clock::now()) {
  MPI_Comm_rank(theComm, &theRank);
  MPI_Comm_size(theComm, &theSize);
  theHeard.assign(theSize, theLastBeat);
  if (theSize > 1) theThread = std::thread([this] { Watch(); });
}

PeerWatch::~PeerWatch() {
  if (!theThread.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(theEndLock);
    theEnd = true;
  }
  theEndSignal.notify_all();
  theThread.join();
}

void PeerWatch::Tend() {
  const Clock::time_point now = Clock::now();
  if (now - theLastBeat >= theBeatEvery) {
    theLastBeat = now;
    // Sent without waiting; a process that has ended never takes them.
    for (int rank = 0; rank < theSize; ++rank) {
      if (rank == theRank) continue;
      MPI_Request request;
      MPI_Isend(&theAlive, 1, MPI_INT, rank, kAliveTag, theComm, &request);
      MPI_Request_free(&request);
    }
  }
  for (const int tag : {kAliveTag, kStopTag}) {
    for (;;) {
      int arrived = 0;
      MPI_Status status;
      MPI_Iprobe(MPI_ANY_SOURCE, tag, theComm, &arrived, &status);
      if (!arrived) break;
      int word = 0;
      MPI_Recv(&word, 1, MPI_INT, status.MPI_SOURCE, tag, theComm,
               MPI_STATUS_IGNORE);
      // Only earlier processes send a stop; any word is a sign of life.
      if (tag == kStopTag) theEarlierFailed = true;
      theHeard[status.MPI_SOURCE] = Clock::now();
    }
  }
}

void PeerWatch::WhenEarlierFails(std::function<void()> interrupt) {
  const std::lock_guard<std::mutex> lock(theInterruptLock);
  theInterrupt = std::move(interrupt);
}

void PeerWatch::Watch() {
  std::unique_lock<std::mutex> end(theEndLock);
  while (!theEnd) {
    end.unlock();
    {
      const std::unique_lock<std::mutex> mpi = Lock();
      Tend();
    }
    if (theEarlierFailed) {
      const std::lock_guard<std::mutex> lock(theInterruptLock);
      if (theInterrupt) theInterrupt();
    }
    end.lock();
    theEndSignal.wait_for(end, kTendEvery, [this] { return theEnd; });
  }
}
