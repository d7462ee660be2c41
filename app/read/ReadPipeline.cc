#include "read/ReadPipeline.hh"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <stdexcept>
#include <utility>

#include "ScoreData.hh"
#include "input/InputError.hh"
#include "input/InputFile.hh"
#include "input/ScoreFileParser.hh"
#include "records/RunBuilder.hh"
#include "state/StateReader.hh"
#include "state/StateSignature.hh"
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

ReadPipeline::ReadPipeline(const std::vector<std::string>& paths,
                           WorkerPool& pool, Content content, bool badFileEnds,
                           std::uint64_t readAheadBytes)
    : thePaths(paths),
      theContent(content),
      theReadAheadBytes(readAheadBytes),
      theBadFileEnds(badFileEnds),
      thePool(pool),
      theEnd(paths.size()) {
  if (paths.empty()) return;
  // Also where the caller reads alone: Interrupt ends its blocked reads.
  CatchInterrupts();
  // Refused here or by the pool's earlier work: the machine is out of
  // threads or of memory for their stacks, which leaves no room for the
  // readers' buffers either, and this thread reads alone, as on one
  // thread. The runs and their order are the same, so is the report.
  if (!pool.Start()) {
    theWarning = "warning: " + pool.Shortfall() + "; reading on one thread";
    return;
  }
  const std::size_t readers =
      std::min<std::size_t>(pool.Size() - 1, paths.size());
  if (readers == 0) return;
  while (theReaders.size() < readers) {
    Reader& reader = theReaders.emplace_back();
    reader.control.pace = [this, &reader] { Pace(reader); };
  }
  while (theScans.size() < kScans) {
    theScans.push_back(std::make_unique<Scan>(pool));
  }
  Reader* first = nullptr;
  {
    const std::lock_guard<std::mutex> lock(theMutex);
    first = Idle();
  }
  Launch(first);
}

ReadPipeline::~ReadPipeline() { StopJobs(); }

void ReadPipeline::StopJobs() {
  std::unique_lock<std::mutex> lock(theMutex);
  theStop = true;
  for (Reader& reader : theReaders) reader.stop = true;
  // A signal sent just before a reader blocks is lost, so it is sent until
  // the reader's job has ended; only to a thread while it runs the job.
  while (theJobs > 0) {
    for (Reader& reader : theReaders) {
      if (reader.running) pthread_kill(reader.thread, kInterruptSignal);
    }
    thePaced.notify_all();
    theEnded.wait_for(lock, std::chrono::milliseconds(1));
  }
}

ReadPipeline::Reader* ReadPipeline::Idle() {
  for (Reader& reader : theReaders) {
    if (reader.posted) continue;
    reader.posted = true;
    ++theJobs;
    return &reader;
  }
  return nullptr;
}

void ReadPipeline::Launch(Reader* reader) {
  if (reader != nullptr) thePool.Post([this, reader] { Work(*reader); });
}

void ReadPipeline::Pace(Reader& reader) {
  std::unique_lock<std::mutex> lock(theMutex);
  if (!HoldsBack(reader)) return;
  reader.heldBack = true;
  thePaced.wait(lock, [&] { return !HoldsBack(reader); });
  reader.heldBack = false;
}

std::uint64_t ReadPipeline::HeldBackText() {
  const std::lock_guard<std::mutex> lock(theMutex);
  std::uint64_t text = 0;
  for (const Reader& reader : theReaders) {
    if (reader.heldBack) text += reader.textBytes.load();
  }
  return text;
}

bool ReadPipeline::HoldsBack(const Reader& reader) const {
  if (theStop || reader.stop || theHeld == kNoneHeld) return false;
  if (reader.index == Reader::kIdle || reader.index <= theHeld) return false;
  return theHeldBytes > theReadAheadBytes &&
         kPaceShare * reader.textBytes.load() >= theHeldBytes;
}

bool ReadPipeline::NextIsRead() {
  const std::lock_guard<std::mutex> lock(theMutex);
  return theNextToHand < theNextToRead && SlotOf(theNextToHand).done;
}

void ReadPipeline::Release() {
  {
    const std::lock_guard<std::mutex> lock(theMutex);
    if (theHeld == kNoneHeld) return;
    theHeld = kNoneHeld;
  }
  thePaced.notify_all();
}

void ReadPipeline::Ended(std::unique_lock<std::mutex>& lock) {
  --theJobs;
  // Under the lock: once it is released, the pipeline may be gone.
  theEnded.notify_all();
  lock.unlock();
}

