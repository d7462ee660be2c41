#include "output/AtomicOutput.hh"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <random>
#include <utility>

#include "Errors.hh"
#include "input/ScoreFileProbe.hh"
#include "output/SignalCleanup.hh"
#include "system/ErrnoText.hh"
#include "system/FileIdentity.hh"
#include "system/PathParts.hh"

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

}  // namespace

AtomicOutput::AtomicOutput(std::string target, bool force)
    : theTarget(std::move(target)), thePath(theTarget), theForce(force) {}

AtomicOutput::~AtomicOutput() { Discard(); }

void AtomicOutput::Check(const std::vector<std::string>& inputs) {
  // Nothing under /dev or /proc is ever renamed over: those are devices and
  // descriptors, written where they are.
  theInPlace =
      theTarget.rfind("/dev/", 0) == 0 || theTarget.rfind("/proc/", 0) == 0;
  struct stat link {};
  if (!theInPlace && lstat(theTarget.c_str(), &link) == 0 &&
      S_ISLNK(link.st_mode)) {
    char* real = realpath(theTarget.c_str(), nullptr);
    if (real == nullptr) {
      throw OutputError(theTarget, "is a symbolic link that names no file: " +
                                       ErrnoText(errno));
    }
    thePath = real;
    std::free(real);
  }
  const std::optional<FileIdentity> target = FileIdentity::Of(thePath);
  if (!target) {
    if (theInPlace) throw OutputError(theTarget, "does not exist");
    const std::string directory = DirectoryOf(thePath);
    if (access(directory.c_str(), W_OK | X_OK) != 0) {
      throw OutputError(theTarget, "cannot create a file in " + directory +
                                       ": " + ErrnoText(errno));
    }
    return;
  }
  if (target->IsDirectory()) throw OutputError(theTarget, "is a directory");
  for (const std::string& input : inputs) {
    if (FileIdentity::Of(input) == target) {
      throw OutputError(
          theTarget, "is the input " + input + "; the report would replace it");
    }
  }
  if (!target->IsRegular()) theInPlace = true;
  // Not even with -f: the file may be a run's only copy, named here by a
  // glob that expanded where the output name belongs.
  if (!theInPlace && ScoreFileProbe::IsRunScoreFile(thePath)) {
    throw OutputError(theTarget,
                      "refusing to replace a run's score file (a glob "
                      "where the output name belongs?); name another output");
  }
  if (!theInPlace && !theForce) {
    throw OutputError(theTarget, "exists; use -f to overwrite it");
  }
}

std::ostream& AtomicOutput::Open() {
  if (theInPlace) {
    theFd = open(thePath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (theFd < 0) {
      throw OutputError(theTarget, "cannot open: " + ErrnoText(errno));
    }
  } else {
    const std::string directory = DirectoryOf(thePath);
    const std::string stem = directory + "/." + BaseNameOf(thePath) + ".";
    for (int attempt = 0; theFd < 0; ++attempt) {
      const std::string candidate = stem + RandomSuffix() + ".tmp";
      theFd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                   0666);
      if (theFd >= 0) {
        theTemporary = candidate;
        SignalCleanup::Watch(theTemporary);
      } else if (errno != EEXIST || attempt == 100) {
        throw OutputError(theTarget, "cannot create a temporary file in " +
                                         directory + ": " + ErrnoText(errno));
      }
    }
  }
  theBuffer = std::make_unique<FdStreamBuf>(theFd);
  theStream = std::make_unique<std::ostream>(theBuffer.get());
  // A report is read back by programs: never a decimal comma or grouped
  // thousands, whatever locale the process runs under.
  theStream->imbue(std::locale::classic());
  return *theStream;
}

void AtomicOutput::Finish() {
  theStream->flush();
  if (!theBuffer->Flush()) {
    throw OutputError(theTarget,
                      "cannot write: " + ErrnoText(theBuffer->Error()));
  }
  if (!theInPlace && fsync(theFd) != 0) {
    throw OutputError(theTarget, "cannot write: " + ErrnoText(errno));
  }
  const int fd = std::exchange(theFd, -1);
  if (close(fd) != 0) {
    throw OutputError(theTarget, "cannot write: " + ErrnoText(errno));
  }
}

void AtomicOutput::Place() {
  if (theInPlace) return;
  if (theForce ? std::rename(theTemporary.c_str(), thePath.c_str()) != 0
               : RenameNoReplace(theTemporary, thePath) != 0) {
    if (errno == EEXIST) {
      throw OutputError(theTarget,
                        "was created while the runs were merged; not "
                        "overwritten (use -f to overwrite it)");
    }
    throw OutputError(theTarget,
                      "cannot put the report in place: " + ErrnoText(errno));
  }
  SignalCleanup::Forget(theTemporary);
  theTemporary.clear();
  SyncDirectory(DirectoryOf(thePath));
}

void AtomicOutput::Discard() {
  if (theFd >= 0) close(std::exchange(theFd, -1));
  if (!theTemporary.empty()) {
    unlink(theTemporary.c_str());
    SignalCleanup::Forget(theTemporary);
    theTemporary.clear();
  }
}
