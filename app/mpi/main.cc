// scoremerge-mpi: the merge of scoremerge spread over the processes of an
// MPI job (mpirun -n N scoremerge-mpi [options] FILE...), each reading its
// own part of the inputs; rank 0 writes the outputs.
#include <mpi.h>

#include <utility>

#include "command/CheckCommand.hh"
#include "command/CommandLine.hh"
#include "command/CommandOptions.hh"
#include "command/MergeCommand.hh"
#include "mpi/MpiPeers.hh"
#include "output/SignalCleanup.hh"
#include "system/Diagnostics.hh"

namespace {

int RunCommand(int argc, char** argv, int rank) {
  CommandOptions options;
  // Every process reads the same command line; only rank 0 speaks.
  if (const auto status = CommandLine::Parse(argc, argv, options, rank == 0)) {
    return *status;
  }
  if (options.check) {
    // Checking is quick next to merging: rank 0 checks every file.
    int status = rank == 0 ? CheckCommand(std::move(options)).Run() : 0;
    MPI_Bcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return status;
  }
  MpiPeers peers(MPI_COMM_WORLD);
  return MergeCommand(std::move(options), &peers).Run();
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
  const int status = RunCommand(argc, argv, rank);
  MPI_Finalize();
  return status;
}
