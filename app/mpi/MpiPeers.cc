#include "mpi/MpiPeers.hh"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>

#include "command/CommandFailure.hh"

namespace {

constexpr std::uint64_t kFailed = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kPiece = std::uint64_t(1) << 30;
constexpr int kTag = 11;
constexpr int kStopTag = 12;
constexpr int kAliveTag = 13;

// A wait tests its requests this many times before it sleeps between
// tests, so that quick exchanges are not slowed.
constexpr unsigned kSpins = 1000;
constexpr std::chrono::microseconds kNap(200);

}  // namespace

PeerSilence::PeerSilence(int rank, int size, std::chrono::seconds silence)
    : ResourceError(
          "rank " + std::to_string(rank) + " of " + std::to_string(size),
          "said nothing for " + std::to_string(silence.count()) +
              " s, longer than --peer-wait allows (stopped, or cut off "
              "from the others?)") {}

MpiPeers::MpiPeers(MPI_Comm comm, std::chrono::seconds silence)
    : theComm(comm),
      theSilence(silence),
      // Often enough that a late beat is no silence; at most every 10 s,
      // so that many processes do not flood each other.
      theBeatEvery(std::min<Clock::duration>(
          std::chrono::duration_cast<Clock::duration>(silence) / 8,
          std::chrono::seconds(10))),
      theLastBeat(Clock::now()) {
  MPI_Comm_rank(theComm, &theRank);
  MPI_Comm_size(theComm, &theSize);
  theHeard.assign(theSize, theLastBeat);
}

void MpiPeers::ShareInputs(std::vector<std::string>& paths) {
  // The paths joined with NULs, which no path holds.
  std::string joined;
  if (Leads()) {
    for (const std::string& path : paths) {
      joined += path;
      joined += '\0';
    }
  }
  std::uint64_t size = joined.size();
  MPI_Request request;
  MPI_Ibcast(&size, 1, MPI_UINT64_T, 0, theComm, &request);
  Wait(&request, 1, kAll);
  joined.resize(size);
  for (std::uint64_t done = 0; done < size; done += kPiece) {
    MPI_Ibcast(&joined[done], static_cast<int>(std::min(kPiece, size - done)),
               MPI_BYTE, 0, theComm, &request);
    Wait(&request, 1, kAll);
  }
  if (Leads()) return;
  paths.clear();
  std::size_t start = 0;
  for (std::size_t end; (end = joined.find('\0', start)) != std::string::npos;
       start = end + 1) {
    paths.push_back(joined.substr(start, end - start));
  }
}

std::pair<std::size_t, std::size_t> MpiPeers::Part(std::size_t n) const {
  const auto bound = [&](int rank) {
    return static_cast<std::size_t>(static_cast<unsigned __int128>(n) *
                                    static_cast<unsigned>(rank) /
                                    static_cast<unsigned>(theSize));
  };
  return {bound(theRank), bound(theRank + 1)};
}

void MpiPeers::Agree(std::exception_ptr failure) {
  const int mine = failure ? theRank : theSize;
  int first = theSize;
  MPI_Request request;
  MPI_Iallreduce(&mine, &first, 1, MPI_INT, MPI_MIN, theComm, &request);
  Wait(&request, 1, kAll);
  if (first == theSize) return;
  // The first process in order to fail speaks for all: its failure comes
  // from the earliest inputs, as a merge in one process would have met it.
  int status = 0;
  if (theRank == first) {
    try {
      std::rethrow_exception(failure);
    } catch (...) {
      status = CommandFailure::Report();
    }
  }
  MPI_Ibcast(&status, 1, MPI_INT, first, theComm, &request);
  Wait(&request, 1, kAll);
  throw PeerFailure(status);
}

void MpiPeers::StopLaterOnes() {
  // Sent without waiting: a later process that has finished reading never
  // takes it, and need not.
  for (int rank = theRank + 1; rank < theSize; ++rank) {
    MPI_Request request;
    MPI_Isend(&theStop, 1, MPI_INT, rank, kStopTag, theComm, &request);
    MPI_Request_free(&request);
  }
}

bool MpiPeers::EarlierFailed() {
  // Called between files: the time to say this one is alive.
  Beat();
  Hear();
  // Only earlier processes send it.
  int arrived = 0;
  MPI_Status status;
  MPI_Iprobe(MPI_ANY_SOURCE, kStopTag, theComm, &arrived, &status);
  if (!arrived) return false;
  int stop = 0;
  MPI_Recv(&stop, 1, MPI_INT, status.MPI_SOURCE, kStopTag, theComm,
           MPI_STATUS_IGNORE);
  return true;
}

std::size_t MpiPeers::SumOnLeader(std::size_t count) {
  std::uint64_t mine = count;
  std::uint64_t sum = 0;
  MPI_Request request;
  MPI_Ireduce(&mine, &sum, 1, MPI_UINT64_T, MPI_SUM, 0, theComm, &request);
  Wait(&request, 1, kAll);
  return Leads() ? static_cast<std::size_t>(sum) : count;
}

std::vector<std::string> MpiPeers::GatherOnLeader(const std::string& mine) {
  std::vector<std::string> texts;
  if (!Leads()) {
    Send(&mine, 0);
    return texts;
  }
  texts.push_back(mine);
  for (int rank = 1; rank < theSize; ++rank) {
    Receive(texts.emplace_back(), rank);
  }
  return texts;
}

