// Reads the runs ahead of the merge on worker threads and hands them out in
// file order, so that reading, decompressing, checking and (at verbosity
// 0) building records use every core while the library calls that touch
// shared state (booking events, merging, printing, anything that writes
// diagnostics) stay on the one thread that asks for the runs.
//
// With jobs N, N - 1 workers read, and one more thread frees the runs merged
// in; with 1 every run is read on the calling thread when it is asked for,
// and freed there, as a plain loop would. At most a fixed number of runs
// are read ahead of the one being merged, so that memory follows the
// merged result and not the number of files: the merge, which runs on one
// thread, sets the pace, and a few readers keep up with it. A run whose file
// is bad carries its InputError to the point where it is asked for, so the
// first bad file in order is the one reported, whatever the timing.
#ifndef ReadPipeline_hh
#define ReadPipeline_hh

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "input/InputFile.hh"
#include "input/ParsedRun.hh"
#include "merge/RunRecords.hh"

struct LoadedRun {
  ParsedRun run;  // with its entries only for Content::kEntries
  std::optional<RunRecords> records;  // only for Content::kRecords
};

class ReadPipeline {
 public:
  // How many runs at most are read ahead of the one being merged: enough
  // for the readers to keep up with the merge, which sets the pace; and no
  // more than one beyond the readers, so that fewer jobs also hold fewer
  // runs (a run's records take about four times its file's size).
  static constexpr std::size_t kMaxAhead = 6;

  // What a run comes with besides its header, warnings, size and hash.
  enum class Content {
    kRecords,  // its records, made while reading (RunBuilder::ParseAndBuild)
    kEntries,  // its entry lines' values, for RunBuilder::Build
    kNothing,  // nothing more: the file is only checked
  };

  // Jobs 0 is one per core.
  ReadPipeline(const std::vector<std::string>& paths, unsigned jobs,
               Content content);
  ~ReadPipeline();
  ReadPipeline(const ReadPipeline&) = delete;
  ReadPipeline& operator=(const ReadPipeline&) = delete;

  // The next run in file order, once it is read; throws the InputError (or
  // any other exception) its reading raised.
  LoadedRun Next();

  // Frees records on a worker, away from the merging thread.
  void Dispose(RunRecords&& records);

 private:
  struct Slot {
    std::optional<LoadedRun> run;
    std::exception_ptr error;
    bool done = false;
  };

  // Reads a file: a merge state (StateSignature) comes whole, as the
  // run's mergeState; a run's score file is parsed for the content asked.
  LoadedRun Load(const std::string& path) const;
  void Parse(InputFile& file, LoadedRun& loaded) const;
  void Work();
  void Free();

  const std::vector<std::string>& thePaths;
  const Content theContent;
  std::size_t theAhead = 0;
  std::mutex theMutex;
  std::condition_variable theWork;  // a run may be read
  std::condition_variable theFree;  // a run is to be freed
  std::condition_variable theDone;  // a run was read
  std::vector<Slot> theSlots;
  std::size_t theNextToRead = 0;
  std::size_t theNextToHand = 0;
  std::deque<RunRecords> theGarbage;
  bool theStop = false;
  std::vector<std::thread> theWorkers;
};

#endif
