// The runs to merge, in merge order: the files named on the command line,
// then those of the list file, one path a line or, NUL-separated, one path
// per NUL-ended name. "-" is standard input, which can be named once only,
// and not when it holds the list. The same file given twice
// (by two names, a symlink or a hard link) is refused, since its run would
// be counted twice.
#ifndef InputList_hh
#define InputList_hh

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

  const std::vector<std::string>& Paths() const { return thePaths; }
  // The inputs and the list file, for what the output must not replace,
  // each with its identity as it was when the inputs were gathered.
  std::vector<NamedFile> FilesRead() const;

 private:
  std::vector<std::string> thePaths;
  std::vector<std::optional<FileIdentity>> theIdentities;  // of thePaths
  std::string theListFile;
};

#endif
