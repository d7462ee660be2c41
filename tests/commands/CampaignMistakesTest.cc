// The mistakes a campaign of many batch jobs makes, end to end: a file of
// another simulation, other binning, a missing scorer, a run collected
// twice, a glob where the output name belongs, too many failed jobs. Each
// gives its warning or error with the stated status and output, and leaves
// every input as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "CommandRunner.hh"
#include "TestDirectory.hh"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs the command once for each row of a table of campaigns and checks its status, its messages
// and the directory it leaves. Run turns Blocks into score-file text, and Good, Respaced and
// TwoBadOfFour build the usual inputs from it. The test at the end writes a row's files into a
// directory of its own, makes the arguments from its options, and afterwards compares every input
// with the bytes recorded before the run. A new mistake needs only a new row.
struct Block {
  std::string detector;
  std::string scorer;
  std::vector<std::string> indices;
};

// A run of the given blocks, every index valued value (SUM ALL their sum).
// The default value is no count over the events, so that another run
// cannot agree with it by chance.
std::string Run(int events, const std::vector<Block>& blocks,
                double value = 1.53417) {
  // std::to_string writes a double with six decimals, so the default value appears as 1.534170.
  // The rows that alter a copy's last digit search for exactly that text.
  std::string text =
      "  Number of events processed : " + std::to_string(events) + "\n";
  for (const Block& block : blocks) {
    // The entry count comes from the indices themselves and leaves out the SUM ALL line.
    text += " MultiFunctionalDet: " + block.detector +
            "\n PrimitiveScorer: " + block.scorer +
            "\n Number of entries= " + std::to_string(block.indices.size()) +
            "\n";
    for (const std::string& index : block.indices) {
      text +=
          " index: " + index + " = " + std::to_string(value) + " +-(REL) 0.1\n";
    }
    // An index line gives its error relative to the value, this line an absolute one, as it has no
    // (REL).
    text += " SUM ALL = " + std::to_string(value * block.indices.size()) +
            " +- 0.2\n";
  }
  return text;
}

// Three indices and SUM ALL make 4 entries here, and kSpectrum adds 3, which is the "2 scorers, 7
// entries" of the summaries. Both blocks must stay above kCases, whose initializer calls Good:
// objects in one source file are initialized from top to bottom.
const Block kDose{"phantom", "dose", {"0", "1", "2"}};
const Block kSpectrum{"phantom", "spectrum", {"0-0.25", "0.25-0.5"}};

// Two calls differ only in their events, which is what keeps Good(100) and Good(200) from counting
// as copies of each other. The same number gives the same text.
std::string Good(int events) { return Run(events, {kDose, kSpectrum}); }

// The run as another copy of its file may hold it: CRLF line ends, the
// events line spaced otherwise, the first two index lines swapped.
std::string Respaced(const std::string& run) {
  std::string text = Replaced(run, "processed : ", "processed  :   ");
  // Needs three index lines in the first block, as kDose has: the third marks where the second one
  // ends. With only two, the piece moved would take in the header lines of the next block.
  const std::size_t first = text.find(" index:");
  const std::size_t second = text.find(" index:", first + 1);
  const std::size_t third = text.find(" index:", second + 1);
  text = text.substr(0, first) + text.substr(second, third - second) +
         text.substr(first, second - first) + text.substr(third);
  return Replaced(text, "\n", "\r\n");
}

using Files = std::vector<std::pair<std::string, std::string>>;

// Two failed jobs among four: one wrote garbage, one nothing.
Files TwoBadOfFour() {
  // The bad files stand between and after good ones, so a merge has to go on past a failure. With
  // four files, a limit of 1 or 0.25 allows one bad file and is exceeded, while 50% allows both.
  return {{"a.txt", Good(100)},
          {"bad1.txt", "garbage\n"},
          {"b.txt", Good(200)},
          {"bad2.txt", ""}};
}

// One campaign: what is on disk, how the command is called and what must come of it.
struct Case {
  const char* name;
  // Files written in the test directory; a name ending in .gz is
  // compressed. Merged in this order.
  Files files;
  std::vector<std::string> options;  // OUT stands for the output's path
  // In these rows 0 goes with a written report, 1 with a command line that is refused and 2 with
  // runs that are refused.
  int status;
  std::vector<std::string> err;  // each on standard error, DIR for the path
  bool written;                  // the output holds a report afterwards
  // Left empty where the options already spell out every path, as in the glob rows. The test then
  // adds no files of its own, since the order of the arguments is the mistake being tried.
  std::string output = "out.txt";
};

