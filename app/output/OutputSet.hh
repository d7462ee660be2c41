// The files one merge writes, the report and the tables, put in place
// all or none: each is written beside its target (AtomicOutput), and only
// once every one is written and synced are they put at their targets, in
// turn. Should one of them fail there (its target became a directory, or
// was created meanwhile without -f), the targets already replaced get
// their old files back and those created are removed, so that a failed
// command leaves every target as it was.
// A target of "-" or "/dev/stdout" is standard output, written directly;
// at most one output can go there.
#ifndef OutputSet_hh
#define OutputSet_hh

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "output/AtomicOutput.hh"
#include "output/FdStreamBuf.hh"
#include "system/FileIdentity.hh"

class OutputSet {
 public:
  // With bufferStandardOutput, what goes to standard output is held in a
  // large buffer (FdStreamBuf) in front of std::cout's, rather than flushed
  // with a system call per line, and written at Commit; only for a caller
  // that writes nothing else there meanwhile.
  explicit OutputSet(bool force, bool bufferStandardOutput = false)
      : theForce(force), theBufferStandardOutput(bufferStandardOutput) {}

  // What the output is, for messages ("report", "CSV table"); gives the
  // number to Open it by.
  std::size_t Add(const std::string& what, const std::string& target);

  // Refuses, as an OutputError, a target that AtomicOutput refuses, two
  // outputs naming one file, or two going to standard output. Call before
  // any work is done.
  void Check(const std::vector<NamedFile>& inputs);

  std::ostream& Open(std::size_t output);

  // Finishes every file, flushes standard output, then places the files
  // all or none; an OutputError when a step fails.
  void Commit();

 private:
  struct Output {
    std::string what;
    std::string target;
    std::unique_ptr<AtomicOutput> file;  // none for standard output
  };

  bool theForce;
  bool theBufferStandardOutput;
  std::vector<Output> theOutputs;
  std::unique_ptr<FdStreamBuf> theStandardBuffer;
  std::unique_ptr<std::ostream> theStandardStream;
};

#endif
