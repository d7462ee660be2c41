#include "output/OutputSet.hh"

#include <cerrno>
#include <iostream>
#include <optional>
#include <utility>

#include "output/SignalCleanup.hh"
#include "system/ErrnoText.hh"
#include "system/Errors.hh"
#include "system/FileIdentity.hh"
#include "system/PathParts.hh"
#include "system/ShownName.hh"

namespace {

bool IsStandardOutput(const std::string& target) {
  return target == "-" || target == "/dev/stdout";
}

// Two targets are one file when they name the same existing file, or the
// same name in the same directory.
bool SameFile(const std::string& a, const std::string& b) {
  const std::optional<FileIdentity> fileA = FileIdentity::Of(a);
  if (fileA) return fileA == FileIdentity::Of(b);
  const std::optional<FileIdentity> inA = FileIdentity::Of(DirectoryOf(a));
  return BaseNameOf(a) == BaseNameOf(b) && inA &&
         inA == FileIdentity::Of(DirectoryOf(b));
}

}  // namespace

std::size_t OutputSet::Add(const std::string& what, const std::string& target) {
  Output output{what, target, nullptr};
  // Reopening /dev/stdout would not append where standard output stands,
  // so it is written as standard output itself.
  if (!IsStandardOutput(target)) {
    output.file = std::make_unique<AtomicOutput>(what, target, theForce);
  }
  theOutputs.push_back(std::move(output));
  return theOutputs.size() - 1;
}

void OutputSet::Check(const std::vector<NamedFile>& inputs) {
  for (std::size_t i = 0; i < theOutputs.size(); ++i) {
    const Output& output = theOutputs[i];
    for (std::size_t j = 0; j < i; ++j) {
      const Output& earlier = theOutputs[j];
      if (!output.file && !earlier.file) {
        throw OutputError("standard output", "can take only one of the " +
                                                 earlier.what + " and the " +
                                                 output.what);
      }
      if (output.file && earlier.file &&
          SameFile(output.target, earlier.target)) {
        throw OutputError(ShownName(output.target),
                          "is named for both the " + earlier.what +
                              " and the " + output.what);
      }
    }
    if (output.file) output.file->Check(inputs);
  }
}

std::ostream& OutputSet::Open(std::size_t output) {
  AtomicOutput* file = theOutputs.at(output).file.get();
  if (file != nullptr) return file->Open();
  if (!theBufferStandardOutput) return std::cout;
  if (!theStandardStream) {
    theStandardBuffer = std::make_unique<FdStreamBuf>(std::cout.rdbuf());
    theStandardStream = std::make_unique<std::ostream>(theStandardBuffer.get());
    // As std::cout is, whatever the global locale.
    theStandardStream->imbue(std::cout.getloc());
  }
  return *theStandardStream;
}

void OutputSet::Commit() {
  std::vector<AtomicOutput*> files;
  for (const Output& output : theOutputs) {
    if (output.file) files.push_back(output.file.get());
  }
  // Where a write can fail (a full disk), before anything is shown.
  for (AtomicOutput* file : files) file->Finish();
  for (const Output& output : theOutputs) {
    if (output.file) continue;
    // Written straight to std::cout (with the diagnostics), the report's
    // lines may have failed already; the reason of that write is still in
    // errno, which calls that succeed leave alone.
    if (theStandardBuffer || std::cout) errno = 0;
    const bool written = theStandardBuffer
                             ? theStandardBuffer->Flush()
                             : static_cast<bool>(std::cout.flush());
    if (!written) {
      const int error = theStandardBuffer ? theStandardBuffer->Error() : errno;
      throw OutputError("standard output",
                        "cannot write the " + output.what + ": " +
                            ErrnoText(error != 0 ? error : EIO));
    }
  }
  // No signal may cut the placing short: one that comes meanwhile ends the
  // process once every target holds either its old or its new file.
  const SignalCleanup::Hold hold;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The last one placed needs no way back: nothing fails after it.
    files[i]->Prepare(i + 1 < files.size());
  }
  std::size_t placed = 0;
  try {
    for (; placed < files.size(); ++placed) files[placed]->Place();
  } catch (...) {
    while (placed > 0) files[--placed]->Undo();
    throw;
  }
  for (AtomicOutput* file : files) file->Settle();
}
