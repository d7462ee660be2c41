// What the command says on standard error, whole and in order, where a
// merge goes on from merge states, skips bad files, refuses runs that do
// not fit together, checks files, reads a list of paths that cannot be
// opened, or meets a run that a state has merged already (before the state
// or after it) or states that share runs: each count names
// what it counts, no line contradicts a later one, a summary comes last,
// and one mistake is said once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "CommandRunner.hh"
#include "SampleRun.hh"
#include "TestDirectory.hh"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Three runs of one simulation (no copy of another, whatever chance would
// allow), a failed job and a run of another simulation.
Files Campaign() {
  // The event counts show which runs went into a merge: a and c give 4000, a, b and c give 6000,
  // all four give 10000, and the foreign run adds 5. Changing one of them changes the summaries
  // expected in kCases. copy.txt repeats the number of a.txt and fewcopy.txt that of few1.txt,
  // which makes them copies. The gone files named in the lists are left out here, so that opening
  // them fails.
  return {{"a.txt", DistinctRunOf(1000)},
          {"b.txt", DistinctRunOf(2000)},
          {"c.txt", DistinctRunOf(3000)},
          {"d.txt", DistinctRunOf(4000)},
          {"copy.txt", DistinctRunOf(1000)},
          // Runs that can agree by chance (few counts), and a copy of one.
          {"few1.txt", SampleRunOf(100)},
          {"few2.txt", SampleRunOf(200)},
          {"fewcopy.txt", SampleRunOf(100)},
          {"bad.txt", "garbage\n"},
          {"foreign.txt",
           "  Number of events processed : 5\n MultiFunctionalDet: cave\n"
           " PrimitiveScorer: edep\n Number of entries= 0\n"
           " SUM ALL = 1 +- 1\n"},
          // Made where the runs are, used from elsewhere.
          {"runs.list", "a.txt\nb.txt\n"},
          {"absolute.list", "DIR/gone1.txt\nDIR/gone2.txt\n"},
          {"some.list", "DIR/a.txt\nDIR/gone.txt\nDIR/b.txt\n"}};
}

// One row of kCases. The rows are filled by position, so a field moved or added here has to be
// moved or added in each row too.
struct Case {
  // Shown by SCOPED_TRACE when a check fails, which is how a failing row is found.
  const char* name;
  // Commands run first, as merge states are made.
  std::vector<std::vector<std::string>> before;
  // DIR stands for the test directory, OUT for DIR/out.txt.
  std::vector<std::string> arguments;
  // Expected exit status of the command under test; those in before must exit with 0.
  int status;
  // All of standard error, DIR and CWD (the working directory) as above,
  // each summary's time as T.
  std::string err;
  std::string out;  // all of standard output
  bool written;     // OUT holds a report afterwards
};

// Ends in "file skipped", the form the message takes under -k, so it fits only the rows that pass
// -k.
const char kBad[] =
    "scoremerge: warning: DIR/bad.txt:1: expected the events line 'Number of "
    "events processed : N', found 'garbage'; file skipped\n";
// Has no "scoremerge: warning: " or "error: " in front, as --strict decides which one it is. It
// speaks of "the other 2 runs", so it fits only rows where exactly two runs go with foreign.txt,
// here a.txt and c.txt.
const char kForeign[] =
    "1 run shares no detector/scorer pair with the other 2 runs (another "
    "simulation?): DIR/foreign.txt (has 'cave/edep')\n";
// The middle of a message about a run given after the state that holds it. The row puts the path
// and the state in front and ends it with a newline, or with "; file skipped" under -k.
const char kTwice[] =
    ": merging it again would count its events and scores twice; drop it "
    "from the inputs";

// What is said once the bad file or the copy is skipped, of a state of two
// runs and a run.
const char kTwoFilesThreeRuns[] =
    "scoremerge: skipped 1 bad file of 3; the report covers the other 2 (3 "
    "runs)\n"
    "scoremerge: merged 2 files (3 runs), 6000 events: 1 scorer, 7 entries "
    "in T s\n";

// These argument lists are copied into kCases, which is built when the program starts, in the
// order of definition within this file. They must therefore stay above kCases, or it would copy
// them before they are constructed. This state is one file holding two runs, 3000 events: with
// c.txt it makes "2 files (3 runs), 6000 events".
const std::vector<std::string> kStateAB = {"-q", "--state-out", "DIR/ab.state",
                                           "DIR/a.txt", "DIR/b.txt"};
