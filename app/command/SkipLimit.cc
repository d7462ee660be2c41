/*
 * Turns the written limit into either a count or a share between 0 and 1, and later compares the
 * files skipped with the ceiling this gives. A default-constructed limit has the number of files
 * itself as its ceiling.
 */
#include "command/SkipLimit.hh"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "system/Errors.hh"

std::optional<SkipLimit> SkipLimit::Parse(const std::string& text) {
  // Requiring a leading digit keeps out signs, blanks, "inf" and "nan", which strtoull and strtod
  // would accept; ".5" is refused too.
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  const bool percent = text.back() == '%';
  const std::string number = percent ? text.substr(0, text.size() - 1) : text;
  SkipLimit limit;
  limit.theLimited = true;
  limit.theText = text;
  char* end = nullptr;
  // The decimal point decides the form: "1" allows one file, "1.0" allows all of them.
  if (!percent && number.find('.') == std::string::npos) {
    errno = 0;
    const unsigned long long count = std::strtoull(number.c_str(), &end, 10);
    if (end == number.c_str() || *end != '\0' || errno == ERANGE ||
        count > std::numeric_limits<std::size_t>::max()) {
      return std::nullopt;
    }
    limit.theCount = static_cast<std::size_t>(count);
    return limit;
  }
  const double value = std::strtod(number.c_str(), &end);
  if (end == number.c_str() || *end != '\0') return std::nullopt;
  limit.theIsShare = true;
  limit.theShare = percent ? value / 100 : value;
  // Written as a negated range so that a NaN would fail as well; "150%" gives 1.5 and is refused.
  if (!(limit.theShare >= 0 && limit.theShare <= 1)) return std::nullopt;
  return limit;
}

std::size_t SkipLimit::Ceiling(std::size_t files) const {
  if (!theLimited) return files;
  if (!theIsShare) return theCount;
  // A little slack, so that 0.1 of 30 files is the 3 it means.
  return static_cast<std::size_t>(
      std::floor(theShare * static_cast<double>(files) * (1 + 1e-12)));
}

void SkipLimit::Check(std::size_t skipped, std::size_t files) const {
  if (skipped > Ceiling(files)) {
    throw TooManySkipped(skipped, files, theText);
  }
}
