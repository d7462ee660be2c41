// The command line of scoremerge and scoremerge-mpi, which take the same
// options.
#ifndef CommandLine_hh
#define CommandLine_hh

#include <optional>

#include "command/CommandOptions.hh"

namespace CommandLine {

// The report, the tables, the diagnostics and the messages are written the
// same way under any locale the process may have been given.
void UseClassicLocale();

// Reads the options of the program Diagnostics names. Gives the exit status to
// end with at once when the command line asks for the help or the version or
// holds a mistake, after printing what it asks for or the mistake if speak is
// set; nothing when there is work to do. A merge across processes takes the
// options of their waits for each other too.
std::optional<int> Parse(int argc, char** argv, CommandOptions& options,
                         bool speak, bool acrossProcesses = false);

}  // namespace CommandLine

#endif
