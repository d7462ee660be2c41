// A merge's result in the binary form that the processes of one merge
// exchange: the records of a merge state (StateSequence, StateFormat), with
// the same content bit for bit, each field in its bytes as this machine
// holds them (PacketLine), its runs of entries in pieces made and read on
// every thread, and the checksum of all before it (PacketChecksum) at its
// end.
// Read back, it gives the records that its state text would: a packet read
// and written again as a state gives the bytes of the state written from
// the result itself.
#ifndef StatePacket_hh
#define StatePacket_hh

#include <string>
#include <string_view>

#include "merge/MergedRuns.hh"
#include "state/StateContent.hh"

class WorkerPool;

namespace StatePacket {

// As StateWriter::Write, into a string of bytes.
std::string Write(const StateContent& state, WorkerPool* pool = nullptr);

// As StateReader::Read: a packet damaged, malformed or that does not hold
// together is an InputError naming it (name), at the record's number.
MergedRuns Read(const std::string& name, std::string_view bytes,
                WorkerPool* pool = nullptr);

}  // namespace StatePacket

#endif
