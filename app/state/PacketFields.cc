/*
 * Steps one position forward through a packet's bytes, turning a mismatch into an InputError.
 * CheckChecksum cuts the checksum record off the end, so it must run before a read that relies on
 * where the bytes end. Pieces measures a run of records without decoding them, for Records to read
 * each piece in its own walk.
 */
#include "state/PacketFields.hh"

#include "input/InputError.hh"
#include "state/PacketChecksum.hh"
#include "state/StateFormat.hh"

void PacketFields::FailAt(std::size_t record,
                          const std::string& message) const {
  throw InputError(theName, record, message);
}

void PacketFields::Malformed() const {
  Fail("malformed merged part: not what this build writes there");
}

const char* PacketFields::Bytes(std::size_t size) {
  // Compared with what is left, not added to the position, so that a huge size cannot overflow.
  if (size > theBytes.size() - thePosition) Malformed();
  const char* bytes = theBytes.data() + thePosition;
  thePosition += size;
  return bytes;
}

void PacketFields::Keyword(std::string_view keyword) {
  ++theRecord;
  theIntegers.clear();
  if (thePosition == theBytes.size()) {
    Fail("the merged part ends early: expected a '" + std::string(keyword) +
         "' record");
  }
  const std::size_t size = static_cast<unsigned char>(*Bytes(1));
  if (std::string_view(Bytes(size), size) != keyword) Malformed();
}

void PacketFields::Flag(bool& value) {
  const char read = *Bytes(1);
  if (read != '\0' && read != '\1') Malformed();
  value = read == '\1';
}

void PacketFields::Hash(ContentHash& value) {
  // Read first, on its own: C++ leaves the order of a call's arguments open.
  const std::uint64_t high = Take<std::uint64_t>();
  value = ContentHash(high, Take<std::uint64_t>());
}

void PacketFields::CheckChecksum() {
  std::string expected;
  PacketLine line(expected);
  const ContentHash none;
  // Written only for its size, which is the same for every hash.
  StateFormat::Checksum(line, none);
  const std::size_t size = expected.size();
  if (theBytes.size() < thePosition + size) {
    FailAt(0, "damaged merged part: its checksum is missing (truncated?)");
  }
  const std::size_t content = theBytes.size() - size;
  expected.clear();
  const ContentHash checksum =
      PacketChecksum::Of(theBytes.substr(0, content), thePool);
  StateFormat::Checksum(line, checksum);
  if (theBytes.substr(content) != expected) {
    FailAt(0, "damaged merged part: its content does not match its checksum");
  }
  theBytes = theBytes.substr(0, content);
}

std::vector<PacketFields::Piece> PacketFields::Pieces(std::size_t count) {
  std::vector<Piece> pieces;
  // With count 10, pieces of 6 and 4 records start at 0 and 6; a second piece of 5 is refused, as
  // 4 are left. A piece of 0 would never advance the loop.
  for (std::size_t first = 0; first < count;) {
    Piece piece;
    piece.records = Take<std::uint32_t>();
    piece.bytes = static_cast<std::size_t>(Take<std::uint64_t>());
    piece.first = first;
    piece.position = thePosition;
    // Every record takes a byte at least.
    if (piece.records == 0 || piece.records > count - first ||
        piece.records > piece.bytes) {
      Malformed();
    }
    Bytes(piece.bytes);
    pieces.push_back(piece);
    first += piece.records;
  }
  return pieces;
}
