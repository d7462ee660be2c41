// The heap room of index texts too long to be held inside their records (a
// range such as 1.250000000e+01-1.275000000e+01), passed from the records
// of runs that are freed to those of runs being made, so that making and
// freeing records in steady state allocates and frees no text at all.
//
// Records are made on the reading threads and freed on another: each text
// made and freed so would cost the allocator a lock shared between the
// two, which many threads contend for. Texts move here in batches, under
// one lock a batch; the store holds kMaxTexts at most, and frees those
// given past it: a text kept costs the store 32 bytes beside its room, so
// that the limit bounds that cost at 8 MiB (about the long texts of two
// runs of 50,000 bins in 8 scorers).
#ifndef SpareTexts_hh
#define SpareTexts_hh

#include <cstddef>
#include <string_view>
#include <vector>

#include "ScoreData.hh"
#include "globals.hh"

class SpareTexts {
 public:
  static constexpr std::size_t kBatch = 1024;
  static constexpr std::size_t kMaxTexts = std::size_t(1) << 18;

  // Whether a text of this length lives on the heap in a record.
  static bool OnHeap(std::size_t size) { return size > Local(); }

  // Texts for one thread's records, taken from the store as they are
  // needed and their rest given back when it goes.
  class Taker {
   public:
    Taker() = default;
    ~Taker();
    Taker(const Taker&) = delete;
    Taker& operator=(const Taker&) = delete;
    Taker(Taker&& other) noexcept;
    Taker& operator=(Taker&& other) noexcept;
    // The entry's index set to the text, in heap room taken from the store
    // where it has some: what constructing it with that index gives.
    void SetIndex(ScoreData& entry, std::string_view text);

   private:
    std::vector<G4String> theTexts;
  };

  // Collects the heap room of records being destroyed, and gives it to
  // the store in batches and when it goes.
  class Giver {
   public:
    Giver() = default;
    ~Giver();
    Giver(const Giver&) = delete;
    Giver& operator=(const Giver&) = delete;
    // Takes the entry's index text, leaving it empty, if it is on the heap.
    void Take(ScoreData& entry);

   private:
    std::vector<G4String> theTexts;
  };

  // The texts held in the store now.
  static std::size_t Held();

 private:
  static std::size_t Local();
  static void Give(std::vector<G4String>& texts);
  static void Take(std::vector<G4String>& texts);
};

#endif
