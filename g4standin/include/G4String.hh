// Text type of the toolkit: a standard string under the toolkit's name.
#ifndef G4String_hh
#define G4String_hh

#include <string>

class G4String : public std::string {
 public:
  using std::string::string;
  G4String() = default;
  G4String(const std::string& s) : std::string(s) {}
  G4String(std::string&& s) noexcept : std::string(std::move(s)) {}
};

#endif
