#include "mpi/MpiPeers.hh"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "command/CommandFailure.hh"

namespace {

constexpr std::uint64_t kFailed = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kPiece = std::uint64_t(1) << 30;
constexpr int kTag = 11;
constexpr int kStopTag = 12;

}  // namespace

MpiPeers::MpiPeers(MPI_Comm comm) : theComm(comm) {
  MPI_Comm_rank(theComm, &theRank);
  MPI_Comm_size(theComm, &theSize);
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
  MPI_Bcast(&size, 1, MPI_UINT64_T, 0, theComm);
  joined.resize(size);
  for (std::uint64_t done = 0; done < size; done += kPiece) {
    MPI_Bcast(&joined[done], static_cast<int>(std::min(kPiece, size - done)),
              MPI_BYTE, 0, theComm);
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
  MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MIN, theComm);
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
  MPI_Bcast(&status, 1, MPI_INT, first, theComm);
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
  MPI_Reduce(&mine, &sum, 1, MPI_UINT64_T, MPI_SUM, 0, theComm);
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
      } catch (...) {
        failure = std::current_exception();
      }
      Send(written ? &text : nullptr, theRank - step);
    } else if (theRank % (2 * step) == 0 && theRank + step < theSize) {
      std::string text;
      try {
        if (Receive(text, theRank + step)) merge(text);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    Agree(failure);
  }
}

void MpiPeers::Send(const std::string* text, int to) const {
  std::uint64_t size = text ? text->size() : kFailed;
  MPI_Send(&size, 1, MPI_UINT64_T, to, kTag, theComm);
  if (!text) return;
  for (std::uint64_t done = 0; done < size; done += kPiece) {
    MPI_Send(text->data() + done,
             static_cast<int>(std::min(kPiece, size - done)), MPI_BYTE, to,
             kTag, theComm);
  }
}

bool MpiPeers::Receive(std::string& text, int from) const {
  std::uint64_t size = 0;
  MPI_Recv(&size, 1, MPI_UINT64_T, from, kTag, theComm, MPI_STATUS_IGNORE);
  if (size == kFailed) return false;
  text.resize(size);
  for (std::uint64_t done = 0; done < size; done += kPiece) {
    MPI_Recv(&text[done], static_cast<int>(std::min(kPiece, size - done)),
             MPI_BYTE, from, kTag, theComm, MPI_STATUS_IGNORE);
  }
  return true;
}
