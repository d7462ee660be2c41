// scoremerge-mpi: the merge of scoremerge spread over the processes of an
// MPI job (mpirun -n N scoremerge-mpi [options] FILE...), each reading its
// own part of the inputs; rank 0 writes the outputs.
#include <mpi.h>

#include <chrono>
#include <iostream>
#include <string>
#include <utility>

#include "command/CheckCommand.hh"
#include "command/CommandFailure.hh"
#include "command/CommandLine.hh"
#include "command/CommandOptions.hh"
#include "command/MergeCommand.hh"
#include "mpi/BoundedFinalize.hh"
#include "mpi/MpiPeers.hh"
#include "output/SignalCleanup.hh"
#include "system/Diagnostics.hh"
#include "system/Errors.hh"

namespace {

// What is in place once a wait at the end of the job fails: a merge that
// succeeded has had rank 0 write the outputs, once every process agreed
// that none failed, before that wait.
std::string WhatIsInPlace(int rank, bool written) {
  if (!written) return "; no output written";
  return std::string(rank == 0 ? "; the outputs have been written"
                               : "; rank 0 may have written the outputs") +
         ", but the job did not end together: merge again rather than use "
         "them";
}

// Sets abandon when the job cannot end together (a process waited for was
// silent, and will not reach the end), written when the merge wrote its
// outputs (on rank 0) or agreed that none failed (elsewhere), and wait to
// --peer-wait.
int RunCommand(int argc, char** argv, int rank, bool& abandon, bool& written,
               std::chrono::seconds& wait) {
  CommandOptions options;
  // Every process reads the same command line; only rank 0 speaks.
  if (const auto status =
          CommandLine::Parse(argc, argv, options, rank == 0, true)) {
    return *status;
  }
  wait = std::chrono::seconds(options.peerWaitSeconds);
  MpiPeers peers(MPI_COMM_WORLD, wait);
  const bool check = options.check;
  int status = 0;
  try {
    if (check) {
      // Checking is quick next to merging: rank 0 checks every file.
      if (rank == 0) status = CheckCommand(std::move(options)).Run();
      status = peers.FromLeader(status);
    } else {
      status = MergeCommand(std::move(options), &peers).Run();
    }
  } catch (const PeerSilence&) {
    abandon = true;
    return CommandFailure::Report();
  }
  abandon = peers.Abandoned();
  if (abandon) return status;
  written = !check && status == ExitStatus::kSuccess;
  try {
    peers.Finish();
  } catch (const PeerSilence& silence) {
    abandon = true;
    Diagnostics::Write(
        std::cerr, std::string(silence.what()) + WhatIsInPlace(rank, written));
    return ExitStatus::kInternalError;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Diagnostics::SetProgram("scoremerge-mpi");
  int provided = 0;
  // The merge's thread and the watch's (PeerWatch) call MPI, one at a time.
  MPI_Init_thread(&argc, &argv, MPI_THREAD_SERIALIZED, &provided);
  // After MPI's own handlers (which take precedence, as they are installed
  // first), before any thread of ours or any file.
  SignalCleanup::Install();
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  CommandLine::UseClassicLocale();
  if (provided < MPI_THREAD_SERIALIZED) {
    if (rank == 0) {
      Diagnostics::Write(std::cerr,
                         "this MPI library cannot be called from more than "
                         "one thread of a process (MPI_THREAD_SERIALIZED), "
                         "which the processes' watch on each other needs");
    }
    MPI_Finalize();
    return ExitStatus::kInternalError;
  }
  bool abandon = false;
  bool written = false;
  std::chrono::seconds wait(600);
  const int status = RunCommand(argc, argv, rank, abandon, written, wait);
  // MPI_Finalize would wait for the silent process; the launcher ends
  // every process of the job instead.
  if (abandon) MPI_Abort(MPI_COMM_WORLD, status);
  // A process stopped after the wait at the end holds the others here.
  // Rank 0 speaks; the others wait as long again for it to end the job,
  // and then speak all the same.
  BoundedFinalize(
      (rank == 0 ? 1 : 2) * wait,
      "a process did not reach the end of the job within --peer-wait (" +
          std::to_string(wait.count()) +
          " s; stopped, or cut off from the others?)" +
          WhatIsInPlace(rank, written),
      ExitStatus::kInternalError);
  return status;
}
