// Removes the temporary files of unfinished writes when the process is
// ended by a signal (an interrupt, a hang-up, a termination, or the file
// size limit), then lets the signal end the process as it would have.
// Signals the process was started ignoring stay ignored.
#ifndef SignalCleanup_hh
#define SignalCleanup_hh

#include <string>

namespace SignalCleanup {

// Returns false when no slot is left or the path is too long; the file
// is then not removed on a signal.
bool Watch(const std::string& path);
void Forget(const std::string& path);

}  // namespace SignalCleanup

#endif