// Shares no run with ab.state, so the two merge cleanly into 4 runs and 1000 + 2000 + 3000 + 4000
// = 10000 events.
const std::vector<std::string> kStateCD = {"-q", "--state-out", "DIR/cd.state",
                                           "DIR/c.txt", "DIR/d.txt"};
// Overlaps ab.state in b.txt alone, which gives the message for a single shared run and a single
// earlier state.
const std::vector<std::string> kStateBC = {"-q", "--state-out", "DIR/bc.state",
                                           "DIR/b.txt", "DIR/c.txt"};
// Overlaps ab.state in a and b and cd.state in c and d, so that one message has to name two
// earlier states with 2 runs each.
const std::vector<std::string> kStateABCD = {
    "-q",        "--state-out", "DIR/abcd.state", "DIR/a.txt",
    "DIR/b.txt", "DIR/c.txt",   "DIR/d.txt"};
// With runs of few counts the name decides. few1.txt given again beside this state is refused,
// before or after it, as the state holds that very file. fewcopy.txt has the same content under
// another name and is merged as a chance match: 100 + 200 + 100 = 400 events in 3 runs.
const std::vector<std::string> kStateFew = {
    "-q", "--state-out", "DIR/few.state", "DIR/few1.txt", "DIR/few2.txt"};
// Holds the copy alone, so that the chance match is also met between two states and not just
// between a state and a run.
const std::vector<std::string> kStateFewCopy = {
    "-q", "--state-out", "DIR/fewcopy.state", "DIR/fewcopy.txt"};

// A run given before the state that holds it, said of the state.
const char kBeforeTwice[] =
    ": merging it again would count its events and scores twice; drop ";
// The report of a state of the two runs of few counts and the copy of one:
// merged and counted, whatever the order.
const char kFewMerged[] =
    "scoremerge: merged 2 files (3 runs), 400 events: 1 scorer, 2 entries, 1 "
    "run identical to an earlier one as chance allows (few counts or "
    "entries) in T s\n";

