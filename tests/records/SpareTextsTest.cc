// The heap room of long index texts, passed from freed records to records
// being made: a record given its index so is the record made with it, the
// room of the texts freed is the room the next records use, and the store
// holds no more than its limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "records/EntryBlocks.hh"
#include "records/SpareTexts.hh"

namespace {

// A range spelled long enough to need the heap, different for each n and
// of one length for all.
std::string LongIndex(std::size_t n) {
  char text[64];
  std::snprintf(text, sizeof text, "%07zu.000000000e+01-%07zu.000000000e+01", n,
                n + 1);
  return text;
}

bool SameBits(long double a, long double b) {
  return std::memcmp(&a, &b, 10) == 0;
}

TEST(SpareTextsTest, AnEntryGivenItsIndexIsTheEntryMadeWithIt) {
  EntryBlocks freed;
  // Spare room in the store for the second round, and none of it fits
  // the longest text, which then takes room of its own.
  for (std::size_t n = 0; n < 3; ++n) freed.New(LongIndex(n), 1.0, 0.5, false);
  const std::string longest(200, '7');
  for (const bool spare : {false, true}) {
    SCOPED_TRACE(spare);
    if (spare) freed = EntryBlocks();
    for (const std::string& index :
         {std::string("12"), std::string(15, 'a'), LongIndex(42), longest}) {
      SCOPED_TRACE(index);
      const ScoreData made(index, 2.5, 0.125, false);
      ScoreData given(G4String(), 2.5, 0.125, false);
      if (SpareTexts::OnHeap(index.size())) {
        SpareTexts::Taker texts;
        texts.SetIndex(given, index);
      } else {
        given.theIndex = index;
      }
      EXPECT_EQ(given.theIndex, made.theIndex);
      EXPECT_TRUE(SameBits(given.theScore, made.theScore));
      EXPECT_TRUE(SameBits(given.theScoreTot, made.theScoreTot));
      EXPECT_TRUE(SameBits(given.theScoreSq, made.theScoreSq));
      EXPECT_TRUE(SameBits(given.theScoreError, made.theScoreError));
      EXPECT_TRUE(
          SameBits(given.theScoreDivideError, made.theScoreDivideError));
      EXPECT_TRUE(SameBits(given.theInvErrorExp2, made.theInvErrorExp2));
      EXPECT_EQ(given.theNFiles, made.theNFiles);
      EXPECT_EQ(given.theIsSumAll, made.theIsSumAll);
    }
  }
  EXPECT_FALSE(SpareTexts::OnHeap(std::string().capacity()));
  EXPECT_TRUE(SpareTexts::OnHeap(std::string().capacity() + 1));
}

TEST(SpareTextsTest, TheRoomOfFreedTextsIsTheRoomOfTheNextOnes) {
  constexpr std::size_t kLong = 3 * SpareTexts::kBatch + 17;
  std::set<const char*> room;
  const std::size_t before = SpareTexts::Held();
  {
    EntryBlocks blocks;
    for (std::size_t n = 0; n < kLong; ++n) {
      room.insert(blocks.New(LongIndex(n), 1.0, 0.5, false)->theIndex.data());
      // Short texts, held in their records, leave nothing.
      blocks.New(std::to_string(n), 1.0, 0.5, false);
    }
  }
  ASSERT_EQ(SpareTexts::Held(), before + kLong);
  EntryBlocks blocks;
  std::size_t reused = 0;
  {
    SpareTexts::Taker texts;
    for (std::size_t n = 0; n < kLong; ++n) {
      ScoreData* entry = blocks.New(G4String(), 1.0, 0.5, false);
      texts.SetIndex(*entry, LongIndex(n + 7));
      EXPECT_EQ(entry->theIndex, LongIndex(n + 7));
      reused += room.count(entry->theIndex.data());
    }
  }
  EXPECT_EQ(reused, kLong);
  EXPECT_EQ(SpareTexts::Held(), before);
}

TEST(SpareTextsTest, TheStoreHoldsNoMoreThanItsLimit) {
  {
    SpareTexts::Giver giver;
    for (std::size_t n = 0; n < SpareTexts::kMaxTexts + 2 * SpareTexts::kBatch;
         ++n) {
      ScoreData entry(LongIndex(n), 1.0, 0.5, false);
      giver.Take(entry);
      EXPECT_TRUE(entry.theIndex.empty());
    }
  }
  EXPECT_LE(SpareTexts::Held(), SpareTexts::kMaxTexts);
  EXPECT_GT(SpareTexts::Held(), SpareTexts::kMaxTexts - SpareTexts::kBatch);
  // The store nearly emptied again for the other tests (the taker gives
  // back the rest of its last batch).
  SpareTexts::Taker texts;
  while (SpareTexts::Held() > 0) {
    ScoreData entry(G4String(), 1.0, 0.5, false);
    texts.SetIndex(entry, LongIndex(0));
  }
}

}  // namespace
