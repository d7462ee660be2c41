// scoremerge-mpi: the merge of scoremerge spread over the processes of an
// MPI job (mpirun -n N scoremerge-mpi [options] FILE...), each reading its
// own part of the inputs; rank 0 writes the outputs.
#include <mpi.h>

#include <chrono>
#include <utility>

#include "command/CheckCommand.hh"
#include "command/CommandFailure.hh"
#include "command/CommandLine.hh"
#include "command/CommandOptions.hh"
#include "command/MergeCommand.hh"
#include "mpi/MpiPeers.hh"
#include "output/SignalCleanup.hh"
#include "system/Diagnostics.hh"

namespace {

// Sets abandon when the job cannot end together: a process waited for was
// silent, and will not reach the end.
int RunCommand(int argc, char** argv, int rank, bool& abandon) {
  CommandOptions options;
  // Every process reads the same command line; only rank 0 speaks.
  if (const auto status =
          CommandLine::Parse(argc, argv, options, rank == 0, true)) {
    return *status;
  }
  MpiPeers peers(MPI_COMM_WORLD, std::chrono::seconds(options.peerWaitSeconds));
  try {
    int status = 0;
    if (options.check) {
      // Checking is quick next to merging: rank 0 checks every file.
      if (rank == 0) status = CheckCommand(std::move(options)).Run();
      status = peers.FromLeader(status);
    } else {
      status = MergeCommand(std::move(options), &peers).Run();
    }
    if (!peers.Abandoned()) peers.Finish();
    abandon = peers.Abandoned();
    return status;
  } catch (const PeerSilence&) {
    abandon = true;
    return CommandFailure::Report();
  }
}

}  // namespace

int main(int argc, char** argv) {
  Diagnostics::SetProgram("scoremerge-mpi");
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  // After MPI's own handlers (which take precedence, as they are installed
  // first), before any thread of ours or any file.
  SignalCleanup::Install();
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  CommandLine::UseClassicLocale();
  bool abandon = false;
  const int status = RunCommand(argc, argv, rank, abandon);
  // MPI_Finalize would wait for the silent process; the launcher ends
  // every process of the job instead.
  if (abandon) MPI_Abort(MPI_COMM_WORLD, status);
  MPI_Finalize();
  return status;
}
