// While it lives, a pipeline's reads are given up (ReadPipeline::Interrupt)
// once a process before this one has failed (MergePeers); without peers it
// does nothing.
#ifndef PeerInterruption_hh
#define PeerInterruption_hh

#include "command/MergePeers.hh"
#include "read/ReadPipeline.hh"

class PeerInterruption {
 public:
  PeerInterruption(MergePeers* peers, ReadPipeline& pipeline)
      : thePeers(peers) {
    if (thePeers) {
      thePeers->WhenEarlierFails([&pipeline] { pipeline.Interrupt(); });
    }
  }
  ~PeerInterruption() {
    if (thePeers) thePeers->WhenEarlierFails({});
  }
  PeerInterruption(const PeerInterruption&) = delete;
  PeerInterruption& operator=(const PeerInterruption&) = delete;

 private:
  MergePeers* thePeers;
};

#endif
