// The reader's walk of a merge state's records (StateFormat, StateAssembly)
// in the binary form that PacketLine writes: each field read from the next
// bytes, a field out of the bounds given, or bytes short of it, refused. A
// run of records of one kind (Records) comes in pieces, each its record
// count and byte size ahead of its records, which the pool's threads read
// at once. The position of a failure is the record's number, counted from
// 1.
#ifndef PacketFields_hh
#define PacketFields_hh

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "state/PacketLine.hh"
#include "system/ContentHash.hh"
#include "system/WorkerPool.hh"

class PacketFields {
 public:
  // The bytes of a packet, or those of a piece of one whose records follow
  // record `record`; with a pool, the pieces are read on its threads.
  PacketFields(const std::string& name, std::string_view bytes,
               std::size_t record = 0, WorkerPool* pool = nullptr)
      : theName(name), theBytes(bytes), theRecord(record), thePool(pool) {}

  // The walk (StateFormat).
  void Keyword(std::string_view keyword);
  template <typename Whole>
  void Integer(Whole& value, std::int64_t low, std::int64_t high) {
    const std::int64_t read = Take<std::int64_t>();
    if (read < low || read > high) Malformed();
    theIntegers.push_back(read);
    value = static_cast<Whole>(read);
  }
  void Flag(bool& value);
  template <typename Real>
  void Number(Real& value) {
    long double read = 0;
    std::memcpy(&read, Bytes(PacketLine::kNumberBytes),
                PacketLine::kNumberBytes);
    value = static_cast<Real>(read);
  }
  template <typename String>
  void Text(String& value) {
    const std::uint32_t size = Take<std::uint32_t>();
    value = String(Bytes(size), size);
  }
  void Hash(ContentHash& value);
  void End() {}

  // For StateAssembly.
  bool Empty() const { return theBytes.empty(); }
  // Whether every byte has been read, for bytes of records of no set count.
  bool AtEnd() const { return thePosition == theBytes.size(); }
  // The checksum, the last record, of every byte before it.
  void CheckChecksum();
  // Field i of the record just read, where it is a whole number.
  std::string Word(std::size_t field) const {
    return std::to_string(theIntegers.at(field - 1));
  }
  WorkerPool* Pool() const { return thePool; }
  std::size_t Line() const { return theRecord; }
  [[noreturn]] void Fail(const std::string& message) const {
    FailAt(theRecord, message);
  }
  [[noreturn]] void FailAt(std::size_t record,
                           const std::string& message) const;
  [[noreturn]] void Malformed() const;
  void ExpectEnd() const {
    if (thePosition != theBytes.size()) Malformed();
  }
  template <typename Prepare, typename Each>
  void Records(std::size_t count, const Prepare& prepare, const Each& each);

 private:
  struct Piece {
    std::size_t position;  // of its records
    std::size_t bytes;
    std::size_t first;  // of the run's records
    std::size_t records;
  };

  // The next size bytes, which must be there.
  const char* Bytes(std::size_t size);
  template <typename Value>
  Value Take() {
    Value value;
    std::memcpy(&value, Bytes(sizeof value), sizeof value);
    return value;
  }
  // The pieces of the next count records, passed over.
  std::vector<Piece> Pieces(std::size_t count);

  const std::string& theName;
  std::string_view theBytes;
  std::size_t thePosition = 0;
  std::size_t theRecord = 0;
  // The whole numbers of the record being read, for Word.
  std::vector<std::int64_t> theIntegers;
  WorkerPool* thePool;
};

template <typename Prepare, typename Each>
void PacketFields::Records(std::size_t count, const Prepare& prepare,
                           const Each& each) {
  const std::vector<Piece> pieces = Pieces(count);
  prepare(0, count);
  WorkerPool::RunOn(thePool, pieces.size(), [&](std::size_t p) {
    const Piece& piece = pieces[p];
    PacketFields records(theName, theBytes.substr(piece.position, piece.bytes),
                         theRecord + piece.first);
    for (std::size_t k = 0; k < piece.records; ++k) {
      each(records, piece.first + k);
    }
    records.ExpectEnd();
  });
  theRecord += count;
}

#endif
