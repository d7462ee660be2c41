// Reads one run's score file from disk (.gz transparently) and checks it:
// a ParsedRun, or an InputError naming the file, the line and what was
// expected. Pure, so that files can be read on several threads while the
// library records are built on one.
#ifndef ScoreFileReader_hh
#define ScoreFileReader_hh

#include <string>

#include "input/ParsedRun.hh"
#include "input/ScoreFileParser.hh"

class ScoreFileReader {
 public:
  // With a sink, the entries go to it as they are read (ScoreFileParser).
  static ParsedRun Read(const std::string& path,
                        const ScoreFileParser::EntrySink& sink = nullptr);
};

#endif
