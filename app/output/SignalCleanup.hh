// Removes the files that unfinished writes have given a name when the
// process is ended by a signal, and erases a line being redrawn on standard
// error (a progress line, which would otherwise stay), then lets the signal end
// the process as it would have: for every signal whose default action ends the
// process (an interrupt, a hang-up, a termination, a broken pipe, a CPU or file
// size limit, an alarm, a user signal, a real-time signal, a crash). Signals
// the process was started ignoring stay ignored, and a handler someone else
// installed (a sanitizer's) is left in place.
//
// The names are registered by one thread, the one that writes the outputs
// (the one that called Install, or else the first to call Watch). A program
// calls Install before it starts any thread or makes any file, so that no
// signal finds the default action in place while a file exists. A signal sent
// to the process may be delivered to any thread; one that is not a crash is
// passed on to that thread, so that it is acted on only where the names are
// changed, and never while a Hold keeps it off: the list of names is always
// whole when it is read.
#ifndef SignalCleanup_hh
#define SignalCleanup_hh

#include <signal.h>

#include <string>

namespace SignalCleanup {

// Installs the handlers, with the calling thread as the one that registers
// names. Once only; Watch installs them where this was not called.
void Install();

// Returns false when no slot is left or the path is too long; the file
// is then not removed on a signal.
bool Watch(const std::string& path);
void Forget(const std::string& path);

// Whether standard error is at a line that a signal ending the process
// should erase first (a terminal's line redrawn in place).
void LineShown(bool shown);

// Holds the signals above off the calling thread for its lifetime; one
// that arrives meanwhile is acted on when the Hold ends. For steps that
// create or rename a file and register it, which must not be cut between.
class Hold {
 public:
  Hold();
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  sigset_t theSaved;
};

}  // namespace SignalCleanup

#endif
