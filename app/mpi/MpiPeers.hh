// The processes of an MPI job as the peers of one merge (MergePeers): rank
// 0 leads, rank r reads the r-th of N contiguous parts of the inputs, and
// the results are combined by a tree reduction that keeps the input order:
// at each step a rank takes in the result of the rank that many places
// after it, its own result first.
//
// Only the thread that runs the merge calls MPI; the reading threads do not.
#ifndef MpiPeers_hh
#define MpiPeers_hh

#include <mpi.h>

#include "command/MergePeers.hh"

class MpiPeers : public MergePeers {
 public:
  explicit MpiPeers(MPI_Comm comm);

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

 private:
  // A text of any length: its size, then its bytes in pieces that MPI's
  // int counts can hold. A process whose result could not be written sends
  // kFailed for a size, so that its partner does not wait for it.
  void Send(const std::string* text, int to) const;
  bool Receive(std::string& text, int from) const;

  // What StopLaterOnes sends, which must outlive the sends.
  const int theStop = 1;
  MPI_Comm theComm;
  int theRank = 0;
  int theSize = 1;
};

#endif
