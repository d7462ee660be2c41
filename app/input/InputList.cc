#include "input/InputList.hh"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <iterator>
#include <map>
#include <utility>

#include "input/InputError.hh"
#include "input/InputFile.hh"
#include "system/ErrnoText.hh"
#include "system/Errors.hh"
#include "system/FileIdentity.hh"
#include "system/ShownName.hh"
#include "system/WorkerPool.hh"

namespace {

std::string ReadList(const std::string& listFile) {
  if (listFile != "-") return InputFile::ReadAll(listFile);
  errno = 0;
  std::string text{std::istreambuf_iterator<char>(std::cin),
                   std::istreambuf_iterator<char>()};
  if (std::cin.bad()) {
    throw InputError("standard input", 0,
                     "cannot read the list of files: " +
                         ErrnoText(errno != 0 ? errno : EIO));
  }
  return text;
}

// One path a line: a CR before the end of a line and lines of blanks are
// dropped. A NUL byte cannot be in a path, and a list that holds one was
// written NUL-separated (find -print0): read as lines, it would give paths
// cut at their first NUL, so it is refused rather than half read.
void AppendLines(const std::string& listName, const std::string& text,
                 std::vector<std::string>& paths) {
  std::size_t pos = 0;
  for (std::size_t number = 1; pos < text.size(); ++number) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (line.find('\0') != std::string::npos) {
      throw InputError(listName, number,
                       "the list holds a NUL byte; a NUL-separated list "
                       "(find -print0) is read with --null");
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) {
      paths.push_back(std::move(line));
    }
    pos = end + 1;
  }
}

// Paths ended by NUL bytes, each exactly as it stands (blanks, newlines and
// all): only the empty name between two NULs is dropped.
void AppendNulSeparated(const std::string& text,
                        std::vector<std::string>& paths) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\0', pos);
    if (end == std::string::npos) end = text.size();
    if (end > pos) paths.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
}

// Paths looked at as one task of the pool, and the fewest that are worth
// spreading over it.
constexpr std::size_t kLooksPerTask = 256;
constexpr std::size_t kSpreadLooks = 4 * kLooksPerTask;

// The identities of the paths, one each (none for "-"): a look at the file
// system each, which many paths spread over the pool.
std::vector<std::optional<FileIdentity>> LookAt(
    const std::vector<std::string>& paths, WorkerPool* pool) {
  std::vector<std::optional<FileIdentity>> identities(paths.size());
  const auto look = [&](std::size_t task) {
    const std::size_t end = std::min(paths.size(), (task + 1) * kLooksPerTask);
    for (std::size_t i = task * kLooksPerTask; i < end; ++i) {
      if (paths[i] != "-") identities[i] = FileIdentity::Of(paths[i]);
    }
  };
  const std::size_t tasks = (paths.size() + kLooksPerTask - 1) / kLooksPerTask;
  if (pool != nullptr && paths.size() >= kSpreadLooks) {
    pool->Run(tasks, look);
  } else {
    for (std::size_t task = 0; task < tasks; ++task) look(task);
  }
  return identities;
}

// The identities of the paths, one each (none for "-").
std::vector<std::optional<FileIdentity>> RefuseRepeats(
    const std::vector<std::string>& paths, const std::string& listFile,
    WorkerPool* pool) {
  std::vector<std::optional<FileIdentity>> identities = LookAt(paths, pool);
  std::map<FileIdentity, const std::string*> seen;
  bool standardInput = listFile == "-";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    // Standard input can be read once only.
    if (path == "-") {
      if (standardInput) {
        throw UsageError(listFile == "-"
                             ? "standard input ('-') cannot be both the list "
                               "of files and an input"
                             : "standard input ('-') is named twice as an "
                               "input");
      }
      standardInput = true;
      continue;
    }
    const std::optional<FileIdentity>& identity = identities[i];
    if (!identity || !identity->IsRegular()) continue;
    const auto [first, isNew] = seen.emplace(*identity, &path);
    if (!isNew) {
      throw UsageError(ShownName(path) + ": is the same file as " +
                       ShownName(*first->second) +
                       ", given before; its run would be merged twice");
    }
  }
  return identities;
}

}  // namespace

InputList InputList::Gather(std::vector<std::string> files,
                            const std::string& listFile, bool nulSeparated,
                            WorkerPool* pool) {
  if (nulSeparated && listFile.empty()) {
    throw UsageError("--null reads the list of --files-from; give that too");
  }
  InputList inputs;
  inputs.thePaths = std::move(files);
  inputs.theListFile = listFile;
  inputs.theListStart = inputs.thePaths.size();
  if (!listFile.empty()) {
    // A list that cannot be read is a mistake in the command, like a file
    // given twice, not a run that failed: it is not skipped with -k, and
    // the command ends as for a usage error.
    try {
      const std::string text = ReadList(listFile);
      const std::string listName =
          listFile == "-" ? "standard input" : listFile;
      if (nulSeparated) {
        AppendNulSeparated(text, inputs.thePaths);
      } else {
        AppendLines(listName, text, inputs.thePaths);
      }
    } catch (const InputError& e) {
      throw UsageError(e.what());
    }
  }
  if (inputs.thePaths.empty()) {
    throw UsageError(listFile.empty()
                         ? "no input files (give FILE... or --files-from LIST)"
                         : "the list " + ShownName(listFile) +
                               " names no file");
  }
  inputs.theIdentities = RefuseRepeats(inputs.thePaths, listFile, pool);
  return inputs;
}

void InputList::RefuseUnreachableList(bool skipping) const {
  if (theListFile.empty() || theListStart == thePaths.size()) return;
  // Standard input among them is an input that can be read.
  const auto reached = [this](std::size_t i) {
    return thePaths[i] == "-" || theIdentities[i].has_value();
  };
  for (std::size_t i = theListStart; i < thePaths.size(); ++i) {
    if (reached(i)) return;
  }
  if (skipping) {
    for (std::size_t i = 0; i < theListStart; ++i) {
      if (reached(i)) return;
    }
  }
  const std::string& first = thePaths[theListStart];
  struct stat status {};
  const int error = stat(first.c_str(), &status) != 0 ? errno : ENOENT;
  const std::size_t count = thePaths.size() - theListStart;
  std::string message =
      (count == 1 ? std::string("the one path in this list cannot be opened")
                  : "none of the " + std::to_string(count) +
                        " paths in this list can be opened") +
      " (" + ShownName(first) + ": " + ErrnoText(error) + ")";
  const bool relative =
      std::any_of(thePaths.begin() + theListStart, thePaths.end(),
                  [](const std::string& path) { return path[0] != '/'; });
  if (relative) {
    message +=
        "; a relative path in a list is taken from the working "
        "directory";
    std::vector<char> directory(4096);
    if (getcwd(directory.data(), directory.size()) != nullptr) {
      message += ", " + ShownName(directory.data());
    }
    message += ", not from the list's folder";
  }
  throw InputError(theListFile == "-" ? "standard input" : theListFile, 0,
                   message);
}

std::vector<NamedFile> InputList::FilesRead() const {
  std::vector<NamedFile> files;
  files.reserve(thePaths.size() + 1);
  for (std::size_t i = 0; i < thePaths.size(); ++i) {
    if (thePaths[i] != "-") files.push_back({thePaths[i], theIdentities[i]});
  }
  if (!theListFile.empty() && theListFile != "-") {
    files.push_back({theListFile, FileIdentity::Of(theListFile)});
  }
  return files;
}
