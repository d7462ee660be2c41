// How many bad files a merge with --skip-bad may skip before it fails: a
// count ("3"), a percentage of the input files ("5%") or a fraction of
// them ("0.05"). A count is a whole number; a fraction has a decimal point
// and lies between 0 and 1. The ceiling of a share is rounded down, so
// "5%" of 30 files allows 1.
#ifndef SkipLimit_hh
#define SkipLimit_hh

#include <cstddef>
#include <optional>
#include <string>

class SkipLimit {
 public:
  // No ceiling: every bad file may be skipped.
  SkipLimit() = default;

  // The limit as written, or nullopt when the text is none of the forms.
  static std::optional<SkipLimit> Parse(const std::string& text);

  // Throws TooManySkipped when skipped files out of files exceed the limit.
  void Check(std::size_t skipped, std::size_t files) const;

  // The most files out of files that may be skipped.
  std::size_t Ceiling(std::size_t files) const;

 private:
  bool theLimited = false;
  bool theIsShare = false;
  std::size_t theCount = 0;
  double theShare = 0;
  std::string theText;
};

#endif
