// The report cannot be written where the user asked: the target is refused
// (it exists, or it is one of the inputs) or writing it failed. The target
// is then left as it was.
#ifndef OutputError_hh
#define OutputError_hh

#include <stdexcept>
#include <string>

class OutputError : public std::runtime_error {
 public:
  OutputError(const std::string& target, const std::string& message)
      : std::runtime_error(target + ": " + message) {}
};

#endif
