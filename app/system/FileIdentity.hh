// Which file a path names on disk, following symbolic links: two paths name
// the same file when device and inode agree, so a symlink or a hard link to
// a file is recognised as that file.
#ifndef FileIdentity_hh
#define FileIdentity_hh

#include <sys/types.h>

#include <optional>
#include <string>

class FileIdentity {
 public:
  // Nothing when the path names no file that can be looked at.
  static std::optional<FileIdentity> Of(const std::string& path);

  bool IsRegular() const;
  bool IsDirectory() const;

  bool operator==(const FileIdentity& other) const {
    return theDevice == other.theDevice && theInode == other.theInode;
  }
  bool operator<(const FileIdentity& other) const {
    return theDevice != other.theDevice ? theDevice < other.theDevice
                                        : theInode < other.theInode;
  }

 private:
  dev_t theDevice = 0;
  ino_t theInode = 0;
  mode_t theMode = 0;
};

// A file by its name and, when it could be looked at, its identity.
struct NamedFile {
  std::string path;
  std::optional<FileIdentity> identity;
};

#endif
