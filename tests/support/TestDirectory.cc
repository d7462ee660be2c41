/*
 * Creates a uniquely named directory, hands out paths below it, and deletes the tree on
 * destruction. The writing methods return the full path, which is what ReadFile expects, while
 * Names gives bare file names. Failed writes throw, but errors met in clean-up are ignored as far
 * as they are reported through the error code.
 */
#include "TestDirectory.hh"

#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TestDirectory::TestDirectory(const std::string& parent) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      (!parent.empty() ? parent
                       : std::string(base != nullptr ? base : "/tmp")) +
      "/scoremerge-test-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards. It creates the
  // directory for its owner alone, hence the chmod below.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a test directory");
  }
  thePath = pattern;
  chmod(thePath.c_str(), 0755);
}

TestDirectory::~TestDirectory() {
  std::error_code ignored;
  // A test may have made a subdirectory read-only.
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(thePath, ignored)) {
    // The iterator enters a directory only when it advances, so the mode is changed before its
    // contents are listed.
    if (entry.is_directory(ignored)) chmod(entry.path().c_str(), 0755);
  }
  std::filesystem::remove_all(thePath, ignored);
}

std::string TestDirectory::Path(const std::string& name) const {
  return thePath + "/" + name;
}

std::string TestDirectory::Write(const std::string& name,
                                 const std::string& content) const {
  const std::string path = Path(name);
  std::ofstream out(path, std::ios::binary);
  out << content;
  // A failed open or write leaves the stream in a failed state, so this one check covers them as
  // well as the flush.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
  return path;
}

std::string TestDirectory::WriteGzip(const std::string& name,
                                     const std::string& content) const {
  const std::string path = Path(name);
  gzFile gz = gzopen(path.c_str(), "wb");
  // gzwrite returns the count of uncompressed bytes, which is 0 for empty content and still
  // matches. gzclose writes the remaining data and the trailer, so its result counts too.
  if (gz == nullptr ||
      gzwrite(gz, content.data(), static_cast<unsigned>(content.size())) !=
          static_cast<int>(content.size()) ||
      gzclose(gz) != Z_OK) {
    throw std::runtime_error("cannot write " + path);
  }
  return path;
}

std::vector<std::string> TestDirectory::Names(
    const std::string& subdirectory) const {
  std::vector<std::string> names;
  const std::string directory =
      subdirectory.empty() ? thePath : Path(subdirectory);
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no set order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// Takes a full path, not a name in the directory. A file that cannot be opened gives an empty
// string, just as an empty file does.
std::string TestDirectory::ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}