// Many rows come in pairs that differ in one option, so that the same files give a warning and a
// report without --strict but an error and no output with it. The copies differ in how close they
// are: an exact or respaced one is refused, one changed from 1.534170 to 1.534171 agrees to six
// digits and only warns, and runs valued 0.03 over 100 events amount to 3 counts, which two jobs
// may well share by chance.
const Case kCases[] = {
    {"a file of another simulation",
     {{"a.txt", Good(100)},
      {"b.txt", Good(200)},
      {"c.txt", Run(50, {{"cave", "edep", {"0"}}})}},
     {"-o", "OUT"},
     0,
     {"scoremerge: warning: 1 run shares no detector/scorer pair with the "
      "other 2 runs (another simulation?): DIR/c.txt (has 'cave/edep')\n"},
     true},
    {"a file of another simulation, --strict",
     {{"a.txt", Good(100)},
      {"b.txt", Good(200)},
      {"c.txt", Run(50, {{"cave", "edep", {"0"}}})}},
     {"--strict", "-o", "OUT"},
     2,
     {"scoremerge: error: 1 run shares no detector/scorer pair",
      "scoremerge: --strict: the runs do not fit together; nothing written\n"},
     false},
    {"other binning",
     {{"a.txt", Good(100)},
      {"b.txt", Good(200)},
      {"c.txt",
       Run(300, {kDose, {"phantom", "spectrum", {"0-0.125", "0.125-0.5"}}})}},
     {"-o", "OUT"},
     0,
     {"scoremerge: warning: 1 run bins a scorer otherwise than an earlier "
      "run (other binning?): DIR/c.txt ('phantom/spectrum': bin 0-0.125 "
      "overlaps bin 0-0.25 of DIR/a.txt)\n"},
     true},
    {"other binning, --strict",
     {{"a.txt", Good(100)},
      {"c.txt",
       Run(300, {kDose, {"phantom", "spectrum", {"0-0.5", "0.5-1"}}})}},
     {"--strict", "-o", "OUT"},
     2,
     {"scoremerge: error: 1 run bins a scorer otherwise",
      "('phantom/spectrum': bin 0-0.5 overlaps bin 0.25-0.5 of DIR/a.txt)",
      "nothing written\n"},
     false},
    {"ranges spelled otherwise and bins some runs lack are no problem",
     {{"a.txt", Good(100)},
      {"b.txt", Run(200, {kDose, {"phantom", "spectrum", {"0.0e0-2.5e-1"}}})},
      {"c.txt", Run(300, {{"phantom", "dose", {"7"}}, kSpectrum})}},
     {"--strict", "-o", "OUT"},
     0,
     {},
     true},
    {"a missing scorer",
     {{"a.txt", Good(100)}, {"b.txt", Good(200)}, {"c.txt", Run(300, {kDose})}},
     {"-o", "OUT"},
     0,
     {"scoremerge: warning: 1 run has other detector/scorer pairs than the "
      "other 2 runs (a scorer a run lacks is merged without that run and its "
      "events): "
      "DIR/c.txt (lacks 'phantom/spectrum')\n"},
     true},
    {"a missing scorer, --strict",
     {{"a.txt", Good(100)}, {"b.txt", Good(200)}, {"c.txt", Run(300, {kDose})}},
     {"--strict", "-o", "OUT"},
     2,
     {"scoremerge: error: 1 run has other detector/scorer pairs"},
     false},
    {"an identical copy under another name",
     {{"a.txt", Good(100)}, {"b.txt", Good(200)}, {"copy.txt", Good(100)}},
     {"-o", "OUT"},
     2,
     {"scoremerge: DIR/copy.txt: the same content as DIR/a.txt (its events "
      "and every entry's value and error as read; by chance about 1 in "
      "10^22: a job collected twice, or two jobs with the same random "
      "seed?): merging both would count the same events and scores twice; "
      "drop one, or merge them anyway with --allow-duplicates\n"},
     false},
    {"a copy spaced otherwise, with CRLF line ends and two lines swapped",
     {{"a.txt", Good(100)},
      {"b.txt", Good(200)},
      {"copy.txt", Respaced(Good(100))}},
     {"-o", "OUT"},
     2,
     {"scoremerge: DIR/copy.txt: the same content as DIR/a.txt (its events "
      "and every entry's value and error as read"},
     false},
    {"a copy written again with fewer digits",
     {{"a.txt", Good(100)},
      {"b.txt", Good(200)},
      {"copy.txt", Replaced(Good(100), "= 1.534170 ", "= 1.534171 ")}},
     {"-o", "OUT"},
     0,
     {"scoremerge: warning: 1 run is a likely copy of an earlier run (its "
      "events, SUM ALL lines and a sample of its entries agree to 6 "
      "significant digits; written again with fewer digits?): DIR/copy.txt "
      "(of DIR/a.txt, by chance about 1 in 10^22)\n"},
     true},
    {"a copy written again with fewer digits, --strict",
     {{"a.txt", Good(100)},
      {"copy.txt", Replaced(Good(100), "= 1.534170 ", "= 1.534171 ")}},
     {"--strict", "-o", "OUT"},
     2,
     {"scoremerge: error: 1 run is a likely copy", "nothing written\n"},
     false},
    {"identical runs of few counts agree by chance",
     {{"a.txt", Run(100, {kDose}, 0.03)},
      {"b.txt", Run(100, {kDose}, 0.03)},
      {"c.txt", Run(100, {kDose}, 0.02)}},
     {"--strict", "-o", "OUT"},
     0,
     {"merged 3 files, 300 events: 1 scorer, 4 entries, 1 run identical to "
      "an earlier one as chance allows (few counts or entries) in "},
     true},
    {"an identical copy as .gz",
     {{"a.txt", Good(100)}, {"copy.txt.gz", Good(100)}},
     {"-o", "OUT"},
     2,
     {"scoremerge: DIR/copy.txt.gz: the same content as DIR/a.txt"},
     false},
    {"an identical copy skipped with -k",
     {{"a.txt", Good(100)}, {"copy.txt.gz", Good(100)}, {"b.txt", Good(200)}},
     {"-k", "-o", "OUT"},
     0,
     {"scoremerge: warning: DIR/copy.txt.gz: the same content as DIR/a.txt",
      "; file skipped\n", "merged 2 files, 300 events"},
     true},
    {"an identical copy merged anyway",
     {{"a.txt", Good(100)}, {"copy.txt.gz", Good(100)}},
     {"--allow-duplicates", "-o", "OUT"},
     0,
     {"merged 2 files, 200 events: 2 scorers, 7 entries, 1 duplicate run "
      "merged (--allow-duplicates) in "},
     true},
    {"two identical runs that scored nothing",
     {{"a.txt", Good(100)},
      {"z1.txt", Run(10, {kDose, kSpectrum}, 0)},
      {"z2.txt", Run(10, {kDose, kSpectrum}, 0)}},
     {"--strict", "-o", "OUT"},
     0,
     {"merged 3 files, 120 events: 2 scorers, 7 entries, 1 empty run "
      "identical to an earlier one in "},
     true},
    {"the glob trap: a run's score file named as the output, with -f",
     {{"run_0000.txt", Good(100)},
      {"run_0001.txt", Good(200)},
      {"run_0002.txt", Good(300)}},
     {"-f", "-o", "DIR/run_0000.txt", "DIR/run_0001.txt", "DIR/run_0002.txt"},
     1,
     {"scoremerge: DIR/run_0000.txt: refusing to replace a run's score file "
      "(a glob where the output name belongs?); name another output\n"},
     false,
     ""},
    {"the glob trap with a compressed run",
     {{"run_0000.txt.gz", Good(100)}, {"run_0001.txt", Good(200)}},
     {"-f", "-o", "DIR/run_0000.txt.gz", "DIR/run_0001.txt"},
     1,
     {"refusing to replace a run's score file"},
     false,
     ""},
    {"-f replaces a file that is no run's score file",
     {{"a.txt", Good(100)},
      {"b.txt", Good(200)},
      {"out.txt", " MultiFunctionalDet: phantom\n some notes\n"}},
     {"-f", "-o", "OUT"},
     0,
     {"merged 2 files, 300 events"},
     true},
    {"-f replaces a merged report, which starts as a run does",
     {{"a.txt", Good(100)},
      {"b.txt", Good(200)},
      {"out.txt", TestDirectory::ReadFile(std::string(SCOREMERGE_EXAMPLES) +
                                          "/expected-report.txt")}},
     {"-f", "-o", "OUT"},
     0,
     {"merged 2 files, 300 events"},
     true},
    {"too many skipped files",
     TwoBadOfFour(),
     {"--max-skipped", "1", "-o", "OUT"},
     2,
     {"scoremerge: warning: DIR/bad1.txt:1: expected the events line",
      "scoremerge: 2 of 4 input files are bad, more than --max-skipped 1 "
      "allows; no report written\n"},
     false},
    {"too many skipped files as a share",
     TwoBadOfFour(),
     {"--max-skipped", "0.25", "-o", "OUT"},
     2,
     {"more than --max-skipped 0.25 allows; no report written\n"},
     false},
    {"a ceiling that is no count, percentage or fraction",
     TwoBadOfFour(),
     {"--max-skipped", "2 files", "-o", "OUT"},
     1,
     {"scoremerge: --max-skipped: '2 files' is no count (3), percentage (5%) "
      "or fraction (0.05) of the files\n"},
     false},
    {"as many skipped files as allowed",
     TwoBadOfFour(),
     {"--max-skipped", "50%", "-o", "OUT"},
     0,
     {"scoremerge: skipped 2 bad files of 4"},
     true},
};

