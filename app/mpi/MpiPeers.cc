#include "mpi/MpiPeers.hh"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>

#include "command/CommandFailure.hh"
#include "system/FreshPages.hh"

namespace {

constexpr std::uint64_t kFailed = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kPiece = std::uint64_t(1) << 30;
constexpr int kTag = 11;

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

namespace {

// Often enough that a late beat is no silence; at most every 10 s, so that
// many processes do not flood each other.
std::chrono::steady_clock::duration BeatEvery(std::chrono::seconds silence) {
  return std::min<std::chrono::steady_clock::duration>(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(silence) /
          8,
      std::chrono::seconds(10));
}

int RankIn(MPI_Comm comm) {
  int rank = 0;
  MPI_Comm_rank(comm, &rank);
  return rank;
}

int SizeOf(MPI_Comm comm) {
  int size = 1;
  MPI_Comm_size(comm, &size);
  return size;
}

}  // namespace

MpiPeers::MpiPeers(MPI_Comm comm, std::chrono::seconds silence)
    : theComm(comm),
      theRank(RankIn(comm)),
      theSize(SizeOf(comm)),
      theSilence(silence),
      theBeatEvery(BeatEvery(silence)),
      theWatch(comm, theBeatEvery) {}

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
  Await(
      [&](MPI_Request* request) {
        MPI_Ibcast(&size, 1, MPI_UINT64_T, 0, theComm, request);
      },
      kAll);
  joined.resize(size);
  for (std::uint64_t done = 0; done < size; done += kPiece) {
    Await(
        [&](MPI_Request* request) {
          MPI_Ibcast(&joined[done],
                     static_cast<int>(std::min(kPiece, size - done)), MPI_BYTE,
                     0, theComm, request);
        },
        kAll);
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
  Await(
      [&](MPI_Request* request) {
        MPI_Iallreduce(&mine, &first, 1, MPI_INT, MPI_MIN, theComm, request);
      },
      kAll);
  if (first == theSize) return;
  // The first process in order to fail speaks for all: its failure comes
  // from the earliest inputs, as a merge in one process would have met it.
  // The leader writes its message, after every line it wrote before, as
  // one process would have.
  int status = 0;
  std::string message;
  if (theRank == first) {
    std::ostringstream text;
    try {
      std::rethrow_exception(failure);
    } catch (...) {
      status = CommandFailure::Report(text);
    }
    message = text.str();
  }
  Await(
      [&](MPI_Request* request) {
        MPI_Ibcast(&status, 1, MPI_INT, first, theComm, request);
      },
      kAll);
  if (first != 0 && theRank == first) Send(&message, 0);
  if (first != 0 && Leads()) Receive(message, first);
  if (Leads()) std::cerr << message << std::flush;
  throw PeerFailure(status);
}

void MpiPeers::StopLaterOnes() {
  // Sent without waiting: a later process that has finished reading never
  // takes it, and need not.
  const std::unique_lock<std::mutex> lock = theWatch.Lock();
  for (int rank = theRank + 1; rank < theSize; ++rank) {
    MPI_Request request;
    MPI_Isend(&theStop, 1, MPI_INT, rank, PeerWatch::kStopTag, theComm,
              &request);
    MPI_Request_free(&request);
  }
}

bool MpiPeers::EarlierFailed() { return theWatch.EarlierFailed(); }

std::size_t MpiPeers::SumOnLeader(std::size_t count) {
  std::uint64_t mine = count;
  std::uint64_t sum = 0;
  Await(
      [&](MPI_Request* request) {
        MPI_Ireduce(&mine, &sum, 1, MPI_UINT64_T, MPI_SUM, 0, theComm, request);
      },
      kAll);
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
                       const std::function<void(const std::string&)>& merge,
                       WorkerPool* pool) {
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
        if (Receive(text, theRank + step, pool)) merge(text);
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
  Await(
      [&](MPI_Request* request) {
        MPI_Isend(&size, 1, MPI_UINT64_T, to, kTag, theComm, request);
      },
      to);
  if (!text) return;
  for (std::uint64_t done = 0; done < size; done += kPiece) {
    // MPI takes a const buffer only from MPI 3 on; it is not written to.
    Await(
        [&](MPI_Request* request) {
          MPI_Isend(const_cast<char*>(text->data()) + done,
                    static_cast<int>(std::min(kPiece, size - done)), MPI_BYTE,
                    to, kTag, theComm, request);
        },
        to);
  }
}

bool MpiPeers::Receive(std::string& text, int from, WorkerPool* pool) {
  std::uint64_t size = 0;
  Await(
      [&](MPI_Request* request) {
        MPI_Irecv(&size, 1, MPI_UINT64_T, from, kTag, theComm, request);
      },
      from);
  if (size == kFailed) return false;
  // A merged part is tens of megabytes of fresh memory: its pages made
  // ready on the pool's threads, the string's zeroing of them on this
  // thread took twice as long as the bytes' arrival.
  if (pool != nullptr) {
    text.reserve(size);
    FreshPages::Prepare(&text[0], size, *pool);
  }
  text.resize(size);
  for (std::uint64_t done = 0; done < size; done += kPiece) {
    Await(
        [&](MPI_Request* request) {
          MPI_Irecv(&text[done],
                    static_cast<int>(std::min(kPiece, size - done)), MPI_BYTE,
                    from, kTag, theComm, request);
        },
        from);
  }
  return true;
}

int MpiPeers::FromLeader(int value) {
  Await(
      [&](MPI_Request* request) {
        MPI_Ibcast(&value, 1, MPI_INT, 0, theComm, request);
      },
      kAll);
  return value;
}

void MpiPeers::Finish() {
  Await([&](MPI_Request* request) { MPI_Ibarrier(theComm, request); }, kAll);
}

void MpiPeers::Await(const std::function<void(MPI_Request*)>& post, int peer) {
  MPI_Request request;
  {
    const std::unique_lock<std::mutex> lock = theWatch.Lock();
    post(&request);
  }
  Wait(&request, 1, peer);
}

void MpiPeers::Wait(MPI_Request* requests, int count, int peer) {
  Clock::time_point start = Clock::now();
  Clock::time_point tested = start;
  // Since when another process is known to be silent, while this one
  // leaves the report to the one that speaks.
  Clock::time_point deferred = Clock::time_point::max();
  for (unsigned tests = 0;; ++tests) {
    {
      const std::unique_lock<std::mutex> lock = theWatch.Lock();
      int done = 0;
      MPI_Testall(count, requests, &done, MPI_STATUSES_IGNORE);
      if (done) return;
      // What has arrived is taken in before any silence is judged.
      theWatch.Tend();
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
    }
    if (tests >= kSpins) std::this_thread::sleep_for(kNap);
  }
}

int MpiPeers::Silent(int peer, Clock::time_point start,
                     Clock::time_point now) const {
  const int first = peer == kAll ? 0 : peer;
  const int end = peer == kAll ? theSize : peer + 1;
  for (int rank = first; rank < end; ++rank) {
    if (rank != theRank &&
        now - std::max(theWatch.Heard(rank), start) > theSilence) {
      return rank;
    }
  }
  return theSize;
}

bool MpiPeers::Speaks(int silent, Clock::time_point now) const {
  for (int rank = 0; rank < theRank; ++rank) {
    if (rank != silent && now - theWatch.Heard(rank) <= theSilence)
      return false;
  }
  return true;
}
