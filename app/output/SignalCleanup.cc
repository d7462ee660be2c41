#include "output/SignalCleanup.hh"

#include <limits.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace {

// Fixed storage, since the handler may use nothing that allocates or locks.
struct Slot {
  volatile std::sig_atomic_t used = 0;
  char path[PATH_MAX] = {};
};

constexpr int kSlots = 8;
Slot gSlots[kSlots];

constexpr int kSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXFSZ};

void RemoveAndReraise(int signal) {
  for (Slot& slot : gSlots) {
    if (slot.used) unlink(slot.path);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void InstallOnce() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal : kSignals) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = RemoveAndReraise;
    sigemptyset(&action.sa_mask);
    for (const int other : kSignals) sigaddset(&action.sa_mask, other);
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace

bool SignalCleanup::Watch(const std::string& path) {
  if (path.size() >= PATH_MAX) return false;
  InstallOnce();
  for (Slot& slot : gSlots) {
    if (slot.used) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.used = 1;
    return true;
  }
  return false;
}

void SignalCleanup::Forget(const std::string& path) {
  for (Slot& slot : gSlots) {
    if (slot.used && path == slot.path) slot.used = 0;
  }
}
