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
  // A zstd frame, or a skippable frame (magic 0x184D2A50 to 0x184D2A5F,
  // little-endian) that zstd streams may begin with: parallel compressors
  // put their frame index in one.
  if (StartsWith(head, "\x28\xb5\x2f\xfd"sv) ||
      (head.size() >= 4 && (head[0] & 0xf0) == 0x50 &&
       head.substr(1, 3) == "\x2a\x4d\x18"sv)) {
    return std::make_unique<ZstdDecompressor>();
  }
  // "BZh" and the block size, a digit from 1 to 9.
  if (StartsWith(head, "BZh"sv) && head.size() > 3 && head[3] >= '1' &&
      head[3] <= '9') {
    return std::make_unique<Bzip2Decompressor>();
  }
  return nullptr;
}
