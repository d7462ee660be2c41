#!/usr/bin/env python3
"""The convergence checks end to end: a campaign whose entries are made to
pass or fail given checks, merged with --check-convergence, gives the
stated verdicts and events still needed in the tables and on standard
error; the report and the other columns stay as they are without it.

Usage: convergence_test.py SCOREMERGE [SCOREMERGE_MPI MPIEXEC]
"""
import csv
import io
import json
import math
import os
import random
import subprocess
import sys
import tempfile
import unittest

SCOREMERGE = sys.argv[1]
SCOREMERGE_MPI = sys.argv[2] if len(sys.argv) > 3 else None
MPIEXEC = sys.argv[3] if len(sys.argv) > 3 else None

EVENTS = 1000
# The per-event spread of a sound entry's deposit, and its run's error.
SPREAD = 0.5
SOUND = SPREAD / math.sqrt(EVENTS)


def entries_of_run(k, rng):
    """Run k's entries (value, absolute error per event): index 0 a sound
    bin; index 1 the same but for a rare large score in run 56; index 2 a
    bin whose runs' errors grow so that the whole's stops falling (W_k =
    k^2 W_1)."""
    sound = (1 + SOUND * rng.gauss(0, 1), SOUND)
    late = (1 + SOUND * rng.gauss(0, 1), SOUND)
    if k == 56:
        late = (late[0] + 0.4, math.hypot(SOUND, 0.4))
    stuck = (1.0, 0.08 * math.sqrt(2 * k + 1))
    return [sound, late, stuck]


def run_text(entries):
    lines = ["  Number of events processed : %d" % EVENTS,
             " MultiFunctionalDet: det", " PrimitiveScorer: dose",
             " Number of entries= %d" % len(entries)]
    for i, (value, error) in enumerate(entries):
        lines.append(" index: %d = %.9g +-(REL) %.9g" % (i, value,
                                                          error / value))
    total = sum(v for v, _ in entries)
    lines.append(" SUM ALL = %.9g +- %.9g" % (total, math.sqrt(
        sum(e * e for _, e in entries))))
    return "\n".join(lines) + "\n"


def write_campaign(folder, runs, seed):
    rng = random.Random(seed)
    names = []
    for k in range(runs):
        name = os.path.join(folder, "run%03d.txt" % k)
        with open(name, "w") as f:
            f.write(run_text(entries_of_run(k, rng)))
        names.append(name)
    return names


def run(arguments, command=None):
    return subprocess.run((command or [SCOREMERGE]) + arguments,
                          capture_output=True, text=True)


def rows(text):
    return {r["index"]: r for r in csv.DictReader(io.StringIO(text))}


CONVERGENCE_COLUMNS = ["converged", "failing_checks", "vov",
                       "figure_of_merit", "error_slope", "events_needed",
                       "runs_needed"]

# Index, whether it passes, the checks it fails, and the events still
# needed: none where the error is below the target already, however the
# checks end.
CASES = [
    ("0", "true", "", 0),
    ("1", "false", "falling;vov;fom", 0),
    ("2", "false", "falling;vov;fom", math.inf),
]


class ConvergenceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.runs = write_campaign(cls.folder.name, 64, 1)

    def merge(self, extra, inputs=None, command=None):
        out = os.path.join(self.folder.name, "t.csv")
        js = os.path.join(self.folder.name, "t.json")
        result = run(["-f", "-o", os.devnull, "--csv", out, "--json", js] +
                     extra + (inputs or self.runs), command)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(out) as f, open(js) as g:
            return f.read(), json.load(g), result.stderr

    def test_stated_verdicts(self):
        table, js, err = self.merge(["--check-convergence"])
        got = rows(table)
        for index, passes, failing, needed in CASES:
            with self.subTest(index=index):
                row = got[index]
                self.assertEqual(row["converged"], passes)
                self.assertEqual(row["failing_checks"], failing)
                self.assertEqual(float(row["events_needed"]), needed)
        # The JSON table says the same, its infinite number null and named.
        stuck = [e for e in js["entries"] if e["index"] == "2"][0]
        self.assertEqual(stuck["convergence"]["failing_checks"],
                         "falling;vov;fom")
        self.assertIsNone(stuck["convergence"]["events_needed"])
        self.assertEqual(stuck["convergence"]["nonfinite"],
                         {"events_needed": "inf", "runs_needed": "inf"})
        history = stuck["convergence"]["history"]
        self.assertEqual(history["events"][-1], 64 * EVENTS)
        self.assertAlmostEqual(history["relative_error"][-1], 0.08, 6)
        # Standard error: the failing entries and the summary's count.
        # The SUM ALL line holds the stuck bin, and fails as it does.
        self.assertEqual(got["SUM ALL"]["failing_checks"], "falling;vov;fom")
        self.assertIn("det/dose: 1 of 4 entries pass; 3 failing", err)
        self.assertRegex(err, r"\n  2 +0\.08 +falling;vov;fom +never +never\n")
        self.assertIn(", convergence: 1 of 4 entries pass, worst det/dose "
                      "(1 of 4) in ", err)

    def test_a_campaign_of_two_runs_is_not_judged(self):
        table, _, err = self.merge(["--check-convergence"], self.runs[:2])
        row = rows(table)["0"]
        self.assertEqual(row["converged"], "false")
        self.assertEqual(row["failing_checks"], "runs")
        # R = 0.5 / sqrt(2000) is below 0.05: no events needed; at a
        # target of a third of it, 9 times the events at 1/sqrt(N): 16000
        # more, 16 runs.
        r = float(row["propagated_relative_error"])
        table, _, _ = self.merge(["--check-convergence", "--target-error",
                                  repr(r / 3)], self.runs[:2])
        row = rows(table)["0"]
        self.assertAlmostEqual(float(row["events_needed"]), 16000, delta=1)
        self.assertEqual(row["runs_needed"], "16")

    def test_other_outputs_unchanged(self):
        plain, plain_json, _ = self.merge([])
        table, js, _ = self.merge(["--check-convergence"])
        report = run(self.runs).stdout
        self.assertEqual(run(["--check-convergence"] + self.runs).stdout,
                         report)
        # Every line starts with the line it is without the checks.
        for old, new in zip(plain.splitlines(), table.splitlines()):
            self.assertTrue(new.startswith(old + ","), new)
        for old, new in zip(plain_json["entries"], js["entries"]):
            new = dict(new)
            del new["convergence"]
            self.assertEqual(old, new)
        self.assertNotIn("converged", plain)

    def test_the_same_on_any_number_of_threads(self):
        # Enough entries that the checkpoints are added and the entries
        # judged in ranges on the threads.
        rng = random.Random(5)
        names = []
        for k in range(10):
            name = os.path.join(self.folder.name, "wide%02d.txt" % k)
            entries = [(1 + 0.1 * rng.gauss(0, 1), 0.1) for _ in range(20000)]
            with open(name, "w") as f:
                f.write(run_text(entries))
            names.append(name)
        outputs = []
        for jobs in ["1", "4"]:
            table, js, err = self.merge(["--check-convergence", "-j", jobs],
                                        names)
            outputs.append((table, js, err.rsplit(" in ", 1)[0]))
        self.assertEqual(outputs[0], outputs[1])
        self.assertIn("det/dose: ", outputs[0][2])

    def convergence_columns(self, table):
        return {i: [r[c] for c in CONVERGENCE_COLUMNS]
                for i, r in rows(table).items()}

    def assert_same_verdicts(self, table, expected):
        """The same verdicts and events needed, the numbers within rounding:
        parts merged elsewhere add their runs' sums in groups, one go run
        by run."""
        got = self.convergence_columns(table)
        self.assertEqual(got.keys(), expected.keys())
        for index in got:
            self.assertEqual(got[index][:2], expected[index][:2], index)
            for a, b in zip(got[index][2:], expected[index][2:]):
                a, b = float(a), float(b)
                if math.isfinite(b):
                    self.assertAlmostEqual(a, b, delta=1e-12 * abs(b))
                else:
                    self.assertEqual(str(a), str(b))

    def test_the_same_from_states_and_over_processes(self):
        # The campaign of 64 runs, and one of its first 2.
        for runs, split in [(self.runs, 24), (self.runs[:2], 1)]:
            with self.subTest(runs=len(runs)):
                self.check_parts(runs, split)

    def check_parts(self, runs, split):
        one, _, _ = self.merge(["--check-convergence"], runs)
        expected = self.convergence_columns(one)
        state = os.path.join(self.folder.name, "part%d.state")
        # A state of the first runs, the rest merged on after it: the same
        # bits, as its runs come first.
        self.merge(["--check-convergence", "--state-out", state % 1],
                   runs[:split])
        went_on, _, _ = self.merge(["--check-convergence"],
                                   [state % 1] + runs[split:])
        self.assertEqual(self.convergence_columns(went_on), expected)
        # Two states of half the runs each, combined.
        half = len(runs) // 2
        self.merge(["--check-convergence", "--state-out", state % 2],
                   runs[:half])
        self.merge(["--check-convergence", "--state-out", state % 3],
                   runs[half:])
        combined, _, _ = self.merge(["--check-convergence"],
                                    [state % 2, state % 3])
        self.assert_same_verdicts(combined, expected)
        if SCOREMERGE_MPI:
            environment = dict(os.environ)
            if os.geteuid() == 0:
                environment["OMPI_ALLOW_RUN_AS_ROOT"] = "1"
                environment["OMPI_ALLOW_RUN_AS_ROOT_CONFIRM"] = "1"
            out = os.path.join(self.folder.name, "mpi.csv")
            done = subprocess.run(
                [MPIEXEC, "--oversubscribe", "-n", "2", SCOREMERGE_MPI, "-q",
                 "-f", "-o", os.devnull, "--csv", out,
                 "--check-convergence"] + runs,
                capture_output=True, text=True, env=environment)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(out) as f:
                self.assert_same_verdicts(f.read(), expected)

    def test_a_state_without_checkpoints_is_not_checked(self):
        state = os.path.join(self.folder.name, "plain.state")
        self.merge(["--state-out", state], self.runs[:24])
        with open(state) as f:
            self.assertTrue(f.readline().startswith("scoremerge-state 2"))
        table, js, err = self.merge(["--check-convergence"],
                                    [state] + self.runs[24:])
        self.assertEqual({r["converged"] for r in rows(table).values()}, {""})
        self.assertIsNone(js["entries"][0]["convergence"])
        self.assertIn("det/dose: not checked: it holds runs merged "
                      "elsewhere, whose checkpoints are not known", err)

    def test_refused_options(self):
        for arguments, message in [
            (["--target-error", "0.1"], "--target-error requires "
             "--check-convergence"),
            (["--check-convergence", "--converge-below", "0"],
             "expected a number above 0, got '0'"),
            (["--check", "--check-convergence"], "--check merges nothing"),
        ]:
            with self.subTest(arguments=arguments):
                result = run(arguments + self.runs[:2])
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertEqual(len(result.stderr.splitlines()), 1,
                                 result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
