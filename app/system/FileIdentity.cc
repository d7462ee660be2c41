/*
 * Takes a path's device, inode and mode from one stat call. A failure of that call for whatever
 * reason, such as a forbidden directory, gives nothing.
 */
#include "system/FileIdentity.hh"

#include <sys/stat.h>

std::optional<FileIdentity> FileIdentity::Of(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  FileIdentity identity;
  identity.theDevice = status.st_dev;
  identity.theInode = status.st_ino;
  identity.theMode = status.st_mode;
  return identity;
}

bool FileIdentity::IsRegular() const { return S_ISREG(theMode); }

bool FileIdentity::IsDirectory() const { return S_ISDIR(theMode); }
