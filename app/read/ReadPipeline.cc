#include "read/ReadPipeline.hh"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "input/InputError.hh"
#include "input/InputFile.hh"
#include "input/ScoreFileParser.hh"
#include "records/RunBuilder.hh"
#include "state/StateSignature.hh"
#include "system/ErrnoText.hh"
#include "system/Errors.hh"
#include "system/ShownName.hh"

namespace {

// A signal that ends a worker's blocking system call (a FIFO waiting for
// its writer, a terminal waiting for a line) with EINTR, so that it sees
// the stop. Its default action is to be ignored, so no other part of the
// command handles it.
constexpr int kInterruptSignal = SIGURG;

void Nothing(int) {}

void CatchInterrupts() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = Nothing;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the call returns EINTR
    return sigaction(kInterruptSignal, &action, nullptr) == 0;
  }();
  (void)installed;
}

std::uint64_t SizeOnDisk(const std::string& path) {
  struct stat status {};
  if (path == "-" || stat(path.c_str(), &status) != 0 ||
      !S_ISREG(status.st_mode)) {
    return 0;
  }
  return static_cast<std::uint64_t>(status.st_size);
}

// Whether an error ends the work: everything but a bad file the caller
// goes on past.
bool EndsTheWork(const std::exception_ptr& error, bool badFileEnds) {
  try {
    std::rethrow_exception(error);
  } catch (const InputError&) {
    return badFileEnds;
  } catch (...) {
    return true;
  }
}

}  // namespace

ReadPipeline::ReadPipeline(const std::vector<std::string>& paths, unsigned jobs,
                           Content content, bool badFileEnds,
                           std::uint64_t readAheadBytes)
    : thePaths(paths),
      theContent(content),
      theReadAheadBytes(readAheadBytes),
      theBadFileEnds(badFileEnds),
      theEnd(paths.size()),
      theScanPool(jobs) {
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
  Start(jobs);
}

void ReadPipeline::Start(unsigned jobs) {
  const std::size_t wanted =
      std::min<std::size_t>(jobs > 1 ? jobs - 1 : 0, thePaths.size());
  if (wanted == 0) return;
  CatchInterrupts();
  std::string reason;
  try {
    while (theReaders.size() < wanted) {
      Reader& reader = theReaders.emplace_back();
      try {
        reader.thread = std::thread([this, &reader] { Work(reader); });
      } catch (...) {
        theReaders.pop_back();
        throw;
      }
    }
    {
      const std::lock_guard<std::mutex> lock(theMutex);
      theReady = true;
    }
    theWork.notify_all();
    return;
  } catch (const std::system_error& e) {
    reason = ErrnoText(e.code().value());
  } catch (const std::bad_alloc&) {
    reason = ErrnoText(ENOMEM);
  }
  // The machine is out of threads or of memory for their stacks, which
  // leaves no room for the readers' buffers either: the readers started,
  // which have taken no file yet, end, and this thread reads alone, as with
  // jobs 1. The runs and their order are the same, so is the report.
  const std::size_t started = 1 + theReaders.size();
  {
    const std::lock_guard<std::mutex> lock(theMutex);
    theStop = true;
  }
  theWork.notify_all();
  for (Reader& reader : theReaders) reader.thread.join();
  theReaders.clear();
  theStop = false;
  theWarning = "warning: only " + std::to_string(started) + " of the " +
               std::to_string(jobs) + " threads asked for could be started (" +
               reason + "); reading on one thread";
}

ReadPipeline::~ReadPipeline() {
  {
    const std::lock_guard<std::mutex> lock(theMutex);
    theStop = true;
    for (Reader& reader : theReaders) reader.stop = true;
  }
  theWork.notify_all();
  theFree.notify_all();
  Interrupt();
  for (Reader& reader : theReaders) reader.thread.join();
  if (theFreer.joinable()) theFreer.join();
}

