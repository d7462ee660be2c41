#include "output/AtomicOutput.hh"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <random>
#include <string>
#include <utility>

#include "input/ScoreFileProbe.hh"
#include "output/CompressingStreamBuf.hh"
#include "output/Compressor.hh"
#include "output/SignalCleanup.hh"
#include "system/ErrnoText.hh"
#include "system/Errors.hh"
#include "system/FileIdentity.hh"
#include "system/PathParts.hh"
#include "system/ShownName.hh"

namespace {

std::string RandomSuffix() {
  static const char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string suffix(8, ' ');
  for (char& c : suffix) c = kLetters[pick(generator)];
  return suffix;
}

// Renames without replacing an existing file, where the file system can;
// elsewhere a hard link does the same.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (link(from.c_str(), to.c_str()) != 0) return -1;
  unlink(from.c_str());
  return 0;
}

// Makes the rename itself durable. Not every file system can sync a
// directory, and the report is complete either way, so failures are not
// reported.
void SyncDirectory(const std::string& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// A name for a file of ours beside the target: short and of one length
// whatever the target is called, so that it fits any directory that can
// hold the target.
std::string NameBeside(const std::string& directory) {
  return directory + "/.scoremerge-" + RandomSuffix() + ".tmp";
}

// Whether outputs may be made without a name until they are put in place.
// SCOREMERGE_TEMPORARY=named makes every output a named temporary file, as
// on a file system without unnamed ones, so that both ways can be tested.
bool UnnamedAllowed() {
  const char* how = std::getenv("SCOREMERGE_TEMPORARY");
  if (how != nullptr && std::string(how) == "named") return false;
  // A file without a name is given one through its /proc link.
  return access("/proc/self/fd", X_OK) == 0;
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The mode of the file it replaces, and its group (and owner, for root)
// where the user may set them; failures leave the new file as created.
void TakeOverOwnership(int fd, const std::string& path) {
  struct stat old {};
  if (stat(path.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
  if (fchown(fd, geteuid() == 0 ? old.st_uid : static_cast<uid_t>(-1),
             old.st_gid) != 0) {
    errno = 0;  // not a group of the user's: it keeps the user's group
  }
  // After the change of group, which may clear the set-id bits.
  if (fchmod(fd, old.st_mode & 07777) != 0) errno = 0;
}

}  // namespace

AtomicOutput::AtomicOutput(std::string what, std::string target, bool force)
    : theWhat(std::move(what)),
      theTarget(std::move(target)),
      theShown(ShownName(theTarget)),
      thePath(theTarget),
      theForce(force) {}

AtomicOutput::~AtomicOutput() { Discard(); }

void AtomicOutput::Check(const std::vector<NamedFile>& inputs) {
  // What the target is decides, not where it lies: a device, a FIFO or a
  // terminal (also through a link such as /dev/fd/N, which names no file a
  // path could reach) cannot be renamed over and is written where it is; a
  // regular file anywhere, /dev/shm included, is replaced the atomic way
  // with every guard.
  struct stat named {};
  theInPlace = stat(theTarget.c_str(), &named) == 0 &&
               !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode);
  struct stat link {};
  if (!theInPlace && lstat(theTarget.c_str(), &link) == 0 &&
      S_ISLNK(link.st_mode)) {
    char* real = realpath(theTarget.c_str(), nullptr);
    if (real == nullptr) {
      throw OutputError(theShown, "is a symbolic link that names no file: " +
                                      ErrnoText(errno));
    }
    thePath = real;
    std::free(real);
  }
  const std::optional<FileIdentity> target = FileIdentity::Of(thePath);
  if (!target) {
    const std::string directory = DirectoryOf(thePath);
    // access() says only that a file may not be searched; what stops the
    // output is that it is no directory.
    struct stat parent {};
    if (stat(directory.c_str(), &parent) == 0 && !S_ISDIR(parent.st_mode)) {
      throw OutputError(theShown, "cannot create a file in " +
                                      ShownName(directory) + ": " +
                                      ErrnoText(ENOTDIR));
    }
    if (access(directory.c_str(), W_OK | X_OK) != 0) {
      throw OutputError(theShown, "cannot create a file in " +
                                      ShownName(directory) + ": " +
                                      ErrnoText(errno));
    }
    return;
  }
  if (target->IsDirectory()) throw OutputError(theShown, "is a directory");
  for (const NamedFile& input : inputs) {
    if (input.identity == target) {
      throw OutputError(theShown, "is the input " + ShownName(input.path) +
                                      "; the " + theWhat + " would replace it");
    }
  }
  if (!target->IsRegular()) theInPlace = true;
  // Not even with -f: the file may be a run's only copy, named here by a
  // glob that expanded where the output name belongs.
  if (!theInPlace && ScoreFileProbe::IsRunScoreFile(thePath)) {
    throw OutputError(theShown,
                      "refusing to replace a run's score file (a glob "
                      "where the output name belongs?); name another output");
  }
  if (!theInPlace && !theForce) {
    throw OutputError(theShown, "exists; use -f to overwrite it");
  }
}

std::ostream& AtomicOutput::Open() {
  if (theInPlace) {
    theFd = open(thePath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (theFd < 0) {
      throw OutputError(theShown, "cannot open: " + ErrnoText(errno));
    }
  } else {
    OpenTemporary();
  }
  theBuffer = std::make_unique<FdStreamBuf>(theFd);
  std::streambuf* written = theBuffer.get();
  // Compressed as the name the user gave says, so that it reads back.
  if (std::unique_ptr<Compressor> compressor = Compressor::ForName(theTarget)) {
    theCompressing = std::make_unique<CompressingStreamBuf>(
        std::move(compressor), theBuffer.get());
    written = theCompressing.get();
  }
  theStream = std::make_unique<std::ostream>(written);
  // A report is read back by programs: never a decimal comma or grouped
  // thousands, whatever locale the process runs under.
  theStream->imbue(std::locale::classic());
  return *theStream;
}

void AtomicOutput::OpenTemporary() {
  const std::string directory = DirectoryOf(thePath);
  // Without a name nothing is left behind, whatever ends the process.
  if (UnnamedAllowed()) {
    theFd = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (theFd >= 0) {
      theUnnamed = true;
      return;
    }
  }
  // Where the file system has no unnamed files: a name that is removed
  // on failure or on a signal. Made and registered in one step.
  const SignalCleanup::Hold hold;
  for (int attempt = 0; theFd < 0; ++attempt) {
    const std::string candidate = NameBeside(directory);
    theFd =
        open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (theFd >= 0) {
      theTemporary = candidate;
      SignalCleanup::Watch(theTemporary);
    } else if (errno != EEXIST || attempt == 100) {
      throw OutputError(theShown, "cannot create a temporary file in " +
                                      ShownName(directory) + ": " +
                                      ErrnoText(errno));
    }
  }
}

void AtomicOutput::Finish() {
  theStream->flush();
  if (theCompressing) {
    try {
      theCompressing->Finish();
    } catch (const Compressor::Failure& failure) {
      throw OutputError(theShown,
                        std::string("cannot compress: ") + failure.what());
    }
  }
  if (!theBuffer->Flush()) {
    throw OutputError(theShown,
                      "cannot write: " + ErrnoText(theBuffer->Error()));
  }
  if (theInPlace) {
    CloseOrThrow();
    return;
  }
  TakeOverOwnership(theFd, thePath);
  if (fsync(theFd) != 0) {
    throw OutputError(theShown, "cannot write: " + ErrnoText(errno));
  }
  // An unnamed file lives by its descriptor until it is given a name.
  if (!theUnnamed) CloseOrThrow();
}

void AtomicOutput::CloseOrThrow() {
  const int fd = std::exchange(theFd, -1);
  if (close(fd) != 0) {
    throw OutputError(theShown, "cannot write: " + ErrnoText(errno));
  }
}

void AtomicOutput::Prepare(bool keepOld) {
  if (theInPlace) return;
  const std::string directory = DirectoryOf(thePath);
  if (theUnnamed && theForce) {
    // An existing target is replaced by a rename, which needs a name.
    const std::string staged = NameBeside(directory);
    if (linkat(AT_FDCWD, ProcPath(theFd).c_str(), AT_FDCWD, staged.c_str(),
               AT_SYMLINK_FOLLOW) != 0) {
      throw OutputError(theShown, "cannot put the " + theWhat +
                                      " in place: " + ErrnoText(errno));
    }
    theTemporary = staged;
    SignalCleanup::Watch(theTemporary);
  }
  struct stat old {};
  if (keepOld && theForce && lstat(thePath.c_str(), &old) == 0 &&
      S_ISREG(old.st_mode)) {
    // A second name for the old file, to put it back should a later
    // output fail.
    const std::string kept = NameBeside(directory);
    if (link(thePath.c_str(), kept.c_str()) != 0) {
      throw OutputError(theShown,
                        "cannot keep the old file to put it back should "
                        "another output fail: " +
                            ErrnoText(errno));
    }
    theKept = kept;
    SignalCleanup::Watch(theKept);
  }
}

void AtomicOutput::Place() {
  if (theInPlace) return;
  int failed = 0;
  if (theUnnamed && !theForce) {
    // Gives the file its name only if the name is still free.
    if (linkat(AT_FDCWD, ProcPath(theFd).c_str(), AT_FDCWD, thePath.c_str(),
               AT_SYMLINK_FOLLOW) != 0) {
      failed = errno;
    }
  } else if (theForce) {
    if (std::rename(theTemporary.c_str(), thePath.c_str()) != 0) failed = errno;
  } else if (RenameNoReplace(theTemporary, thePath) != 0) {
    failed = errno;
  }
  if (failed == EEXIST) {
    throw OutputError(theShown,
                      "was created while the runs were merged; not "
                      "overwritten (use -f to overwrite it)");
  }
  if (failed != 0) {
    throw OutputError(theShown, "cannot put the " + theWhat +
                                    " in place: " + ErrnoText(failed));
  }
  thePlaced = true;
  if (!theTemporary.empty()) {
    SignalCleanup::Forget(theTemporary);
    theTemporary.clear();
  }
  SyncDirectory(DirectoryOf(thePath));
}

void AtomicOutput::Undo() noexcept {
  if (!thePlaced) return;
  thePlaced = false;
  if (theKept.empty()) {
    // There was no file of that name before.
    unlink(thePath.c_str());
  } else {
    // Should this fail, the old content stays under its second name
    // rather than be lost.
    std::rename(theKept.c_str(), thePath.c_str());
    SignalCleanup::Forget(theKept);
    theKept.clear();
  }
  SyncDirectory(DirectoryOf(thePath));
}

void AtomicOutput::Settle() noexcept {
  if (theKept.empty()) return;
  unlink(theKept.c_str());
  SignalCleanup::Forget(theKept);
  theKept.clear();
}

void AtomicOutput::Discard() noexcept {
  if (theFd >= 0) close(std::exchange(theFd, -1));
  for (std::string* name : {&theTemporary, &theKept}) {
    if (name->empty()) continue;
    unlink(name->c_str());
    SignalCleanup::Forget(*name);
    name->clear();
  }
}