void MpiPeers::Combine(const std::function<std::string()>& write,
                       const std::function<void(const std::string&)>& merge) {
  for (int step = 1; step < theSize; step *= 2) {
    std::exception_ptr failure;
    if (theRank % (2 * step) == step) {
      std::string text;
      bool written = false;
      try {
        text = write();
        written = true;
      } catch (const PeerSilence&) {
        throw;
      } catch (...) {
        failure = std::current_exception();
      }
      Send(written ? &text : nullptr, theRank - step);
    } else if (theRank % (2 * step) == 0 && theRank + step < theSize) {
      std::string text;
      try {
        if (Receive(text, theRank + step)) merge(text);
      } catch (const PeerSilence&) {
        throw;
      } catch (...) {
        failure = std::current_exception();
      }
    }
    Agree(failure);
  }
}

void MpiPeers::Send(const std::string* text, int to) {
  std::uint64_t size = text ? text->size() : kFailed;
  MPI_Request request;
  MPI_Isend(&size, 1, MPI_UINT64_T, to, kTag, theComm, &request);
  Wait(&request, 1, to);
  if (!text) return;
  for (std::uint64_t done = 0; done < size; done += kPiece) {
    // MPI takes a const buffer only from MPI 3 on; it is not written to.
    MPI_Isend(const_cast<char*>(text->data()) + done,
              static_cast<int>(std::min(kPiece, size - done)), MPI_BYTE, to,
              kTag, theComm, &request);
    Wait(&request, 1, to);
  }
}

bool MpiPeers::Receive(std::string& text, int from) {
  std::uint64_t size = 0;
  MPI_Request request;
  MPI_Irecv(&size, 1, MPI_UINT64_T, from, kTag, theComm, &request);
  Wait(&request, 1, from);
  if (size == kFailed) return false;
  text.resize(size);
  for (std::uint64_t done = 0; done < size; done += kPiece) {
    MPI_Irecv(&text[done], static_cast<int>(std::min(kPiece, size - done)),
              MPI_BYTE, from, kTag, theComm, &request);
    Wait(&request, 1, from);
  }
  return true;
}

int MpiPeers::FromLeader(int value) {
  MPI_Request request;
  MPI_Ibcast(&value, 1, MPI_INT, 0, theComm, &request);
  Wait(&request, 1, kAll);
  return value;
}

void MpiPeers::Finish() {
  MPI_Request request;
  MPI_Ibarrier(theComm, &request);
  Wait(&request, 1, kAll);
}

void MpiPeers::Wait(MPI_Request* requests, int count, int peer) {
  Clock::time_point start = Clock::now();
  Clock::time_point tested = start;
  // Since when another process is known to be silent, while this one
  // leaves the report to the one that speaks.
  Clock::time_point deferred = Clock::time_point::max();
  for (unsigned tests = 0;; ++tests) {
    int done = 0;
    MPI_Testall(count, requests, &done, MPI_STATUSES_IGNORE);
    if (done) return;
    Beat();
    Hear();
    const Clock::time_point now = Clock::now();
    // A gap between tests is this process not running (stopped itself,
    // or not given a CPU): the others could not be heard meanwhile, so
    // their silence counts from now.
    if (now - tested > theBeatEvery) {
      start = now;
      deferred = Clock::time_point::max();
    }
    tested = now;
    const int silent = Silent(peer, start, now);
    if (silent != theSize) {
      if (deferred == Clock::time_point::max()) deferred = now;
      if (Speaks(silent, now) || now - deferred > theSilence) {
        theAbandoned = true;
        throw PeerSilence(silent, theSize, theSilence);
      }
    }
    if (tests >= kSpins) std::this_thread::sleep_for(kNap);
  }
}

void MpiPeers::Beat() {
  const Clock::time_point now = Clock::now();
  if (now - theLastBeat < theBeatEvery) return;
  theLastBeat = now;
  // Sent without waiting; a process that has ended never takes them.
  for (int rank = 0; rank < theSize; ++rank) {
    if (rank == theRank) continue;
    MPI_Request request;
    MPI_Isend(&theAlive, 1, MPI_INT, rank, kAliveTag, theComm, &request);
    MPI_Request_free(&request);
  }
}

void MpiPeers::Hear() {
  for (;;) {
    int arrived = 0;
    MPI_Status status;
    MPI_Iprobe(MPI_ANY_SOURCE, kAliveTag, theComm, &arrived, &status);
    if (!arrived) return;
    int alive = 0;
    MPI_Recv(&alive, 1, MPI_INT, status.MPI_SOURCE, kAliveTag, theComm,
             MPI_STATUS_IGNORE);
    theHeard[status.MPI_SOURCE] = Clock::now();
  }
}

int MpiPeers::Silent(int peer, Clock::time_point start,
                     Clock::time_point now) const {
  const int first = peer == kAll ? 0 : peer;
  const int end = peer == kAll ? theSize : peer + 1;
  for (int rank = first; rank < end; ++rank) {
    if (rank != theRank && now - std::max(theHeard[rank], start) > theSilence) {
      return rank;
    }
  }
  return theSize;
}

bool MpiPeers::Speaks(int silent, Clock::time_point now) const {
  for (int rank = 0; rank < theRank; ++rank) {
    if (rank != silent && now - theHeard[rank] <= theSilence) return false;
  }
  return true;
}
