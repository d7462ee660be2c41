// A command line that names no work to do or contradicts itself.
#ifndef UsageError_hh
#define UsageError_hh

#include <stdexcept>
#include <string>

class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message)
      : std::runtime_error(message) {}
};

#endif
