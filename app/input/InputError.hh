// A run's score file that cannot be merged: it cannot be read, or it breaks
// the block grammar. Names the file, the line where there is one, and what
// was expected there, so that a user can fix or drop that one run.
#ifndef InputError_hh
#define InputError_hh

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

class InputError : public std::runtime_error {
 public:
  // A line of 0 stands for the file as a whole.
  InputError(const std::string& file, std::size_t line,
             const std::string& message);

  const std::string& File() const { return theFile; }
  std::size_t Line() const { return theLine; }
  const std::string& Message() const { return theMessage; }

  // Text from a file, quoted for a one-line message: non-printable bytes as
  // \xHH and anything past a few dozen characters cut off.
  static std::string Quote(std::string_view text);

 private:
  std::string theFile;
  std::size_t theLine;
  std::string theMessage;
};

#endif
