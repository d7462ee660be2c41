// The threads of a process, as /proc lists them, for the tests that hold
// the command to its number of threads.
#ifndef ThreadCount_hh
#define ThreadCount_hh

#include <dirent.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

// 0 when /proc does not list them (or the process is gone).
inline std::size_t ThreadsOf(const std::string& process = "self") {
  DIR* tasks = opendir(("/proc/" + process + "/task").c_str());
  if (tasks == nullptr) return 0;
  std::size_t count = 0;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

inline std::size_t ThreadsOf(pid_t process) {
  return ThreadsOf(std::to_string(process));
}

// The thread sanitizer's runtime starts a thread of its own with a
// program's first thread: a program built with it that starts threads has
// one more than its own.
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t kRuntimeThreads = 1;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr std::size_t kRuntimeThreads = 1;
#else
constexpr std::size_t kRuntimeThreads = 0;
#endif
#else
constexpr std::size_t kRuntimeThreads = 0;
#endif

// This process's threads before a test starts any, once a first thread has
// come and gone, so that a runtime's own thread (kRuntimeThreads) is among
// them.
inline std::size_t ThreadsBeforeAny() {
  pid_t first = 0;
  std::thread([&first] {
    first = static_cast<pid_t>(syscall(SYS_gettid));
  }).join();
  // A joined thread stays listed a moment after the join: count once it
  // has gone, or it would be counted as one of this process's own.
  const std::string listed =
      "/proc/self/task/" + std::to_string(static_cast<long>(first));
  for (int i = 0; i < 5000 && access(listed.c_str(), F_OK) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ThreadsOf();
}

// This process's threads once those that were joined have left /proc,
// which takes the system a moment after the join: at most, those given,
// or after a few seconds however many there are.
inline std::size_t ThreadsSettledTo(std::size_t most) {
  std::size_t count = ThreadsOf();
  for (int i = 0; i < 5000 && count > most; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    count = ThreadsOf();
  }
  return count;
}

#endif
