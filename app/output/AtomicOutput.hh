// Writes one output (the report or a table) so that its target is either
// left as it was or holds the whole output. The output goes to a file
// without a name in the target's directory (O_TMPFILE), which vanishes
// with the process whatever ends it, and is given the target's name only
// once it is complete and synced. Where the file system has no unnamed
// files it goes to a temporary file of a short name beside the target,
// removed on failure and on any signal that ends the process.
//
// An existing regular file is replaced only when forced, so an earlier
// merge is never lost by accident, and never when it is one of the inputs
// (also through a symlink or a hard link). The new file takes over the
// mode of the file it replaces, and its group where the user may set it.
// A symlink is followed, so the file it names is replaced and the link
// stays. A target that is neither a regular file nor a directory (a
// device such as /dev/null, a FIFO, a terminal, a pipe named through
// /dev/fd) is written in place, since it cannot be renamed over and holds
// nothing to lose; what decides is the file's type, never its path.
//
// A target named as compressed (".gz", ".xz", ".zst", ".bz2") is written
// compressed in that format (Compressor), so that it reads back.
#ifndef AtomicOutput_hh
#define AtomicOutput_hh

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "output/CompressingStreamBuf.hh"
#include "output/FdStreamBuf.hh"
#include "system/FileIdentity.hh"

class AtomicOutput {
 public:
  // What the output is, for messages ("report", "CSV table").
  AtomicOutput(std::string what, std::string target, bool force);
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  // Refuses the target before any work is done, as an OutputError: it is
  // a directory or one of the inputs, it exists and is not forced, or the
  // directory it would be created in cannot take a new file. Call first.
  void Check(const std::vector<NamedFile>& inputs);

  // The stream to write the output to.
  std::ostream& Open();

  // Flushes and syncs the written file, with the mode and group of the
  // file it replaces (where a failed write shows). An OutputError when it
  // fails, the target untouched.
  void Finish();

  // Putting the finished file in place, in steps that let several outputs
  // be placed all or none (OutputSet runs them with signals held off):
  // Prepare names the file where a rename needs a name and, with keepOld,
  // gives an existing target a second name to restore it from; it changes
  // nothing at the target. Place puts the file at the target (an
  // OutputError when it cannot, the target as it was). Undo, after Place,
  // puts the old file back, or removes a target that did not exist;
  // Settle, once every output is placed, drops the old file's second name.
  void Prepare(bool keepOld);
  void Place();
  void Undo() noexcept;
  void Settle() noexcept;

 private:
  void OpenTemporary();
  void CloseOrThrow();
  void Discard() noexcept;

  std::string theWhat;
  std::string theTarget;  // as the user gave it
  std::string theShown;   // the target as messages show it
  std::string thePath;    // the file that is replaced
  bool theForce;
  bool theInPlace = false;
  bool theUnnamed = false;  // the written file has no name yet
  bool thePlaced = false;
  std::string theTemporary;  // the written file's name before the rename
  std::string theKept;       // the old target's second name
  int theFd = -1;
  std::unique_ptr<FdStreamBuf> theBuffer;
  std::unique_ptr<CompressingStreamBuf> theCompressing;  // for ".gz" and such
  std::unique_ptr<std::ostream> theStream;
};

#endif
