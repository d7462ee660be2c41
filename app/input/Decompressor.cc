#include "input/Decompressor.hh"

#include "input/Bzip2Decompressor.hh"
#include "input/GzipDecompressor.hh"
#include "input/XzDecompressor.hh"
#include "input/ZstdDecompressor.hh"

namespace {

bool StartsWith(std::string_view head, std::string_view magic) {
  return head.substr(0, magic.size()) == magic;
}

}  // namespace

std::unique_ptr<Decompressor> Decompressor::For(std::string_view head) {
  using namespace std::string_view_literals;
  if (StartsWith(head, "\x1f\x8b"sv)) {
    return std::make_unique<GzipDecompressor>();
  }
  if (StartsWith(head,
                 "\xfd"
                 "7zXZ\0"sv)) {
    return std::make_unique<XzDecompressor>();
  }
  if (StartsWith(head, "\x28\xb5\x2f\xfd"sv)) {
    return std::make_unique<ZstdDecompressor>();
  }
  // "BZh" and the block size, a digit from 1 to 9.
  if (StartsWith(head, "BZh"sv) && head.size() > 3 && head[3] >= '1' &&
      head[3] <= '9') {
    return std::make_unique<Bzip2Decompressor>();
  }
  return nullptr;
}
