// Linked into every test program of a ThreadSanitizer build. The runtime
// starts a thread of its own beside the program's first one, so a test
// that counts this process's threads would count it too, or not, by
// whether some thread was started before. One thread started and joined
// before main makes it always there.
#include <thread>

namespace {

const bool theRuntimeThreadStarted = [] {
  std::thread([] {}).join();
  return true;
}();

}  // namespace
