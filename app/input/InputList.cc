#include "input/InputList.hh"

#include <iostream>
#include <iterator>
#include <map>
#include <utility>

#include "Errors.hh"
#include "input/InputError.hh"
#include "input/InputFile.hh"
#include "system/FileIdentity.hh"

namespace {

std::string ReadList(const std::string& listFile) {
  if (listFile != "-") return InputFile::Read(listFile).Text();
  std::string text{std::istreambuf_iterator<char>(std::cin),
                   std::istreambuf_iterator<char>()};
  if (std::cin.bad()) {
    throw InputError("standard input", 0, "cannot read the list of files");
  }
  return text;
}

void AppendListed(const std::string& text, std::vector<std::string>& paths) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) {
      paths.push_back(std::move(line));
    }
    pos = end + 1;
  }
}

void RefuseRepeats(const std::vector<std::string>& paths) {
  std::map<FileIdentity, const std::string*> seen;
  for (const std::string& path : paths) {
    const std::optional<FileIdentity> identity = FileIdentity::Of(path);
    if (!identity || !identity->IsRegular()) continue;
    const auto [first, isNew] = seen.emplace(*identity, &path);
    if (!isNew) {
      throw InputError(path, 0,
                       "is the same file as " + *first->second +
                           ", given before; its run would be merged twice");
    }
  }
}

}  // namespace

InputList InputList::Gather(std::vector<std::string> files,
                            const std::string& listFile) {
  InputList inputs;
  inputs.thePaths = std::move(files);
  inputs.theListFile = listFile;
  if (!listFile.empty()) AppendListed(ReadList(listFile), inputs.thePaths);
  if (inputs.thePaths.empty()) {
    throw UsageError(listFile.empty()
                         ? "no input files (give FILE... or --files-from LIST)"
                         : "the list " + listFile + " names no file");
  }
  RefuseRepeats(inputs.thePaths);
  return inputs;
}

std::vector<std::string> InputList::FilesRead() const {
  std::vector<std::string> files = thePaths;
  if (!theListFile.empty() && theListFile != "-") files.push_back(theListFile);
  return files;
}
