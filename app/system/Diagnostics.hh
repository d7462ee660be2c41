// The lines a command writes about its own work on standard error (errors,
// warnings, its progress and its summary) begin with the name of the
// program that runs, "scoremerge: ..." or, spread over an MPI job,
// "scoremerge-mpi: ...", so that a log that mixes several programs says
// which one spoke. The program's main() names it once, before any thread
// starts; every such line is formed here.
#ifndef Diagnostics_hh
#define Diagnostics_hh

#include <iosfwd>
#include <string>
#include <string_view>

namespace Diagnostics {

// Names the running program; "scoremerge" until then.
void SetProgram(std::string_view name);
const std::string& Program();

// "PROGRAM: text", without a line end.
std::string Line(std::string_view text);

// Writes Line(text) and a line end to the stream in one piece and flushes
// it, so that the line is never split by another writer.
void Write(std::ostream& out, std::string_view text);

}  // namespace Diagnostics

#endif
