#include "mpi/PeerWatch.hh"

#include <algorithm>
#include <deque>
#include <limits>
#include <utility>

namespace {

// How often the thread tends the word: an earlier process's failure
// reaches what reads here within this, and a beat is at most this late.
constexpr std::chrono::milliseconds kTendEvery(50);

// The beats without a word from rank 0 after which a process tells every
// other directly.
constexpr int kRelayBeats = 3;

}  // namespace

PeerWatch::PeerWatch(MPI_Comm comm, Clock::duration beatEvery)
    : theComm(comm), theBeatEvery(beatEvery), theLastBeat(Clock::now()) {
  MPI_Comm_rank(theComm, &theRank);
  MPI_Comm_size(theComm, &theSize);
  theHeard.assign(theSize, theLastBeat);
  if (theRank == 0) {
    theAges.assign(theSize, std::vector<int>(theSize, 0));
    theAgeSends.assign(theSize, MPI_REQUEST_NULL);
  }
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
  // A send to a process that never took it (stopped) is let go; its word
  // stays where the send may still read it.
  static std::deque<std::vector<int>> unsent;
  const std::unique_lock<std::mutex> mpi = Lock();
  for (std::size_t rank = 0; rank < theAgeSends.size(); ++rank) {
    if (theAgeSends[rank] == MPI_REQUEST_NULL) continue;
    MPI_Request_free(&theAgeSends[rank]);
    unsent.push_back(std::move(theAges[rank]));
  }
}

void PeerWatch::Tend() {
  const Clock::time_point now = Clock::now();
  if (now - theLastBeat >= theBeatEvery) {
    theLastBeat = now;
    if (theRank == 0) {
      SendAges(now);
    } else {
      // Sent without waiting; a process that has ended never takes them.
      const bool relayed = now - theHeard[0] <= kRelayBeats * theBeatEvery;
      for (int rank = 0; rank < (relayed ? 1 : theSize); ++rank) {
        if (rank == theRank) continue;
        MPI_Request request;
        MPI_Isend(&theAlive, 1, MPI_INT, rank, kAliveTag, theComm, &request);
        MPI_Request_free(&request);
      }
    }
  }
  std::vector<int> word;
  for (const int tag : {kAliveTag, kStopTag}) {
    for (;;) {
      int arrived = 0;
      MPI_Status status;
      MPI_Iprobe(MPI_ANY_SOURCE, tag, theComm, &arrived, &status);
      if (!arrived) break;
      int count = 0;
      MPI_Get_count(&status, MPI_INT, &count);
      word.assign(static_cast<std::size_t>(std::max(count, 1)), 0);
      MPI_Recv(word.data(), count, MPI_INT, status.MPI_SOURCE, tag, theComm,
               MPI_STATUS_IGNORE);
      word.resize(static_cast<std::size_t>(count));
      Take(status.MPI_SOURCE, tag, word, Clock::now());
    }
  }
}

void PeerWatch::SendAges(Clock::time_point now) {
  for (int rank = 1; rank < theSize; ++rank) {
    MPI_Request& send = theAgeSends[rank];
    if (send != MPI_REQUEST_NULL) {
      int done = 0;
      MPI_Test(&send, &done, MPI_STATUS_IGNORE);
      // Not taken yet: the process is told at a later beat.
      if (!done) continue;
    }
    std::vector<int>& ages = theAges[rank];
    for (int of = 0; of < theSize; ++of) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
          now - theHeard[of]);
      ages[of] = static_cast<int>(std::min<std::chrono::milliseconds::rep>(
          ms.count(), std::numeric_limits<int>::max()));
    }
    ages[0] = 0;
    MPI_Isend(ages.data(), theSize, MPI_INT, rank, kAliveTag, theComm, &send);
  }
}

void PeerWatch::Take(int source, int tag, const std::vector<int>& word,
                     Clock::time_point now) {
  // Only earlier processes send a stop; any word is a sign of life.
  if (tag == kStopTag) theEarlierFailed = true;
  theHeard[source] = now;
  if (tag != kAliveTag || source != 0 || theRank == 0 ||
      word.size() != theHeard.size()) {
    return;
  }
  // Rank 0's ages: a process heard from there is heard from here, as long
  // ago, where nothing more recent came directly.
  for (std::size_t of = 1; of < theHeard.size(); ++of) {
    if (static_cast<int>(of) == theRank) continue;
    theHeard[of] =
        std::max(theHeard[of], now - std::chrono::milliseconds(word[of]));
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
