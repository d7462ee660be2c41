// The small system helpers every stage shares: the reason text of an errno
// value and a path's directory/name split.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "system/ErrnoText.hh"
#include "system/PathParts.hh"

namespace {

// Checks the two helpers from tables of cases; a wrong row does not end its loop, so one run shows
// every failing row with its error number or path.
TEST(ErrnoTextTest, GivesTheReasonOfEachErrorCode) {
  const struct {
    int error;
    const char* text;
  } kCases[] = {
      {ENOENT, "No such file or directory"},
      {EACCES, "Permission denied"},
      {ENOSPC, "No space left on device"},
      {EISDIR, "Is a directory"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ErrnoText(c.error), c.text) << c.error;
  }
}

// The split is at the last slash, so "a//report.txt" keeps its first slash in "a/". A leading
// slash alone stays "/", a path without a slash belongs to ".", and "out/" has an empty name.
TEST(PathPartsTest, SplitsAPathIntoItsDirectoryAndName) {
  const struct {
    const char* path;
    const char* directory;
    const char* name;
  } kCases[] = {
      {"report.txt", ".", "report.txt"},
      {"out/report.txt", "out", "report.txt"},
      {"/report.txt", "/", "report.txt"},
      {"/a/b/report.txt", "/a/b", "report.txt"},
      {"./report.txt", ".", "report.txt"},
      {"a//report.txt", "a/", "report.txt"},
      {"out/", "out", ""},
      {".hidden", ".", ".hidden"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DirectoryOf(c.path), c.directory) << c.path;
    EXPECT_EQ(BaseNameOf(c.path), c.name) << c.path;
  }
}

}  // namespace
