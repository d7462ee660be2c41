// The command's own lines on standard error name the program that runs.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "system/Diagnostics.hh"

namespace {

// The name lives in state shared by the whole process, so the test ends by setting "scoremerge"
// back: the next test expects that prefix. The first expectations hold only while no earlier call
// has set another name.
TEST(DiagnosticsTest, NamesTheProgramThatMainNamed) {
  EXPECT_EQ(Diagnostics::Program(), "scoremerge");
  EXPECT_EQ(Diagnostics::Line("warning: run.txt:3: odd"),
            "scoremerge: warning: run.txt:3: odd");
  Diagnostics::SetProgram("scoremerge-mpi");
  EXPECT_EQ(Diagnostics::Program(), "scoremerge-mpi");
  EXPECT_EQ(Diagnostics::Line("skipped 1 bad file of 3"),
            "scoremerge-mpi: skipped 1 bad file of 3");
  Diagnostics::SetProgram("scoremerge");
  // An empty message still gets the name, the colon and the blank.
  EXPECT_EQ(Diagnostics::Line(""), "scoremerge: ");
}

TEST(DiagnosticsTest, WritesTheLineWithItsEnd) {
  std::ostringstream out;
  Diagnostics::Write(out, "2 of 3 files ok");
  Diagnostics::Write(out, "error: 1 run bins a scorer otherwise");
  EXPECT_EQ(out.str(),
            "scoremerge: 2 of 3 files ok\n"
            "scoremerge: error: 1 run bins a scorer otherwise\n");
}

}  // namespace