TEST(CampaignMistakesTest, EachGivesItsMessageStatusAndOutput) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each row gets a new directory, which lets the check of the names at the end cover everything
    // in it.
    TestDirectory dir;
    std::vector<std::string> arguments;
    // Filled from the disk and not from the row's text, because a compressed file's bytes are not
    // its text.
    std::map<std::string, std::string> before;  // path: bytes on disk
    for (const auto& [name, text] : c.files) {
      // The length is tested first, as substr with a start before the name's beginning would
      // throw.
      const bool packed =
          name.size() > 3 && name.substr(name.size() - 3) == ".gz";
      const std::string path =
          packed ? dir.WriteGzip(name, text) : dir.Write(name, text);
      before[path] = TestDirectory::ReadFile(path);
    }
    for (const std::string& option : c.options) {
      // OUT becomes the output's full path and DIR the directory; options such as -k hold neither
      // and pass as they are.
      arguments.push_back(Replaced(Replaced(option, "OUT", dir.Path(c.output)),
                                   "DIR", dir.Path()));
    }
    // The inputs follow the options in the row's order. That order matters to the messages, which
    // blame the later of two copies and name the earlier one as its source.
    if (!c.output.empty()) {
      for (const auto& [name, text] : c.files) {
        // A row may put a file where the output goes, to see -f replace it. That file is written
        // to disk but is not a run to merge.
        if (name != c.output) arguments.push_back(dir.Path(name));
      }
    }
    const CommandResult result = CommandRunner::Run(arguments);
    EXPECT_EQ(result.status, c.status) << result.err;
    // Each text needs to occur somewhere on standard error, so other lines there do not fail a
    // row.
    for (const std::string& line : c.err) {
      EXPECT_THAT(result.err, HasSubstr(Replaced(line, "DIR", dir.Path())));
    }
    // A row that expects no message also has to be free of warnings; other output, such as a
    // summary, is still allowed.
    if (c.err.empty()) {
      EXPECT_THAT(result.err, Not(HasSubstr("warning"))) << result.err;
    }
    // Every input as it was; the output a report, or untouched.
    for (const auto& [path, bytes] : before) {
      // A replaced output is the one file allowed to change. Where no report is due, a file
      // already at that path is compared like any input, as are the run files in the glob rows.
      if (c.written && path == dir.Path(c.output)) continue;
      EXPECT_EQ(TestDirectory::ReadFile(path), bytes) << path;
    }
    // The directory may hold the inputs and, after a success, the output, and nothing else. This
    // catches a report written despite an error as well as a temporary file left behind. An output
    // that was there before is among the inputs and must not be listed twice.
    std::vector<std::string> names;
    for (const auto& [name, text] : c.files) names.push_back(name);
    if (c.written && before.count(dir.Path(c.output)) == 0) {
      names.push_back(c.output);
    }
    // The row lists its files in merge order, which need not be the order of the names.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.Names(), names);
    if (c.written) {
      // Every row that writes a report merges at least one dose block, so this line must be in it.
      // The file of notes that -f replaces lacks it, so there it also shows that the old content
      // is gone.
      EXPECT_THAT(TestDirectory::ReadFile(dir.Path(c.output)),
                  HasSubstr("PrimitiveScorer: dose"));
    }
  }
}

}  // namespace
