// The whole of scoremerge's main: names the program, makes signals remove
// any output begun, reads the command line and runs the check or the merge
// it asks for. The installed command merges each run the library's way;
// a build that merges by another way (the reference nested loops, for the
// tests and the benchmark) gives it as plainMerge and is otherwise the
// same command.
#ifndef CommandMain_hh
#define CommandMain_hh

#include "merge/ParallelMerge.hh"

namespace CommandMain {

// The exit status of the command run with main's arguments.
int Run(int argc, char** argv, ParallelMerge::PlainMerge plainMerge = nullptr);

}  // namespace CommandMain

#endif
