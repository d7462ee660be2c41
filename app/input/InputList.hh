// The runs to merge, in merge order: the files named on the command line,
// then those of the list file, one path a line or, NUL-separated, one path
// per NUL-ended name. "-" is standard input, which can be named once only,
// and not when it holds the list. The same file given twice
// (by two names, a symlink or a hard link) is refused, since its run would
// be counted twice.
#ifndef InputList_hh
#define InputList_hh

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "system/FileIdentity.hh"

class WorkerPool;

class InputList {
 public:
  // A list file of "-" is read from standard input. Blank lines of the list
  // are skipped; every other line is a path as it stands, and a NUL byte is
  // an InputError. With nulSeparated the names end at NUL bytes instead,
  // and a name may hold anything else. Many inputs are looked at on the
  // pool's threads, where there is one.
  static InputList Gather(std::vector<std::string> files,
                          const std::string& listFile,
                          bool nulSeparated = false,
                          WorkerPool* pool = nullptr);

  // Throws the InputError naming the list file when none of the paths it
  // holds names a file that can be looked at: a list of relative paths
  // used from another directory than the one it was made in, most often,
  // which is one mistake, said once, rather than a failure of every run.
  // With skipping (-k), only when no other input names a file either, as
  // the runs given besides the list are merged then.
  void RefuseUnreachableList(bool skipping) const;

  const std::vector<std::string>& Paths() const { return thePaths; }
  // The inputs and the list file, for what the output must not replace,
  // each with its identity as it was when the inputs were gathered.
  std::vector<NamedFile> FilesRead() const;

 private:
  std::vector<std::string> thePaths;
  std::vector<std::optional<FileIdentity>> theIdentities;  // of thePaths
  std::string theListFile;
  // Where the paths of the list file begin in thePaths.
  std::size_t theListStart = 0;
};

#endif