const Case kCases[] = {
    {"a state, a bad file and a run: files counted as files, runs as runs",
     {kStateAB},
     {"-k", "-o", "OUT", "DIR/ab.state", "DIR/bad.txt", "DIR/c.txt"},
     0,
     std::string(kBad) + kTwoFilesThreeRuns,
     "",
     true},
    {"a merge state written alone: it covers the runs, no report does",
     {},
     {"-k", "--state-out", "DIR/part.state", "DIR/a.txt", "DIR/bad.txt",
      "DIR/c.txt"},
     0,
     std::string(kBad) +
         "scoremerge: skipped 1 bad file of 3; the merge state covers the "
         "other 2\n"
         "scoremerge: merged 2 files, 4000 events: 1 scorer, 7 entries in T "
         "s\n",
     "",
     false},
    {"two states",
     {kStateAB, kStateCD},
     {"-o", "OUT", "DIR/ab.state", "DIR/cd.state"},
     0,
     "scoremerge: merged 2 files (4 runs), 10000 events: 1 scorer, 7 entries "
     "in T s\n",
     "",
     true},
    {"score files alone: each file one run",
     {},
     {"-k", "-o", "OUT", "DIR/a.txt", "DIR/bad.txt", "DIR/c.txt"},
     0,
     std::string(kBad) +
         "scoremerge: skipped 1 bad file of 3; the report covers the other 2\n"
         "scoremerge: merged 2 files, 4000 events: 1 scorer, 7 entries in T "
         "s\n",
     "",
     true},
    {"--strict -k with runs that do not fit: no report to cover anything",
     {},
     {"--strict", "-k", "-o", "OUT", "DIR/a.txt", "DIR/bad.txt", "DIR/c.txt",
      "DIR/foreign.txt"},
     2,
     std::string(kBad) + "scoremerge: skipped 1 bad file of 4\n" +
         "scoremerge: error: " + kForeign +
         "scoremerge: --strict: the runs do not fit together; nothing "
         "written\n",
     "",
     false},
    {"-k with runs that do not fit: the report covers them, with a warning",
     {},
     {"-k", "-o", "OUT", "DIR/a.txt", "DIR/bad.txt", "DIR/c.txt",
      "DIR/foreign.txt"},
     0,
     std::string(kBad) +
         "scoremerge: skipped 1 bad file of 4; the report covers the other "
         "3\n" +
         "scoremerge: warning: " + kForeign +
         "scoremerge: merged 3 files, 4005 events: 2 scorers, 8 entries (2 "
         "scorers and 8 entries not in every run) in T s\n",
     "",
     true},
    {"--check: the count after the runs that do not fit",
     {},
     {"--check", "DIR/a.txt", "DIR/c.txt", "DIR/foreign.txt"},
     0,
     std::string("scoremerge: warning: ") + kForeign +
         "scoremerge: 3 of 3 files ok\n",
     "DIR/a.txt: ok\nDIR/c.txt: ok\nDIR/foreign.txt: ok\n",
     false},
    {"--check --strict: the count, then why the check fails",
     {},
     {"--check", "--strict", "DIR/a.txt", "DIR/c.txt", "DIR/foreign.txt"},
     2,
     std::string("scoremerge: error: ") + kForeign +
         "scoremerge: 3 of 3 files ok\n"
         "scoremerge: --strict: the runs do not fit together; nothing "
         "written\n",
     "DIR/a.txt: ok\nDIR/c.txt: ok\nDIR/foreign.txt: ok\n",
     false},
    {"a list of relative paths used from another directory",
     {},
     {"-o", "OUT", "--files-from", "DIR/runs.list"},
     2,
     "scoremerge: DIR/runs.list: none of the 2 paths in this list can be "
     "opened (a.txt: No such file or directory); a relative path in a list "
     "is taken from the working directory, CWD, not from the list's folder\n",
     "",
     false},
    {"a list used from another directory, with -k",
     {},
     {"-k", "-o", "OUT", "--files-from", "DIR/runs.list"},
     2,
     "scoremerge: DIR/runs.list: none of the 2 paths in this list can be "
     "opened (a.txt: No such file or directory); a relative path in a list "
     "is taken from the working directory, CWD, not from the list's folder\n",
     "",
     false},
    {"a list used from another directory, with --check",
     {},
     {"--check", "--files-from", "DIR/runs.list"},
     2,
     "scoremerge: DIR/runs.list: none of the 2 paths in this list can be "
     "opened (a.txt: No such file or directory); a relative path in a list "
     "is taken from the working directory, CWD, not from the list's folder\n",
     "",
     false},
    {"a list of absolute paths that are gone",
     {},
     {"-k", "-o", "OUT", "--files-from", "DIR/absolute.list"},
     2,
     "scoremerge: DIR/absolute.list: none of the 2 paths in this list can be "
     "opened (DIR/gone1.txt: No such file or directory)\n",
     "",
     false},
    {"-k with a run besides a list that cannot be opened: the run merged",
     {},
     {"-k", "-o", "OUT", "DIR/c.txt", "--files-from", "DIR/runs.list"},
     0,
     "scoremerge: warning: a.txt: cannot open: No such file or directory; "
     "file skipped\n"
     "scoremerge: warning: b.txt: cannot open: No such file or directory; "
     "file skipped\n"
     "scoremerge: skipped 2 bad files of 3; the report covers the other 1\n"
     "scoremerge: merged 1 file, 3000 events: 1 scorer, 7 entries in T s\n",
     "",
     true},
    {"a list of which some paths fail: each said",
     {},
     {"-k", "-o", "OUT", "--files-from", "DIR/some.list"},
     0,
     "scoremerge: warning: DIR/gone.txt: cannot open: No such file or "
     "directory; file skipped\n"
     "scoremerge: skipped 1 bad file of 3; the report covers the other 2\n"
     "scoremerge: merged 2 files, 3000 events: 1 scorer, 7 entries in T s\n",
     "",
     true},
    {"a run after the state that holds it",
     {kStateAB},
     {"-o", "OUT", "DIR/ab.state", "DIR/a.txt", "DIR/c.txt"},
     2,
     std::string("scoremerge: DIR/a.txt: already merged through merge state "
                 "DIR/ab.state, which holds this very file") +
         kTwice + "\n",
     "",
     false},
    {"a run after the state that holds it, under another name",
     {kStateAB},
     {"-o", "OUT", "DIR/ab.state", "DIR/copy.txt", "DIR/c.txt"},
     2,
     std::string("scoremerge: DIR/copy.txt: already merged through merge "
                 "state DIR/ab.state, which holds its bytes as DIR/a.txt") +
         kTwice + "\n",
     "",
     false},
    {"a run under another name after the state that holds it, with -k",
     {kStateAB},
     {"-k", "-o", "OUT", "DIR/ab.state", "DIR/copy.txt", "DIR/c.txt"},
     0,
     std::string("scoremerge: warning: DIR/copy.txt: already merged through "
                 "merge state DIR/ab.state, which holds its bytes as "
                 "DIR/a.txt") +
         kTwice + "; file skipped\n" + kTwoFilesThreeRuns,
     "",
     true},
    {"a run before the state that holds it",
     {kStateAB},
     {"-o", "OUT", "DIR/a.txt", "DIR/ab.state", "DIR/c.txt"},
     2,
     std::string("scoremerge: DIR/ab.state: DIR/a.txt, given before it, is "
                 "already merged through this merge state, which holds this "
                 "very file") +
         kBeforeTwice + "DIR/a.txt from the inputs\n",
     "",
     false},
    {"a run under another name before the state that holds it, with -k",
     {kStateAB},
     {"-k", "-o", "OUT", "DIR/copy.txt", "DIR/ab.state", "DIR/c.txt"},
     0,
     std::string("scoremerge: warning: DIR/ab.state: DIR/copy.txt, given "
                 "before it, is already merged through this merge state, "
                 "which holds its bytes as DIR/a.txt") +
         kBeforeTwice +
         "DIR/copy.txt from the inputs; file skipped\n"
         "scoremerge: skipped 1 bad file of 3; the report covers the other "
         "2\n"
         "scoremerge: merged 2 files, 4000 events: 1 scorer, 7 entries in T "
         "s\n",
     "",
     true},
    {"two states that share a run",
     {kStateAB, kStateBC},
     {"-o", "OUT", "DIR/ab.state", "DIR/bc.state"},
     2,
     "scoremerge: DIR/bc.state: shares 1 run with merge state DIR/ab.state, "
     "given before it (DIR/b.txt): merging it again would count its events "
     "and scores twice; leave out one of the two states, or make one again "
     "without the runs the other holds\n",
     "",
     false},
    {"a state that shares runs with two states before it",
     {kStateAB, kStateCD, kStateABCD},
     {"-o", "OUT", "DIR/ab.state", "DIR/cd.state", "DIR/abcd.state"},
     2,
     "scoremerge: DIR/abcd.state: shares 2 runs with merge state "
     "DIR/ab.state and 2 runs with merge state DIR/cd.state, given before it "
     "(the first: DIR/a.txt): merging them again would count their events "
     "and scores twice; leave out this state, or make it again without the "
     "runs the others hold\n",
     "",
     false},
    {"a run of few counts after the state that holds it",
     {kStateFew},
     {"-o", "OUT", "DIR/few.state", "DIR/few1.txt"},
     2,
     std::string("scoremerge: DIR/few1.txt: already merged through merge "
                 "state DIR/few.state, which holds this very file") +
         kTwice + "\n",
     "",
     false},
    {"a run of few counts before the state that holds it",
     {kStateFew},
     {"-o", "OUT", "DIR/few1.txt", "DIR/few.state"},
     2,
     std::string("scoremerge: DIR/few.state: DIR/few1.txt, given before it, "
                 "is already merged through this merge state, which holds "
                 "this very file") +
         kBeforeTwice + "DIR/few1.txt from the inputs\n",
     "",
     false},
    {"a copy of few counts under another name after the state",
     {kStateFew},
     {"-o", "OUT", "DIR/few.state", "DIR/fewcopy.txt"},
     0,
     kFewMerged,
     "",
     true},
    {"a copy of few counts under another name before the state",
     {kStateFew},
     {"-o", "OUT", "DIR/fewcopy.txt", "DIR/few.state"},
     0,
     kFewMerged,
     "",
     true},
    {"two states that share a copy of few counts under another name",
     {kStateFew, kStateFewCopy},
     {"-o", "OUT", "DIR/few.state", "DIR/fewcopy.state"},
     0,
     kFewMerged,
     "",
     true},
};

