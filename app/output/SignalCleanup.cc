#include "output/SignalCleanup.hh"

#include <limits.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

// Fixed storage, since the handler may use nothing that allocates or locks.
struct Slot {
  volatile std::sig_atomic_t used = 0;
  char path[PATH_MAX] = {};
};

constexpr int kSlots = 16;
Slot gSlots[kSlots];

// The thread that registers names; 0 until the handlers are installed.
volatile pid_t gOwner = 0;

// A line on standard error to erase before the process ends. Atomic, since
// the thread that draws the line need not be the one that handles the
// signal (a lock-free atomic is safe in a handler).
std::atomic<bool> gLineShown{false};
static_assert(std::atomic<bool>::is_always_lock_free);
constexpr char kEraseLine[] = "\r\033[K";

// Every signal whose default action ends the process, the real-time ones
// apart (they are a range, SIGRTMIN to SIGRTMAX, known only at run time).
constexpr int kEnding[] = {
    SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
    SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
    SIGXCPU,   SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// Signals the thread that caused them receives: they cannot be passed on,
// since returning from the handler would repeat the fault.
bool IsFault(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE ||
         signal == SIGILL || signal == SIGTRAP || signal == SIGSYS ||
         signal == SIGABRT;
}

pid_t ThisThread() { return static_cast<pid_t>(syscall(SYS_gettid)); }

void RemoveAndReraise(int signal) {
  const int savedErrno = errno;
  const pid_t owner = gOwner;
  if (!IsFault(signal) && owner != 0 && ThisThread() != owner) {
    // The owner acts on it as soon as it does not hold it off.
    syscall(SYS_tgkill, getpid(), owner, signal);
    errno = savedErrno;
    return;
  }
  for (Slot& slot : gSlots) {
    if (slot.used) unlink(slot.path);
  }
  if (gLineShown.load()) {
    // Best effort: the process ends whatever this write does.
    [[maybe_unused]] const ssize_t written =
        write(STDERR_FILENO, kEraseLine, sizeof kEraseLine - 1);
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  // Blocked while the handler runs, so it ends the process on return.
  raise(signal);
  errno = savedErrno;
}

template <class Visit>
void ForEachEndingSignal(Visit visit) {
  for (const int signal : kEnding) visit(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) visit(signal);
}

const sigset_t& EndingSignals() {
  static const sigset_t set = [] {
    sigset_t s;
    sigemptyset(&s);
    ForEachEndingSignal([&](int signal) { sigaddset(&s, signal); });
    return s;
  }();
  return set;
}

void InstallOnce() {
  if (gOwner != 0) return;
  gOwner = ThisThread();
  ForEachEndingSignal([](int signal) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) != 0) return;
    if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = RemoveAndReraise;
    action.sa_mask = EndingSignals();
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
  });
}

}  // namespace

namespace SignalCleanup {

Hold::Hold() { pthread_sigmask(SIG_BLOCK, &EndingSignals(), &theSaved); }

Hold::~Hold() { pthread_sigmask(SIG_SETMASK, &theSaved, nullptr); }

void Install() {
  const Hold hold;
  InstallOnce();
}

bool Watch(const std::string& path) {
  if (path.size() >= PATH_MAX) return false;
  const Hold hold;
  InstallOnce();
  for (Slot& slot : gSlots) {
    if (slot.used) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.used = 1;
    return true;
  }
  return false;
}

void LineShown(bool shown) { gLineShown.store(shown); }

void Forget(const std::string& path) {
  const Hold hold;
  for (Slot& slot : gSlots) {
    if (slot.used && path == slot.path) slot.used = 0;
  }
}

}  // namespace SignalCleanup
