// Tells whether a file is a run's score file, by its first line that is
// not blank: the events line "Number of events processed : N" as a run
// writes it, read through gzip compression too. Only the start of the file
// is read. Used to keep an output from ever replacing a run's only copy.
#ifndef ScoreFileProbe_hh
#define ScoreFileProbe_hh

#include <string>

namespace ScoreFileProbe {

// False for a file that cannot be read, or one that starts otherwise.
bool IsRunScoreFile(const std::string& path);

}  // namespace ScoreFileProbe

#endif
