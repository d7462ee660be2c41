// Tells whether a file is a run's score file, from its start (decompressed
// as a merge reads it, gzip, xz, Zstandard or bzip2): its first line that is
// not blank is the events line "Number of events processed : N", and its first
// entry line is a run's ("index: I = V +-(REL) E" or "SUM ALL = V +- E"), not a
// merged report's, which begins the same way but whose entry lines carry the
// averages. A file whose start shows the events line but no entry line is
// taken as a run's. Used to keep an output from ever replacing a run's only
// copy.
#ifndef ScoreFileProbe_hh
#define ScoreFileProbe_hh

#include <string>
#include <string_view>

namespace ScoreFileProbe {

// False for a file that cannot be read, or one that starts otherwise.
bool IsRunScoreFile(const std::string& path);

// The same for the start of a file's text.
bool IsRunScoreText(std::string_view start);

}  // namespace ScoreFileProbe

#endif
