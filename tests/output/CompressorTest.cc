// Outputs named as compressed are written in that format and decode, with
// the reader's own decoders, to exactly what was written, however the
// writes fall across the compressor's blocks.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "input/Decompressor.hh"
#include "output/CompressingStreamBuf.hh"
#include "output/Compressor.hh"

namespace {

// Data that no decoder claims comes back unchanged, so a caller comparing the result with the text
// can't tell compressed from plain without a check of its own.
std::string Decompress(const std::string& data) {
  std::unique_ptr<Decompressor> decoder = Decompressor::For(data);
  if (!decoder) return data;
  std::string text;
  std::vector<char> room(1 << 16);
  std::string_view rest = data;
  for (;;) {
    const Decompressor::Step step =
        decoder->Run(rest, room.data(), room.size(), true);
    text.append(room.data(), step.produced);
    rest.remove_prefix(step.consumed);
    // Input used up is not the end, since output may still be waiting for room; only a step that
    // neither takes nor gives ends the loop.
    if (step.consumed == 0 && step.produced == 0) break;
  }
  EXPECT_TRUE(decoder->Complete());
  return text;
}

// Text of some megabytes that compresses but not to nothing.
std::string LargeText() {
  std::string text;
  for (int i = 0; text.size() < (3u << 20); ++i) {
    // The unsigned product wraps instead of overflowing, and the remainder scatters the digits: i
    // = 1 gives 427799.
    text += "index: " + std::to_string(i) + " = " +
            std::to_string(i * 2654435761u % 1000003) + " +-(REL) 0.01\n";
  }
  return text;
}

TEST(Compressor, EachNameIsWrittenInItsFormatAndDecodesToTheText) {
  const std::string text = LargeText();
  for (const char* name :
       {"r.txt.gz", "s.state.xz", "t.csv.zst", "t.json.bz2"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<Compressor> compressor = Compressor::ForName(name);
    ASSERT_TRUE(compressor);
    std::stringbuf target;
    CompressingStreamBuf buffer(std::move(compressor), &target);
    std::ostream out(&buffer);
    // Pieces of every size, single characters among them.
    for (std::size_t at = 0, step = 1; at < text.size();
         step = step * 3 % 70001) {
      // The step runs 1, 3, 9 up to 59049, then 37145, and is never 0 because 3 and 70001 share no
      // factor; the last piece is cut to what is left.
      const std::size_t n = std::min(step, text.size() - at);
      if (n == 1) {
        out.put(text[at]);
      } else {
        out.write(text.data() + at, static_cast<std::streamsize>(n));
      }
      at += n;
    }
    out.flush();
    buffer.Finish();
    const std::string written = target.str();
    // Plain text would pass the next comparison, as Decompress returns it unchanged; the size
    // shows that it was compressed.
    EXPECT_LT(written.size(), text.size() / 2);
    EXPECT_EQ(Decompress(written), text);
  }
}

TEST(Compressor, AnEmptyOutputIsAWholeStreamOfNothing) {
  for (const char* name : {"a.gz", "a.xz", "a.zst", "a.bz2"}) {
    SCOPED_TRACE(name);
    std::stringbuf target;
    CompressingStreamBuf buffer(Compressor::ForName(name), &target);
    buffer.Finish();
    // An empty target would also decode to "", so the bytes themselves are checked first.
    EXPECT_FALSE(target.str().empty());
    EXPECT_EQ(Decompress(target.str()), "");
  }
}

// The ending alone must match and something must stand before it: "a.gz.txt" and ".gz" both give
// null.
TEST(Compressor, OtherNamesArePlainText) {
  for (const char* name : {"report.txt", "a.gz.txt", ".gz", "gz", "t.csv",
                           "s.state", "x.zstd", "x.bz"}) {
    EXPECT_FALSE(Compressor::ForName(name)) << name;
  }
}

}  // namespace
