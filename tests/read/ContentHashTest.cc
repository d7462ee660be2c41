// A run's content hash: the same for the same text however it is stored
// or split into reads, different for any other text, and printed as hex.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SampleRun.hh"
#include "TestDirectory.hh"
#include "input/InputFile.hh"
#include "read/ReadPipeline.hh"
#include "system/ContentHasher.hh"
#include "system/WorkerPool.hh"

namespace {

TEST(ContentHashTest, HexIsBothHalvesHighFirst) {
  EXPECT_EQ(ContentHash(0x0123456789abcdefULL, 0xfedcba9876543210ULL).Hex(),
            "0123456789abcdeffedcba9876543210");
  EXPECT_EQ(ContentHash(0, 1).Hex(), "00000000000000000000000000000001");
}

TEST(ContentHashTest, PiecesHashAsTheirConcatenation) {
  const std::string text = kSampleRun + kSampleRun + kSampleRun;
  const ContentHash whole = ContentHasher::Of(text.data(), text.size());
  for (const std::size_t cut :
       {std::size_t{0}, std::size_t{1}, kSampleRun.size(), text.size() - 1}) {
    SCOPED_TRACE(cut);
    ContentHasher hasher;
    hasher.Update(text.data(), cut);
    hasher.Update(text.data() + cut, text.size() - cut);
    EXPECT_EQ(hasher.Digest(), whole);
  }
  // The hash of nothing is XXH3-128's published one.
  EXPECT_EQ(ContentHasher::Of("", 0).Hex(), "99aa06d3014798d86001c324468d497f");
}

// The hash of a file's text once every line of it is read.
ContentHash HashOf(const std::string& path) {
  InputFile file(path);
  std::string_view line;
  InputFile::End end;
  while (file.NextLine(line, end)) {
  }
  return file.Hash();
}

TEST(ContentHashTest, FileHashIsOfTheDecompressedTextHoweverStored) {
  TestDirectory dir;
  // Larger than one read, so that the hash spans several.
  std::string large = kSampleRun;
  while (large.size() < (3u << 20)) large += " \n";
  const std::string other = kSampleRun + "\n";
  const struct {
    std::string name;
    std::string text;
  } cases[] = {{"sample", kSampleRun}, {"large", large}, {"other", other}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ContentHash expected =
        ContentHasher::Of(c.text.data(), c.text.size());
    EXPECT_EQ(HashOf(dir.Write(c.name + ".txt", c.text)), expected);
    EXPECT_EQ(HashOf(dir.WriteGzip(c.name + ".txt.gz", c.text)), expected);
    const std::vector<std::string> paths = {dir.Path(c.name + ".txt.gz")};
    WorkerPool pool(1);
    ReadPipeline pipeline(paths, pool, ReadPipeline::Content::kNothing);
    EXPECT_EQ(pipeline.Next().run.contentHash, expected);
  }
  EXPECT_NE(ContentHasher::Of(kSampleRun.data(), kSampleRun.size()),
            ContentHasher::Of(other.data(), other.size()));
}

}  // namespace
