// scoremerge: merges the score files of many runs of one simulation into
// one report.
#include "command/CommandMain.hh"

int main(int argc, char** argv) { return CommandMain::Run(argc, argv); }
