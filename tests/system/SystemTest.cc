// The small system helpers every stage shares: the reason text of an errno
// value, a path's directory/name split and names made safe for messages.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "system/ErrnoText.hh"
#include "system/PathParts.hh"
#include "system/ShownName.hh"

namespace {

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

TEST(ShownNameTest, EscapesWhatWouldSplitOrBlurAMessage) {
  using namespace std::string_literals;
  const struct {
    std::string name;
    const char* shown;
  } kCases[] = {
      {"run.txt", "run.txt"},
      {"jobs/run 1.txt", "jobs/run 1.txt"},
      {"run\n1.txt", "run\\x0a1.txt"},
      {"a\tb\rc", "a\\x09b\\x0dc"},
      {"back\\slash", "back\\x5cslash"},
      {"del\x7f", "del\\x7f"},
      {"nul\0byte"s, "nul\\x00byte"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 stays as it is
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ShownName(c.name), c.shown) << c.shown;
  }
  // Text of a file is quoted with its quote sign escaped too.
  EXPECT_EQ(EscapedText("it's", "'"), "it\\x27s");
}

}  // namespace
