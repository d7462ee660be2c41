// Writes the report so that the target is either left as it was or holds
// the whole report: the report goes to a temporary file beside the target,
// is flushed and synced, and only then renamed over it. Any failure, an
// exception or a terminating signal removes the temporary file.
//
// An existing regular file is replaced only when forced, so an earlier
// merge is never lost by accident, and never when it is one of the inputs
// (also through a symlink or a hard link). A symlink is followed, so the
// file it names is replaced and the link stays. A device or a pipe (a FIFO,
// /dev/null, anything under /dev or /proc) is written in place, since it
// cannot be renamed over and holds nothing to lose.
#ifndef AtomicOutput_hh
#define AtomicOutput_hh

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "output/FdStreamBuf.hh"

class AtomicOutput {
 public:
  AtomicOutput(std::string target, bool force);
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  // Refuses the target before any work is done, as an OutputError: it is
  // a directory or one of the inputs, it exists and is not forced, or the
  // directory it would be created in cannot take a new file. Call first.
  void Check(const std::vector<std::string>& inputs);

  // The stream to write the report to.
  std::ostream& Open();

  // Puts the written report in place, in two steps so that several outputs
  // can all be finished before any is placed: Finish flushes, syncs and
  // closes the file (where a failed write shows), Place renames it over the
  // target. Either gives an OutputError when it fails, with the target
  // untouched.
  void Finish();
  void Place();

 private:
  void Discard();

  std::string theTarget;  // as the user gave it, for messages
  std::string thePath;    // the file that is replaced
  bool theForce;
  bool theInPlace = false;
  std::string theTemporary;
  int theFd = -1;
  std::unique_ptr<FdStreamBuf> theBuffer;
  std::unique_ptr<std::ostream> theStream;
};

#endif
