#include "ScoreFileError.hh"

#include <string>

#include "system/ShownName.hh"

namespace {

// As the command names a place in a file: a name that holds a control
// character is escaped, so that the message stays one line.
std::string Where(const G4String& file, std::size_t line) {
  if (line == 0) return ShownName(file);
  return ShownName(file) + ":" + std::to_string(line);
}

}  // namespace

ScoreFileError::ScoreFileError(const G4String& file, std::size_t line,
                               const G4String& message, G4bool fileFault)
    : std::runtime_error(Where(file, line) + ": " + message),
      theFile(file),
      theLine(line),
      theMessage(message),
      theFileFault(fileFault) {}
