/*
 * Loads the files at the given paths on worker threads, one slot per path, and hands them back in
 * path order. Work claims an index under the mutex, loads unlocked and stores the run or its
 * exception in that slot. Next waits for the slot at its own index, empties it and advances, which
 * lets Work claim further. Records passed to Dispose queue for Free.
 */
#include "merge/ReadPipeline.hh"

#include <algorithm>
#include <new>
#include <utility>

#include "Errors.hh"
#include "input/InputFile.hh"
#include "input/ScoreFileParser.hh"
#include "input/StateSignature.hh"
#include "merge/RunBuilder.hh"

// Only a reference to paths is kept, so the caller's vector must outlive the pipeline.
ReadPipeline::ReadPipeline(const std::vector<std::string>& paths, unsigned jobs,
                           Content content)
    : thePaths(paths), theContent(content), theSlots(paths.size()) {
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t workers = jobs > 1 ? jobs - 1 : 0;
  // With jobs 4 and enough files, 3 readers run up to 4 ahead; with jobs 16, 15 readers are held
  // to kMaxAhead, 6.
  theAhead = std::min(kMaxAhead, workers + 1);
  for (std::size_t i = 0; i < workers && i < paths.size(); ++i) {
    theWorkers.emplace_back([this] { Work(); });
  }
  // Freeing has a thread of its own, so that a merged run never waits for a
  // reader to finish its file before its memory goes back.
  if (!theWorkers.empty()) theWorkers.emplace_back([this] { Free(); });
}

ReadPipeline::~ReadPipeline() {
  {
    const std::lock_guard<std::mutex> lock(theMutex);
    // Set under the mutex, or a thread that had just tested its condition could miss the notice
    // and sleep on, and join would never return.
    theStop = true;
  }
  theWork.notify_all();
  theFree.notify_all();
  for (std::thread& worker : theWorkers) worker.join();
}

LoadedRun ReadPipeline::Load(const std::string& path) const {
  // Opened outside the try, so that the handler can still name the file.
  InputFile file(path);
  try {
    LoadedRun loaded;
    if (StateSignature::Marks(file.Peek(StateSignature::kTag.size() + 1))) {
      // A merge state is read whole by its own reader; it holds merged
      // records, whose memory is the merge's anyway.
      loaded.run.file = path;
      loaded.run.mergeState = file.ReadRest();
    } else {
      Parse(file, loaded);
    }
    // Set after Parse, which replaces loaded.run whole and would wipe them.
    loaded.run.bytesRead = file.StoredBytes();
    loaded.run.contentHash = file.Hash();
    return loaded;
  } catch (const std::bad_alloc&) {
    // The run's records do not fit: the machine's limit, not the file's
    // fault, and the file is the one to name.
    throw ResourceError(file.Name(), "out of memory while reading the file");
  }
}

void ReadPipeline::Parse(InputFile& file, LoadedRun& loaded) const {
  switch (theContent) {
    case Content::kRecords: {
      RunBuilder::Built built = RunBuilder::ParseAndBuild(file);
      loaded.run = std::move(built.run);
      loaded.records.emplace(std::move(built.records));
      break;
    }
    case Content::kEntries:
      loaded.run = ScoreFileParser::Parse(file);
      break;
    case Content::kNothing: {
      static const ScoreFileParser::EntrySink kDiscard =
          [](const ParsedRun&, const ScoreFileParser::EntryLine&) {};
      loaded.run = ScoreFileParser::Parse(file, kDiscard);
      break;
    }
  }
}

void ReadPipeline::Work() {
  std::unique_lock<std::mutex> lock(theMutex);
  for (;;) {
    theWork.wait(lock, [this] {
      return theStop || (theNextToRead < thePaths.size() &&
                         theNextToRead < theNextToHand + theAhead);
    });
    if (theStop) return;
    const std::size_t index = theNextToRead++;
    lock.unlock();
    Slot slot;
    try {
      slot.run.emplace(Load(thePaths[index]));
    } catch (...) {
      slot.error = std::current_exception();
    }
    // Set for a failed load too, or Next would wait on this slot for ever.
    slot.done = true;
    lock.lock();
    theSlots[index] = std::move(slot);
    theDone.notify_all();
  }
}

void ReadPipeline::Free() {
  std::unique_lock<std::mutex> lock(theMutex);
  for (;;) {
    theFree.wait(lock, [this] { return theStop || !theGarbage.empty(); });
    // Tests the queue and not theStop, so that records still queued at the stop are freed before
    // the thread ends.
    if (theGarbage.empty()) return;
    {
      const RunRecords garbage = std::move(theGarbage.front());
      theGarbage.pop_front();
      lock.unlock();
    }  // freed here, unlocked
    lock.lock();
  }
}

LoadedRun ReadPipeline::Next() {
  // Read without the mutex, as only Next changes it, on the one thread that asks.
  const std::size_t index = theNextToHand;
  if (theWorkers.empty()) {
    ++theNextToHand;
    return Load(thePaths[index]);
  }
  Slot slot;
  {
    std::unique_lock<std::mutex> lock(theMutex);
    theDone.wait(lock, [&] { return theSlots[index].done; });
    slot = std::move(theSlots[index]);
    // Advanced before a stored error is rethrown, so a further call goes on to the following file.
    ++theNextToHand;
  }
  theWork.notify_all();
  if (slot.error) std::rethrow_exception(slot.error);
  return std::move(*slot.run);
}

void ReadPipeline::Dispose(RunRecords&& records) {
  if (theWorkers.empty()) {
    const RunRecords freed = std::move(records);  // freed here
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(theMutex);
    theGarbage.push_back(std::move(records));
  }
  theFree.notify_one();
}
