// Reads the runs ahead of the merge on the command's threads (WorkerPool)
// and hands them out in file order, so that reading, decompressing,
// checking and (at verbosity 0) building records use every thread while the
// library calls that touch shared state (booking events, merging, printing,
// anything that writes diagnostics) stay on the one thread that asks for
// the runs.
//
// On a pool of N threads, up to N - 1 readers read at once, each a job on
// the pool that takes the next file as it finishes one and ends when none
// may be read yet; a large run merged in is freed by a job of its own (a
// small run is freed at once on the merging thread: handing it over would
// cost more). On a pool of one thread every run is read on the calling
// thread when it is asked for, and freed there, as a plain loop would. On
// a machine that cannot start the pool's threads, the calling thread reads
// alone, as on one thread (the runs and their order do not depend on the
// number of readers); Warning() then says so.
//
// What is held beside the run being merged is bounded by bytes, not by a
// number of runs: a reader starts a file only while the text of the runs
// read ahead, finished or still being read (each counted at no less than its
// size on disk, and for a small run what its records take: Charge), and of
// the merged runs not yet freed stays within the read-ahead window
// (ReadAhead). The next run to merge is read, however large, once nothing
// else is held. So memory follows the merged result and not the number or
// the size of the files, and runs larger than the window are read one ahead
// of the merge. A run read so, beside a held run larger than the window,
// makes no more than half that run's text until the held run is given
// back (Dispose, or the next Next): at most half of a large run's records
// are then made beside those of the run being merged, and, as long as the
// merge of a run takes less time than half the reading of the next, the
// reading never waits. Such a file, and any file of at least kScanBytes, is
// parsed on every thread (ScoreFileScan), so that one file read at a time still
// uses them all, and two read at once share them. The readers take the
// next file themselves as they finish one, each starting one more while the
// window has room, so that the merging thread, which sets the pace, seldom
// has to start one; the runs read ahead are held only from the one handed
// out next on, so the pipeline's own memory does not grow with the number
// of files.
//
// A run whose file is bad carries its InputError to the point where it is
// asked for, so the first bad file in order is the one reported, whatever
// the timing. A failure that ends the work (any error that is no InputError,
// and an InputError too when the caller says so) stops the reading of
// every later file at once; destroying the pipeline stops every read in
// flight, one blocked on a FIFO or a terminal included, and waits for its
// jobs to end.
#ifndef ReadPipeline_hh
#define ReadPipeline_hh

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "checks/PreparedRun.hh"
#include "input/InputFile.hh"
#include "input/ParsedRun.hh"
#include "input/ScoreFileScan.hh"
#include "merge/MergedRuns.hh"
#include "read/ReadAhead.hh"
#include "records/EntryBlocks.hh"
#include "records/RunRecords.hh"
#include "system/WorkerPool.hh"

struct LoadedRun {
  ParsedRun run;  // with its entries only for Content::kEntries
  std::optional<RunRecords> records;  // only for Content::kRecords
  // A merge state's records (StateReader), read on the pool as the file
  // was read; none at -v 1 and more, where a state is refused when it is
  // merged (its lines only read).
  std::optional<MergedRuns> state;
  // What the checks across runs work out of a run by itself, worked out
  // here, on the thread that read it, so that the merging thread only
  // compares (none for a merge state). It holds the run's samples, which
  // the run's profile then lacks (PreparedRun::Taking).
  std::optional<PreparedRun> prepared;
};

class ReadPipeline {
 public:
  // What a run counts for at least: its records take the first block of
  // entries (EntryBlocks) however few they are.
  static constexpr std::uint64_t kRunBytes = EntryBlocks::kFirstBlockBytes;
  // A run's records take about this many times its text.
  static constexpr std::uint64_t kRecordsPerText = 4;
  // The least size on disk of a file scanned on several threads.
  static constexpr std::uint64_t kScanBytes = std::uint64_t(1) << 20;

  // What a run comes with besides its header, warnings, size and hash.
  enum class Content {
    kRecords,  // its records, made while reading (RunBuilder::ParseAndBuild)
    kEntries,  // its entry lines' values, for RunBuilder::Build
    kNothing,  // nothing more: the file is only checked
  };

