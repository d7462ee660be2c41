#include "ledger/Provenance.hh"

#include "input/InputError.hh"

void Provenance::AddSkipped(const InputError& error) {
  theSkipped.push_back({error.File(), error.Line(), error.Message()});
}

const char* Provenance::Version() { return SCOREMERGE_VERSION; }
