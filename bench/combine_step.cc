// One level of the combine of scoremerge-mpi's ranks, timed on this
// machine without MPI: a rank's merged part (read from a merge state) is
// written in the form the ranks exchange, read back by the receiving rank
// and merged on into a result of its own (the same state read again, so
// that every entry matches one of the result's, as between ranks merging
// the same bins). Beside it the same with the state's text in place of
// the binary form, as the ranks exchanged it before. The sending of the
// bytes is not in it: bench/ranks.sh times whole jobs.
//
// Usage: combine_step STATE THREADS REPEAT
// Prints one line per form: the best of REPEAT of each step, in seconds,
// and the whole step in microseconds per entry.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "FileData.hh"
#include "ScorerData.hh"
#include "input/InputFile.hh"
#include "merge/RunMerger.hh"
#include "state/StateContent.hh"
#include "state/StatePacket.hh"
#include "state/StateReader.hh"
#include "state/StateWriter.hh"
#include "system/WorkerPool.hh"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

MergedRuns ReadState(const std::string& path, WorkerPool& pool) {
  InputFile input(path);
  return StateReader::Read(path, input, &pool);
}

std::size_t Entries(const FileData& file) {
  std::size_t entries = 0;
  for (const ScorerData* scorer : file.theScorerDataList) {
    entries += scorer->theScoreDataList.size();
  }
  return entries;
}

struct Steps {
  double write = 1e30;
  double read = 1e30;
  double merge = 1e30;
  std::size_t bytes = 0;
};

void Print(const char* form, const Steps& steps, std::size_t entries) {
  std::printf(
      "%-6s bytes %zu  write %.4f s  read %.4f s  merge %.4f s  step %.3f "
      "us/entry\n",
      form, steps.bytes, steps.write, steps.read, steps.merge,
      (steps.write + steps.read + steps.merge) / entries * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: combine_step STATE THREADS REPEAT\n");
    return 1;
  }
  const std::string path = argv[1];
  WorkerPool pool(static_cast<unsigned>(std::atoi(argv[2])));
  const int repeat = std::max(1, std::atoi(argv[3]));
  const MergedRuns part = ReadState(path, pool);
  const std::size_t entries = Entries(part.records.File());
  Steps binary;
  Steps text;
  for (int i = 0; i < repeat; ++i) {
    for (Steps* steps : {&binary, &text}) {
      const bool isBinary = steps == &binary;
      RunMerger result(&pool);
      MergedRuns own = ReadState(path, pool);
      result.AddMerged(std::move(own.records), &own.extras);
      Clock::time_point start = Clock::now();
      std::string bytes;
      if (isBinary) {
        bytes = StatePacket::Write(StateContent::Of(part), &pool);
      } else {
        std::ostringstream out;
        StateWriter::Write(StateContent::Of(part), out, &pool);
        bytes = out.str();
      }
      steps->write = std::min(steps->write, Since(start));
      steps->bytes = bytes.size();
      start = Clock::now();
      MergedRuns got = isBinary ? StatePacket::Read("part", bytes, &pool)
                                : StateReader::Read("part", bytes, &pool);
      steps->read = std::min(steps->read, Since(start));
      start = Clock::now();
      result.AddMerged(std::move(got.records), &got.extras);
      steps->merge = std::min(steps->merge, Since(start));
    }
  }
  std::printf("entries %zu, threads %zu, best of %d\n", entries, pool.Size(),
              repeat);
  Print("binary", binary, entries);
  Print("text", text, entries);
  return 0;
}