  // Reads on the pool's threads, which it shares with the caller's other
  // work. With badFileEnds the caller stops at the first InputError, so
  // that no later file is read after one. readAheadBytes is the text held
  // beside the run being merged at most: more lets large files be read at
  // once, for memory.
  ReadPipeline(const std::vector<std::string>& paths, WorkerPool& pool,
               Content content, bool badFileEnds = false,
               std::uint64_t readAheadBytes = ReadAhead::Bytes());
  ~ReadPipeline();
  ReadPipeline(const ReadPipeline&) = delete;
  ReadPipeline& operator=(const ReadPipeline&) = delete;

  // The next run in file order, once it is read; throws the InputError (or
  // any other exception) its reading raised.
  LoadedRun Next();

  // From any thread: Next gives up, at once, with Abandoned, where it
  // waits for a run read on the pool and where it reads one on the
  // caller's own thread (a pool of one thread), a read blocked on a FIFO
  // or a terminal included, and every later call throws it too. A signal
  // sent just before a read blocks is lost, so the caller calls it again
  // until Next has given up.
  void Interrupt();
  class Abandoned : public std::exception {
   public:
    const char* what() const noexcept override {
      return "the wait for a run was given up";
    }
  };

  // Frees records: a large run's in a job on the pool, away from the
  // merging thread, and a small run's here at once.
  void Dispose(RunRecords&& records);
  // Runs of fewer entries than this are freed on the calling thread.
  static constexpr std::size_t kFreeHereEntries = 4096;

  // The text made so far by the readers held back now (0 when none is):
  // what a run read ahead holds while it waits for the run before it.
  std::uint64_t HeldBackText();
  // Whether the next run to hand out is read, so that Next would not wait.
  bool NextIsRead();

  // Empty, or a line saying that fewer threads than asked for could be
  // started.
  const std::string& Warning() const { return theWarning; }

 private:
  struct Slot {
    std::optional<LoadedRun> run;
    std::exception_ptr error;
    bool done = false;
    std::uint64_t textBytes = 0;  // its charge, once read, until handed out
  };

  // A reader and what its reads answer to; each reads in a job on the
  // pool while it has files to read.
  struct Reader {
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> textBytes{0};
    InputFile::Control control{&stop, &textBytes, nullptr};
    static constexpr std::size_t kIdle = ~std::size_t(0);
    std::size_t index = kIdle;   // the file being read
    std::uint64_t reserved = 0;  // its size on disk
    bool posted = false;         // its job is posted or running
    bool running = false;        // its job runs, on this thread:
    pthread_t thread{};
    bool heldBack = false;  // waiting in its pace
  };

  // A reader's pace (InputFile::Control): waits while it is held back.
  void Pace(Reader& reader);
  // Under the mutex: whether a reader that has made the text it counts is
  // held back: its file comes after the run handed out and still held,
  // which is larger than the window, and it has made 1 / kPaceShare of that
  // run's text.
  bool HoldsBack(const Reader& reader) const;
  static constexpr std::uint64_t kPaceShare = 2;
  // The run handed out last is given back: the readers held back go on.
  void Release();