LoadedRun ReadPipeline::Load(const std::string& path) const {
  InputFile file(path);
  try {
    LoadedRun loaded;
    if (StateSignature::Marks(file.Peek(StateSignature::kTag.size() + 1))) {
      // A merge state is read by its own reader, its lines in ranges on
      // the pool, a few MiB of its text held at a time; it holds merged
      // records, whose memory is the merge's anyway. Its lines are a run
      // file's, as long at most, so that a line without end is refused
      // where it begins.
      loaded.run.file = path;
      loaded.run.mergeState = true;
      if (ScoreData::verbosity < 1) {
        loaded.state.emplace(StateReader::Read(path, file, &thePool));
      } else {
        file.ReadLines();
      }
    } else {
      Parse(file, loaded, file.SizeOnDisk());
    }
    loaded.run.bytesRead = file.StoredBytes();
    loaded.run.contentHash = file.Hash();
    if (!loaded.run.mergeState) {
      loaded.prepared = PreparedRun::Taking(loaded.run);
    }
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
  std::unique_lock<std::mutex> lease;
  ScoreFileScan* scan = nullptr;
  for (const std::unique_ptr<Scan>& free : theScans) {
    if (size < kScanBytes || thePool.Size() == 1) break;
    lease = std::unique_lock<std::mutex>(free->lease, std::try_to_lock);
    if (lease.owns_lock()) {
      scan = &free->scan;
      break;
    }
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
  reader.thread = pthread_self();
  reader.running = true;
  for (;;) {
    const Turn turn = theStop ? Turn::kWait : NextTurn();
    // The job ends when it may not read; who makes room starts a reader.
    if (turn == Turn::kWait) break;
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
    // One more reader at a time, each starting the next while more may.
    Reader* const more = MayStart() ? Idle() : nullptr;
    lock.unlock();
    Launch(more);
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
    if (index == theNextToHand) {
      theNextDone = true;
      theDone.notify_one();
      thePool.Notify();
    }
  }
  InputFile::ControlThisThread(nullptr);
  reader.running = false;
  reader.posted = false;
  Ended(lock);
}

void ReadPipeline::Free() {
  std::unique_lock<std::mutex> lock(theMutex);
  while (!theGarbage.empty()) {
    std::uint64_t charge = 0;
    {
      const RunRecords garbage = std::move(theGarbage.front().first);
      charge = theGarbage.front().second;
      theGarbage.pop_front();
      lock.unlock();
    }  // freed here, unlocked
    lock.lock();
    theGarbageBytes -= charge;
    if (Reader* const more = WorthWaking() ? Idle() : nullptr) {
      lock.unlock();
      Launch(more);
      lock.lock();
    }
  }
  theFreeing = false;
  Ended(lock);
}

LoadedRun ReadPipeline::Next() {
  const std::size_t index = theNextToHand;
  if (theInterrupted) throw Abandoned();
  Release();
  if (theReaders.empty()) {
    ++theNextToHand;
    return LoadHere(thePaths[index]);
  }
  Slot slot;
  Reader* more = nullptr;
  {
    std::unique_lock<std::mutex> lock(theMutex);
    if (index >= theEnd) {
      throw std::logic_error(
          "a run asked for after a failure that ended "
          "the reading");
    }
    // Nobody may be reading it yet: the run waited for is always read.
    if (Reader* const reader = index == theNextToRead ? Idle() : nullptr) {
      lock.unlock();
      Launch(reader);
      lock.lock();
    }
    // The threads that read it and the others are the pool's: this one
    // takes a share of their work until it is read.
    theNextDone = index < theNextToRead && SlotOf(index).done;
    if (!theNextDone) {
      lock.unlock();
      thePool.HelpUntil(
          [this] { return theNextDone.load() || theInterrupted.load(); });
      if (theInterrupted) throw Abandoned();
      lock.lock();
    }
    theDone.wait(lock,
                 [&] { return index < theNextToRead && SlotOf(index).done; });
    slot = std::move(SlotOf(index));
    theDoneBytes -= slot.textBytes;
    theHandedBytes = slot.textBytes;
    if (slot.run) {
      theHeld = index;
      theHeldBytes = slot.textBytes;
    }
    ++theNextToHand;
    // Room in the window, and a new next run.
    if (WorthWaking()) more = Idle();
  }
  Launch(more);
  if (slot.error) std::rethrow_exception(slot.error);
  return std::move(*slot.run);
}

LoadedRun ReadPipeline::LoadHere(const std::string& path) {
  {
    const std::lock_guard<std::mutex> lock(theMutex);
    theOwn.thread = pthread_self();
    theOwn.running = true;
  }
  const auto done = [this] {
    InputFile::ControlThisThread(nullptr);
    const std::lock_guard<std::mutex> lock(theMutex);
    theOwn.running = false;
  };
  InputFile::ControlThisThread(&theOwn.control);
  try {
    LoadedRun loaded = Load(path);
    done();
    return loaded;
  } catch (const InputFile::Stopped&) {
    done();
    throw Abandoned();
  } catch (...) {
    done();
    throw;
  }
}

void ReadPipeline::Interrupt() {
  theInterrupted = true;
  {
    const std::lock_guard<std::mutex> lock(theMutex);
    theOwn.stop = true;
    if (theOwn.running) pthread_kill(theOwn.thread, kInterruptSignal);
  }
  // A caller helping the pool until its run is read sees it now.
  thePool.Notify();
}

void ReadPipeline::Dispose(RunRecords&& records) {
  // Freeing a large run is a job of its own, so that the merge goes on
  // meanwhile and a merged run never waits for a reader to finish its file
  // before its memory goes back.
  if (theReaders.empty() || records.EntryCount() < kFreeHereEntries) {
    {
      const RunRecords freed = std::move(records);  // freed here
    }
    Release();
    return;
  }
  bool post = false;
  {
    const std::lock_guard<std::mutex> lock(theMutex);
    theGarbage.emplace_back(std::move(records), theHandedBytes);
    theGarbageBytes += theHandedBytes;
    if (!theFreeing) {
      theFreeing = true;
      ++theJobs;
      post = true;
    }
  }
  // The freeing job gives the blocks back one by one, faster than a reader
  // takes them: the reading goes on at once.
  Release();
  if (post) thePool.Post([this] { Free(); });
}
