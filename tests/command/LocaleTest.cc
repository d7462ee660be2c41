// The command's report does not depend on the locale: under a global C++
// locale and a C locale that both write 2,5 for 2.5, the merge of the
// examples is byte for byte the expected report, written to a file or to
// standard output. Run in this process, since the locale is this
// process's.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "CommaLocale.hh"
#include "G4ios.hh"
#include "ScorerData.hh"
#include "TestDirectory.hh"
#include "command/CommandOptions.hh"
#include "command/MergeCommand.hh"
#include "system/Errors.hh"

namespace {

const std::string kExamples = SCOREMERGE_EXAMPLES;

// Merges the examples with the command; the report, or the exit status
// when it failed.
std::string MergeExamples(const std::string& output) {
  CommandOptions options;
  options.files = {kExamples + "/run1.txt", kExamples + "/run2.txt",
                   kExamples + "/run3.txt"};
  options.output = output;
  ScorerData::theNEventsSum.clear();
  // G4cout takes standard output's buffer when first used; it must not
  // take the capture's, which is gone after this call.
  G4cout.flush();
  std::ostringstream captured;
  std::streambuf* const saved = std::cout.rdbuf(captured.rdbuf());
  const int status = MergeCommand(options).Run();
  std::cout.rdbuf(saved);
  ScorerData::theNEventsSum.clear();
  if (status != ExitStatus::kSuccess) {
    return "exit status " + std::to_string(status);
  }
  return output.empty() ? captured.str() : TestDirectory::ReadFile(output);
}

TEST(LocaleTest, ReportIsTheSameUnderACommaDecimalLocale) {
  const std::string expected =
      TestDirectory::ReadFile(kExamples + "/expected-report.txt");
  TestDirectory dir;
  CommaLocale comma;
  if (!comma.CLocaleHasComma()) {
    std::cout << "note: only the C++ locale has a comma here: "
              << comma.CLocaleProblem() << std::endl;
  }
  EXPECT_EQ(MergeExamples(dir.Path("report.txt")), expected);
  EXPECT_EQ(MergeExamples(""), expected);
}

}  // namespace