// Gives an empty string when getcwd fails, for instance because the path and its closing null do
// not fit in 4096 bytes; the test then stops before it runs a case.
std::string WorkingDirectory() {
  std::vector<char> path(4096);
  return getcwd(path.data(), path.size()) != nullptr ? path.data() : "";
}

TEST(CommandMessagesTest, EachCountNamesWhatItCountsInTheOrderOfEvents) {
  // Stands for CWD in the expected messages, so the command has to run in the directory of this
  // process. That directory must hold no a.txt or b.txt either: runs.list names them by relative
  // path, and its rows expect that neither can be opened.
  const std::string cwd = WorkingDirectory();
  ASSERT_FALSE(cwd.empty());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so that no state or out.txt of an earlier case can be taken
    // for one of this case.
    TestDirectory dir;
    // In one pass: a path put in may itself hold "DIR" by chance.
    const auto expand = [&](const std::string& text) {
      // Each name must have three letters, as the loop below compares and skips three. A test text
      // cannot use these letters in capitals for anything else, since they are replaced wherever
      // they stand, even inside a word.
      const std::pair<const char*, std::string> names[] = {
          {"OUT", dir.Path("out.txt")}, {"DIR", dir.Path()}, {"CWD", cwd}};
      std::string expanded;
      // The loop has no step of its own: a round moves at by 3 past a name or by 1 past a plain
      // character. "DIR/a.txt" becomes the directory's path in the first round, and then "/a.txt"
      // is copied in six more.
      for (std::size_t at = 0; at < text.size();) {
        bool named = false;
        for (const auto& [name, path] : names) {
          // Near the end fewer than three characters are left; compare then takes just those,
          // which equal no name, and they are copied as they are.
          if (text.compare(at, 3, name) == 0) {
            expanded += path;
            at += 3;
            named = true;
            break;
          }
        }
        if (!named) expanded += text[at++];
      }
      return expanded;
    };
    // The contents are expanded too, for the lists that hold absolute paths. runs.list has no name
    // to replace and keeps its relative paths, which its rows depend on.
    for (const auto& [name, text] : Campaign()) dir.Write(name, expand(text));
    // Run in the order given and after the files are written, since the states are made from them.
    for (const std::vector<std::string>& before : c.before) {
      std::vector<std::string> arguments;
      for (const std::string& word : before) arguments.push_back(expand(word));
      const CommandResult made = CommandRunner::Run(arguments);
      // Without its state a case would fail for another reason than the one it tests, so this ends
      // the whole test, later cases included, and shows what the command said.
      ASSERT_EQ(made.status, 0) << made.err;
    }
    std::vector<std::string> arguments;
    // Options such as -k hold none of the names and pass through unchanged.
    for (const std::string& word : c.arguments) {
      arguments.push_back(expand(word));
    }
    const CommandResult result = CommandRunner::Run(arguments);
    EXPECT_EQ(result.status, c.status) << result.err;
    // Only the time taken varies from run to run. The pattern wants exactly three decimals and the
    // end of the line, so a summary in another format stays as it is and fails the comparison.
    EXPECT_EQ(
        std::regex_replace(result.err, std::regex(" in [0-9]+\\.[0-9]{3} s\n"),
                           " in T s\n"),
        expand(c.err));
    // Empty where the report goes to OUT or nothing is merged; only the --check rows that get as
    // far as the files expect lines here.
    EXPECT_EQ(result.out, expand(c.out));
    const std::vector<std::string> names = dir.Names();
    const bool written =
        std::find(names.begin(), names.end(), "out.txt") != names.end();
    // Checked both ways: a refused merge must leave no out.txt, and neither may a check or a merge
    // that writes only a state.
    EXPECT_EQ(written, c.written);
    if (written) {
      // A look at the content, so that an empty file does not pass for a report. Each row that
      // writes one merges at least one run with the dose scorer; the foreign run alone would bring
      // only edep.
      EXPECT_THAT(TestDirectory::ReadFile(dir.Path("out.txt")),
                  ::testing::HasSubstr("PrimitiveScorer: dose"));
    }
  }
}

}  // namespace
