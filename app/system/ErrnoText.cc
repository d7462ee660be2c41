#include "system/ErrnoText.hh"

#include <system_error>

// The generic category's messages do not follow LC_MESSAGES, so an error
// line reads the same in every locale and scripts can match it.
std::string ErrnoText(int error) {
  return std::generic_category().message(error);
}
