// The checksum of a merge state's content: XXH3 over its bytes, 128 bits,
// written as 32 hex digits.
#ifndef StateChecksum_hh
#define StateChecksum_hh

#include <memory>
#include <string>
#include <string_view>

class StateChecksum {
 public:
  StateChecksum();
  ~StateChecksum();
  StateChecksum(const StateChecksum&) = delete;
  StateChecksum& operator=(const StateChecksum&) = delete;

  void Update(std::string_view bytes);
  std::string Hex() const;

 private:
  struct State;
  std::unique_ptr<State> theState;
};

#endif
