// A run's score file that cannot be read, or a run that cannot be written
// as one: the file cannot be opened or read, it breaks the block grammar,
// or what a writer was given would not read back. what() is one line,
// "FILE:LINE: what is wrong" ("FILE: ..." for the file as a whole), the
// line the scoremerge command prints for the same file after its name.
#ifndef ScoreFileError_hh
#define ScoreFileError_hh

#include <cstddef>
#include <stdexcept>

#include "globals.hh"

class ScoreFileError : public std::runtime_error {
 public:
  // A line of 0 stands for the file as a whole. fileFault: false when the
  // machine failed (out of memory or descriptors, a device error), so that
  // the same file may read well another time.
  ScoreFileError(const G4String& file, std::size_t line,
                 const G4String& message, G4bool fileFault = true);

  // The file as given ("standard input" for "-").
  const G4String& GetFile() const { return theFile; }
  std::size_t GetLine() const { return theLine; }
  // What is wrong, without the file and the line.
  const G4String& GetMessage() const { return theMessage; }
  G4bool IsFileFault() const { return theFileFault; }

 private:
  G4String theFile;
  std::size_t theLine;
  G4String theMessage;
  G4bool theFileFault;
};

#endif
