// A scratch directory for one test, removed with everything in it when the
// test ends. Readable by everyone, so that a test can run the command under
// another user.
#ifndef TestDirectory_hh
#define TestDirectory_hh

#include <string>
#include <vector>

class TestDirectory {
 public:
  // In TMPDIR (or /tmp), or in parent when one is given.
  explicit TestDirectory(const std::string& parent = "");
  ~TestDirectory();
  TestDirectory(const TestDirectory&) = delete;
  TestDirectory& operator=(const TestDirectory&) = delete;

  const std::string& Path() const { return thePath; }
  std::string Path(const std::string& name) const;

  // Writes a file and gives its path.
  std::string Write(const std::string& name, const std::string& content) const;
  std::string WriteGzip(const std::string& name,
                        const std::string& content) const;

  // The names in the directory (or a subdirectory), sorted, without . and ..
  std::vector<std::string> Names(const std::string& subdirectory = "") const;

  static std::string ReadFile(const std::string& path);

 private:
  std::string thePath;
};

#endif
