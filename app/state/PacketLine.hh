// The writer's walk of a merge state's records (StateFormat) in the binary
// form that the processes of one merge exchange (StatePacket): each record
// appended to a string of bytes as its keyword (a length byte and its
// letters), then its fields in their bytes as this machine holds them. A
// whole number takes 8 bytes, a flag 1, a number the bytes of its long
// double that hold its value (10 in the x87 format), a text its length in
// 4 bytes and its bytes, a hash its two halves. Every process of one job
// runs the same build on the same kind of machine; the state's tag and
// long-double records, read first, refuse one that does not.
#ifndef PacketLine_hh
#define PacketLine_hh

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "system/ContentHash.hh"

class PacketLine {
 public:
  // The bytes of a long double that hold its value: the x87 format's pad
  // bytes hold nothing, and are left out so that a value has one form.
  static constexpr std::size_t kNumberBytes =
      std::numeric_limits<long double>::digits == 64 ? 10 : sizeof(long double);

  explicit PacketLine(std::string& bytes) : theBytes(bytes) {}

  void Keyword(std::string_view keyword) {
    theBytes += static_cast<char>(keyword.size());
    theBytes += keyword;
  }
  template <typename Whole>
  void Integer(const Whole& value, std::int64_t, std::int64_t) {
    Raw(static_cast<std::int64_t>(value));
  }
  void Flag(bool value) { theBytes += value ? '\1' : '\0'; }
  void Number(long double value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    theBytes.append(bytes, kNumberBytes);
  }
  void Text(std::string_view value) {
    Raw(static_cast<std::uint32_t>(value.size()));
    theBytes += value;
  }
  void Hash(const ContentHash& value) {
    Raw(value.High());
    Raw(value.Low());
  }
  void End() {}

  // A value's bytes as this machine holds them.
  template <typename Value>
  void Raw(Value value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    theBytes.append(bytes, sizeof value);
  }

 private:
  std::string& theBytes;
};

#endif
