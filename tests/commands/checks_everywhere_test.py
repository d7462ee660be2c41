#!/usr/bin/env python3
"""The checks across runs say the same of the same runs wherever they run:
a merge in one go, --check, a combine of merge states made of parts of the
runs, and scoremerge-mpi at 1, 2 and 3 processes give, for each check, the
same status and the same warning and error lines.

Usage: checks_everywhere_test.py SCOREMERGE SCOREMERGE_MPI MPIEXEC
"""
import os
import random
import subprocess
import sys
import tempfile
import unittest

from mpi_support import mpi_environment, run

SCOREMERGE, SCOREMERGE_MPI, MPIEXEC = sys.argv[1:4]
RUNS = 12
# Where the states of the combine are cut: three parts, as the processes
# of a three-process job read them.
CUTS = [0, 4, 8, RUNS]


def block(detector, scorer, lines):
    """A scorer block of (index, value, relative error) lines; its SUM ALL
    is the sum of the values, its error their errors added in quadrature."""
    total = sum(value for _, value, _ in lines)
    error = sum((value * relative) ** 2 for _, value, relative in lines)
    text = (" MultiFunctionalDet: %s\n PrimitiveScorer: %s\n"
            " Number of entries= %d\n" % (detector, scorer, len(lines)))
    text += "".join(" index: %s = %s +-(REL) %s\n" % (index, fmt(value),
                                                       fmt(relative))
                    for index, value, relative in lines)
    return text + " SUM ALL = %s +- %s\n" % (fmt(total), fmt(error ** 0.5))


def fmt(number, digits=9):
    return "%.*g" % (digits, number)


class Campaign:
    """Runs of one simulation: a dose in 10 cells and a depth in 5 range
    bins, each value drawn about its mean with the error it states."""

    def __init__(self, seed):
        self.random = random.Random(seed)
        self.events = [1000 + 150 * k for k in range(RUNS)]

    def lines(self, events, scale=1.0, bins=None):
        relative = 0.01 * (1000 / events) ** 0.5
        dose = [(str(i), scale * (1 + i / 10) *
                 (1 + relative * self.random.gauss(0, 1)), relative)
                for i in range(10)]
        bins = bins or ["%d-%d" % (i, i + 1) for i in range(5)]
        depth = [(b, scale * (2 + k / 5) *
                  (1 + relative * self.random.gauss(0, 1)), relative)
                 for k, b in enumerate(bins)]
        return dose, depth

    def text(self, k, scale=1.0, bins=None, pairs=("dose", "depth")):
        dose, depth = self.lines(self.events[k], scale, bins)
        text = "  Number of events processed : %d\n" % self.events[k]
        if "dose" in pairs:
            text += block("phantom", "dose", dose)
        if "depth" in pairs:
            text += block("phantom", "depth", depth)
        if "energy" in pairs:
            text += block("world", "energy", dose)
        return text


def six_digits(text):
    """The run written again with values of 6 significant digits."""
    out = []
    for line in text.splitlines():
        if line.startswith(" index:"):
            head, rest = line.split(" = ")
            value, relative = rest.split(" +-(REL) ")
            line = "%s = %s +-(REL) %s" % (head, fmt(float(value), 6),
                                           relative)
        out.append(line)
    return "\n".join(out) + "\n"


def crlf_swapped(text):
    """The same run as read: CRLF line ends, its first two index lines
    swapped."""
    lines = text.splitlines()
    first = next(i for i, line in enumerate(lines)
                 if line.startswith(" index:"))
    lines[first], lines[first + 1] = lines[first + 1], lines[first]
    return "\r\n".join(lines) + "\r\n"


def campaign(fault):
    """The texts of the runs, with one fault: the kind of run that each
    check is there for."""
    made = Campaign(7)
    texts = [made.text(k) for k in range(RUNS)]
    if fault == "lacks a pair":
        texts[5] = made.text(5, pairs=("dose",))
    elif fault == "another simulation":
        texts[10] = made.text(10, pairs=("energy",))
    elif fault == "other binning":
        texts[6] = made.text(6, bins=["0-1.5", "1.5-3", "3-4.5", "4.5-6",
                                      "6-7.5"])
    elif fault == "values 1.2 times the rest":
        texts[9] = made.text(9, scale=1.2)
    elif fault == "a likely copy":
        texts[9] = six_digits(texts[2])
    elif fault == "an identical copy":
        texts[9] = crlf_swapped(texts[2])
    return texts


def ours(stderr, program):
    """The command's own lines, as scoremerge would write them."""
    prefix = program + ": "
    return [("scoremerge: " + line[len(prefix):])
            for line in stderr.splitlines() if line.startswith(prefix)]


def verdicts(lines):
    """The lines of the checks across runs."""
    return [line for line in lines
            if line.startswith(("scoremerge: warning: ",
                                "scoremerge: error: "))]


class ChecksEverywhereTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.dir = cls.scratch.name

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def write_runs(self, name, texts):
        folder = os.path.join(self.dir, name.replace(" ", "-"))
        os.makedirs(folder)
        paths = []
        for k, text in enumerate(texts):
            paths.append(os.path.join(folder, "run%02d.txt" % k))
            with open(paths[-1], "w", newline="") as f:
                f.write(text)
        return folder, paths

    def test_each_check_says_the_same_everywhere(self):
        faults = {
            # fault: what the one-go merge must say, in a word
            "none": None,
            "lacks a pair": "other detector/scorer pairs",
            "another simulation": "shares no detector/scorer pair",
            "other binning": "otherwise than",
            "values 1.2 times the rest": "1.2",
            "a likely copy": "likely copy",
            "an identical copy": "the same content as",
        }
        for fault, said in faults.items():
            folder, paths = self.write_runs(fault, campaign(fault))
            for strict in ([], ["--strict"]):
                with self.subTest(fault=fault, strict=strict):
                    self.check_everywhere(folder, paths, strict, said)

    def check_everywhere(self, folder, paths, strict, said):
        out = os.path.join(folder, "out.txt")
        one = run([SCOREMERGE, "-q", "-f", "-o", out] + strict + paths)
        lines = ours(one.stderr, "scoremerge")
        if said is None:
            self.assertEqual((one.returncode, lines), (0, []))
        else:
            self.assertTrue(any(said in line for line in lines),
                            (said, one.stderr))
            flagged = bool(verdicts(lines))
            self.assertEqual(one.returncode,
                             2 if strict and flagged or not flagged else 0,
                             one.stderr)

        check = run([SCOREMERGE, "--check", "-q"] + strict + paths)
        self.assertEqual(check.returncode, one.returncode, check.stderr)
        self.assertEqual(verdicts(ours(check.stderr, "scoremerge")),
                         verdicts(lines))

        # States of three parts, each merged alone, then combined.
        states = []
        for part in range(3):
            states.append(os.path.join(folder, "part%d.state" % part))
            made = run([SCOREMERGE, "-q", "-f", "--state-out", states[-1]] +
                       paths[CUTS[part]:CUTS[part + 1]])
            self.assertEqual(made.returncode, 0, made.stderr)
        combined = run([SCOREMERGE, "-q", "-f", "-o", out] + strict + states)
        self.assertEqual(combined.returncode, one.returncode,
                         combined.stderr)
        if said == "the same content as":
            # The state that holds the copy is the input refused, with
            # what the one go says of the copy itself.
            [copy] = [line for line in lines if said in line]
            prefix = "scoremerge: " + paths[9] + ": "
            self.assertTrue(copy.startswith(prefix + said + " " + paths[2]),
                            copy)
            self.assertEqual(
                ours(combined.stderr, "scoremerge"),
                ["scoremerge: " + states[2] + ": this merge state holds " +
                 paths[9] + ", which has " + copy[len(prefix):]])
        else:
            self.assertEqual(ours(combined.stderr, "scoremerge"), lines)

        self.assert_mpi_says(["-q", "-f", "-o", out] + strict + paths, one,
                             lines)

    def assert_mpi_says(self, args, one, lines):
        """scoremerge-mpi over 1, 2 and 3 processes ends as the merge in one
        go (one) did, with its lines (lines)."""
        for n in (1, 2, 3):
            mpi = run([MPIEXEC, "--oversubscribe", "-n", str(n),
                       SCOREMERGE_MPI] + args, env=mpi_environment())
            self.assertEqual(mpi.returncode, one.returncode,
                             (n, mpi.stderr))
            self.assertEqual(ours(mpi.stderr, "scoremerge-mpi"), lines, n)

    def test_a_state_holding_a_copy_is_refused_everywhere_alike(self):
        texts = campaign("none")
        folder, paths = self.write_runs("state copy", texts)
        # A state of a copy of run 2 as read (CRLF, lines swapped) and of a
        # run of its own, given among the runs after run 5.
        copy = os.path.join(folder, "copy.txt")
        with open(copy, "w", newline="") as f:
            f.write(crlf_swapped(texts[2]))
        state = os.path.join(folder, "copy.state")
        made = run([SCOREMERGE, "-q", "--state-out", state, copy,
                    paths[11]])
        self.assertEqual(made.returncode, 0, made.stderr)
        inputs = paths[:6] + [state] + paths[6:11]
        out = os.path.join(folder, "out.txt")
        # What the state is refused for is what the copy given in its place
        # is refused for.
        alone = run([SCOREMERGE, "-q", "-f", "-o", out] + paths[:6] +
                    [copy] + paths[6:11])
        self.assertEqual(alone.returncode, 2, alone.stderr)
        [said] = ours(alone.stderr, "scoremerge")
        prefix = "scoremerge: " + copy + ": "
        self.assertTrue(said.startswith(prefix + "the same content as " +
                                        paths[2]), said)
        refused = run([SCOREMERGE, "-q", "-f", "-o", out] + inputs)
        self.assertEqual(ours(refused.stderr, "scoremerge"),
                         ["scoremerge: " + state + ": this merge state holds " +
                          copy + ", which has " + said[len(prefix):]])
        for skip in ([], ["-k"]):
            with self.subTest(skip=skip):
                one = run([SCOREMERGE, "-q", "-f", "-o", out] + skip + inputs)
                lines = ours(one.stderr, "scoremerge")
                self.assertEqual(one.returncode, 0 if skip else 2,
                                 one.stderr)
                self.assertTrue(any(
                    state + ": this merge state holds " + copy +
                    ", which has the same content as " + paths[2] in line
                    for line in lines), one.stderr)
                self.assert_mpi_says(["-q", "-f", "-o", out] + skip + inputs,
                                     one, lines)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