  // Reads a file: a merge state (StateSignature) is read by its own reader
  // on the pool; a run's score file is parsed for the content asked.
  LoadedRun Load(const std::string& path) const;
  // A file of at least kScanBytes is scanned on the pool (ScoreFileScan)
  // when one of the kScans scans is free: two files read at once are then
  // each read by every thread, not one of them by all and the other by one
  // thread, which the merge would wait for.
  void Parse(InputFile& file, LoadedRun& loaded, std::uint64_t size) const;
  // A reader's job: reads files until none may be read yet.
  void Work(Reader& reader);
  // The freeing job: frees the merged runs handed to it until none is left.
  void Free();
  // Under the mutex: a reader without a job, marked as having one, for
  // Launch; null if every reader has one.
  Reader* Idle();
  // Without the mutex, so that the job does not wait for it: posts the
  // reader's job, if a reader is given.
  void Launch(Reader* reader);
  // Under the mutex: a job of the pipeline ended.
  void Ended(std::unique_lock<std::mutex>& lock);
  // What a run of this much text counts for in the window: its text, or
  // while they take less than one large block of entries, which a run of
  // more takes anyway, its records. (The window's multiple of text stands
  // for the records of larger runs.)
  static std::uint64_t Charge(std::uint64_t bytes) {
    const std::uint64_t records = std::min<std::uint64_t>(
        kRecordsPerText * bytes, EntryBlocks::kBlockBytes);
    return std::max({bytes, records, kRunBytes});
  }
  // What a reader may do now: wait, read the next file, or find its size
  // first (stat, which is done without the mutex).
  enum class Turn { kWait, kRead, kSize };
  // Under the mutex: the text held in the window, and how many workers
  // are reading.
  std::uint64_t Ahead(std::size_t& reading) const;
  // Under the mutex.
  Turn NextTurn() const;
  Turn NextTurn(std::uint64_t ahead) const;
  bool MayStart() const { return NextTurn() != Turn::kWait; }
  // Under the mutex, after room was made: whether to start a reader, which
  // those reading do not need while the room is small: they take it as
  // they finish.
  bool WorthWaking() const;
  // Under the mutex: the slot of a file taken, from theNextToHand on.
  Slot& SlotOf(std::size_t index) { return theSlots[index % theSlots.size()]; }
  // Under the mutex: a slot for the file at theNextToRead.
  void AddSlot();
  // Under the mutex: that no file from this index on is to be read.
  void StopFrom(std::size_t index);
  // Ends every read in flight, blocked ones included, and waits for the
  // pipeline's jobs to end.
  void StopJobs();
  // Reads the next file on the caller's thread, where there are no
  // readers.
  LoadedRun LoadHere(const std::string& path);

  const std::vector<std::string>& thePaths;
  const Content theContent;
  const std::uint64_t theReadAheadBytes;
  const bool theBadFileEnds;
  std::string theWarning;
  WorkerPool& thePool;
  std::mutex theMutex;
  std::condition_variable theDone;  // a run was read
  // The run to hand out next is read: what the merging thread, helping
  // the pool meanwhile, waits for.
  std::atomic<bool> theNextDone{false};
  std::condition_variable theEnded;  // a job ended
  // Of the files taken and not handed out, theNextToHand, ...,
  // theNextToRead - 1, each at its index modulo the size: a ring, which
  // grows when they fill it, so that taking a file allocates nothing.
  std::vector<Slot> theSlots;
  std::size_t theNextToRead = 0;
  std::size_t theNextToHand = 0;
  std::size_t theEnd;              // no file from here on is read
  std::uint64_t theDoneBytes = 0;  // text of finished runs not handed out
  // On disk, of the files from theNextToRead on, as far as found: a reader
  // finds kSizesAtOnce at a time, for one round on the mutex.
  static constexpr std::size_t kSizesAtOnce = 16;
  std::deque<std::uint64_t> theSizes;
  bool theSizing = false;  // a reader is finding more
  // Merged runs to free, each with its charge, still held in the window.
  std::deque<std::pair<RunRecords, std::uint64_t>> theGarbage;
  std::uint64_t theGarbageBytes = 0;
  std::uint64_t theHandedBytes = 0;  // the charge of the run handed last
  // The run handed out last while the caller holds it (until Dispose or the
  // next Next), and its charge; readers held back by it wait for thePaced.
  static constexpr std::size_t kNoneHeld = ~std::size_t(0);
  std::size_t theHeld = kNoneHeld;
  std::uint64_t theHeldBytes = 0;
  std::condition_variable thePaced;
  bool theStop = false;
  std::atomic<bool> theInterrupted{false};
  // The caller reading a run on its own thread (no readers): stopped and
  // signalled as a reader is.
  Reader theOwn;
  std::deque<Reader> theReaders;  // a deque: readers never move
  bool theFreeing = false;        // the freeing job is posted or running
  std::size_t theJobs = 0;        // posted or running
  // The scans of large files, each used by one reader at a time and kept
  // for the next file: each holds some 20 MiB once used.
  static constexpr std::size_t kScans = 2;
  struct Scan {
    explicit Scan(WorkerPool& pool) : scan(pool) {}
    std::mutex lease;
    ScoreFileScan scan;
  };
  std::vector<std::unique_ptr<Scan>> theScans;
};

#endif