void ReadPipeline::Interrupt() {
  // A signal sent just before a reader blocks is lost, so it is sent until
  // the reader has seen the stop.
  for (Reader& reader : theReaders) {
    while (!reader.exited.load()) {
      pthread_kill(reader.thread.native_handle(), kInterruptSignal);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

LoadedRun ReadPipeline::Load(const std::string& path) const {
  InputFile file(path);
  try {
    LoadedRun loaded;
    if (StateSignature::Marks(file.Peek(StateSignature::kTag.size() + 1))) {
      // A merge state is read whole by its own reader; it holds merged
      // records, whose memory is the merge's anyway.
      loaded.run.file = path;
      loaded.run.mergeState = file.ReadRest();
    } else {
      Parse(file, loaded, file.SizeOnDisk());
    }
    loaded.run.bytesRead = file.StoredBytes();
    loaded.run.contentHash = file.Hash();
    return loaded;
  } catch (const std::bad_alloc&) {
    // The run's records do not fit: the machine's limit, not the file's
    // fault, and the file is the one to name.
    throw ResourceError(ShownName(file.Name()),
                        "out of memory while reading the file");
  }
}

void ReadPipeline::Parse(InputFile& file, LoadedRun& loaded,
                         std::uint64_t size) const {
  std::unique_lock<std::mutex> lease(theScanMutex, std::defer_lock);
  ScoreFileScan* scan = nullptr;
  if (size >= kScanBytes && theScanPool.Size() > 1 && lease.try_lock()) {
    scan = &theScan;
  }
  if (theContent == Content::kRecords) {
    RunBuilder::Built built = RunBuilder::ParseAndBuild(file, scan);
    loaded.run = std::move(built.run);
    loaded.records.emplace(std::move(built.records));
    return;
  }
  // The entry lines kept in their blocks for RunBuilder::Build, or, for a
  // file only checked, taken and dropped.
  const bool keep = theContent == Content::kEntries;
  const ScoreFileParser::EntrySink sink =
      keep ? ScoreFileParser::EntrySink()
           : [](const ParsedRun&, const ScoreFileParser::EntryLine&) {};
  const ScoreFileParser::CountSink count =
      keep ? ScoreFileParser::CountSink()
           : [](const ParsedRun&, std::size_t) {};
  loaded.run = scan != nullptr ? scan->Parse(file, sink, nullptr, count)
                               : ScoreFileParser::Parse(file, sink);
}

std::uint64_t ReadPipeline::Ahead(std::size_t& reading) const {
  std::uint64_t ahead = theDoneBytes + theGarbageBytes;
  reading = 0;
  for (const Reader& reader : theReaders) {
    if (reader.index != Reader::kIdle) {
      ahead += Charge(std::max(reader.reserved, reader.textBytes.load()));
      ++reading;
    }
  }
  return ahead;
}

ReadPipeline::Turn ReadPipeline::NextTurn() const {
  std::size_t reading = 0;
  return NextTurn(Ahead(reading));
}

ReadPipeline::Turn ReadPipeline::NextTurn(std::uint64_t ahead) const {
  if (theNextToRead >= theEnd) return Turn::kWait;
  // The run the merge waits for next is read once nothing else is held,
  // however large it is.
  if (theNextToRead == theNextToHand && ahead == 0) return Turn::kRead;
  if (theSizes.empty()) return theSizing ? Turn::kWait : Turn::kSize;
  return ahead + Charge(theSizes.front()) <= theReadAheadBytes ? Turn::kRead
                                                               : Turn::kWait;
}

bool ReadPipeline::WorthWaking() const {
  std::size_t reading = 0;
  const std::uint64_t ahead = Ahead(reading);
  if (NextTurn(ahead) == Turn::kWait) return false;
  // A worker that finishes its file takes the next itself, and wakes one
  // more while there is room, so the merging thread need not pay for a
  // wake on every run it takes; one is woken here when none is reading, or
  // when a quarter of the window would otherwise wait for them.
  return reading == 0 || ahead + theReadAheadBytes / 4 <= theReadAheadBytes;
}

void ReadPipeline::AddSlot() {
  const std::size_t taken = theNextToRead - theNextToHand;
  if (taken < theSlots.size()) {
    SlotOf(theNextToRead) = Slot();
    return;
  }
  std::vector<Slot> slots(std::max<std::size_t>(64, 2 * theSlots.size()));
  for (std::size_t i = theNextToHand; i < theNextToRead; ++i) {
    slots[i % slots.size()] = std::move(SlotOf(i));
  }
  theSlots.swap(slots);
}

void ReadPipeline::StopFrom(std::size_t index) {
  theEnd = std::min(theEnd, index);
  for (Reader& reader : theReaders) {
    if (reader.index != Reader::kIdle && reader.index >= theEnd) {
      reader.stop = true;
    }
  }
}

void ReadPipeline::Work(Reader& reader) {
  InputFile::ControlThisThread(&reader.control);
  std::unique_lock<std::mutex> lock(theMutex);
  for (;;) {
    Turn turn = Turn::kWait;
    theWork.wait(lock, [&] {
      if (theStop) return true;
      if (theReady) turn = NextTurn();
      return turn != Turn::kWait;
    });
    if (theStop) break;
    if (turn == Turn::kSize) {
      // A stat can wait on the file system: the others go on meanwhile.
      const std::size_t first = theNextToRead;
      const std::size_t end = std::min(theEnd, first + kSizesAtOnce);
      theSizing = true;
      lock.unlock();
      std::uint64_t sizes[kSizesAtOnce];
      for (std::size_t i = first; i < end; ++i) {
        sizes[i - first] = SizeOnDisk(thePaths[i]);
      }
      lock.lock();
      theSizing = false;
      // Files taken meanwhile (the next run to merge, once nothing else is
      // held) need no size.
      for (std::size_t i = std::max(first, theNextToRead); i < end; ++i) {
        theSizes.push_back(sizes[i - first]);
      }
      continue;
    }
    const std::size_t index = theNextToRead;
    AddSlot();
    ++theNextToRead;
    reader.index = index;
    reader.reserved = 0;
    if (!theSizes.empty()) {
      reader.reserved = theSizes.front();
      theSizes.pop_front();
    }
    reader.textBytes = 0;
    // One waiting worker at a time, each passing it on while more may start;
    // woken once the mutex is free, for it to take.
    const bool more = MayStart();
    lock.unlock();
    if (more) theWork.notify_one();
    Slot slot;
    try {
      slot.run.emplace(Load(thePaths[index]));
    } catch (...) {
      slot.error = std::current_exception();
    }
    lock.lock();
    slot.done = true;
    reader.index = Reader::kIdle;
    if (slot.run) {
      slot.textBytes = Charge(reader.textBytes.load());
      theDoneBytes += slot.textBytes;
    } else if (EndsTheWork(slot.error, theBadFileEnds)) {
      StopFrom(index + 1);
    }
    SlotOf(index) = std::move(slot);
    if (index == theNextToHand) theDone.notify_one();
  }
  reader.exited = true;
  lock.unlock();
  InputFile::ControlThisThread(nullptr);
}

void ReadPipeline::Free() {
  std::unique_lock<std::mutex> lock(theMutex);
  for (;;) {
    theFree.wait(lock, [this] { return theStop || !theGarbage.empty(); });
    if (theGarbage.empty()) return;
    std::uint64_t charge = 0;
    {
      const RunRecords garbage = std::move(theGarbage.front().first);
      charge = theGarbage.front().second;
      theGarbage.pop_front();
      lock.unlock();
    }  // freed here, unlocked
    lock.lock();
    theGarbageBytes -= charge;
    if (WorthWaking()) {
      lock.unlock();
      theWork.notify_one();
      lock.lock();
    }
  }
}

LoadedRun ReadPipeline::Next() {
  const std::size_t index = theNextToHand;
  if (theReaders.empty()) {
    ++theNextToHand;
    return Load(thePaths[index]);
  }
  Slot slot;
  bool wake = false;
  {
    std::unique_lock<std::mutex> lock(theMutex);
    if (index >= theEnd) {
      throw std::logic_error(
          "a run asked for after a failure that ended "
          "the reading");
    }
    // Nobody may be reading it yet: the run waited for is always read.
    if (index == theNextToRead) theWork.notify_one();
    theDone.wait(lock,
                 [&] { return index < theNextToRead && SlotOf(index).done; });
    slot = std::move(SlotOf(index));
    theDoneBytes -= slot.textBytes;
    theHandedBytes = slot.textBytes;
    ++theNextToHand;
    // Room in the window, and a new next run.
    wake = WorthWaking();
  }
  if (wake) theWork.notify_one();
  if (slot.error) std::rethrow_exception(slot.error);
  return std::move(*slot.run);
}

bool ReadPipeline::FreerRuns() {
  if (theFreer.joinable()) return true;
  if (theFreerRefused) return false;
  try {
    theFreer = std::thread([this] { Free(); });
    return true;
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  theFreerRefused = true;
  return false;
}

void ReadPipeline::Dispose(RunRecords&& records) {
  // Freeing a large run has a thread of its own, so that the merge goes on
  // meanwhile and a merged run never waits for a reader to finish its file
  // before its memory goes back.
  if (theReaders.empty() || records.EntryCount() < kFreeHereEntries ||
      !FreerRuns()) {
    const RunRecords freed = std::move(records);  // freed here
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(theMutex);
    theGarbage.emplace_back(std::move(records), theHandedBytes);
    theGarbageBytes += theHandedBytes;
  }
  theFree.notify_one();
}
