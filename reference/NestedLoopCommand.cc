// scoremerge with the reference merge: the command itself (CommandMain),
// with each run merged into the library's records by the plain nested
// loops (NestedLoopMerge) on one thread. For the tests and the benchmark,
// which compare its outputs and its time with the command's; never
// installed.
#include "NestedLoopMerge.hh"
#include "command/CommandMain.hh"

int main(int argc, char** argv) {
  return CommandMain::Run(argc, argv, &NestedLoopMerge::Merge);
}
