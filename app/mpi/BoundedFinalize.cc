#include "mpi/BoundedFinalize.hh"

#include <mpi.h>

#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "system/Diagnostics.hh"

void BoundedFinalize(std::chrono::seconds bound, const std::string& line,
                     int status) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread watch([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (ended.wait_for(lock, bound, [&] { return done; })) return;
    Diagnostics::Write(std::cerr, line);
    // Not exit: the main thread is still in MPI, and nothing of the
    // merge is left to clean up.
    std::_Exit(status);
  });
  MPI_Finalize();
  {
    const std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  ended.notify_all();
  watch.join();
}
