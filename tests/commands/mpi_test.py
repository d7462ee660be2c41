#!/usr/bin/env python3
"""scoremerge-mpi under mpirun on this machine: any number of processes
gives the report, tables and state of the single-process merge, and a bad
file on any one process fails every process with one message and nothing
written.

Usage: mpi_test.py SCOREMERGE SCOREMERGE_MPI MPIEXEC GEN_RUNS EXAMPLES_DIR
"""
import csv
import fcntl
import io
import json
import math
import os
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from mpi_support import mpi_environment, run

SCOREMERGE, SCOREMERGE_MPI, MPIEXEC, GEN_RUNS, EXAMPLES = sys.argv[1:6]
PROCESSES = [1, 2, 3, 4]
# fcntl's F_SETPIPE_SZ (Linux), which Python names from 3.10 on.
F_SETPIPE_SZ = getattr(fcntl, "F_SETPIPE_SZ", 1031)


def mpirun(n, arguments):
    return run([MPIEXEC, "--oversubscribe", "-n", str(n), SCOREMERGE_MPI] +
               arguments, env=mpi_environment())


def read(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        return f.read()


def communicate_releasing(job, fifo):
    """The job's output once it ends; should it still run after a minute,
    waiting on the FIFO that nobody writes, the FIFO is opened and closed
    so that it can end. Also whether that was needed."""
    try:
        out, err = job.communicate(timeout=60)
        return out, err, False
    except subprocess.TimeoutExpired:
        descriptor = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        os.close(descriptor)
        out, err = job.communicate()
        return out, err, True


class MpiTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.dir = cls.scratch.name
        generated = os.path.join(cls.dir, "generated")
        made = run([GEN_RUNS, "--files", "13", "--scorers", "3", "--entries",
                    "300", "--out", generated, "--missing", "0.1"])
        assert made.returncode == 0, made.stderr
        cls.sets = {
            "examples": [os.path.join(EXAMPLES, name)
                         for name in ("run1.txt", "run2.txt", "run3.txt")],
            "figures": cls.figure_runs(os.path.join(cls.dir, "figures")),
            "generated": sorted(
                os.path.join(generated, name)
                for name in os.listdir(generated) if name.startswith("run_")),
        }

    @staticmethod
    def figure_runs(directory):
        """Runs whose figures are the tables' edge cases: values that
        cancel, zeros written with NaN and infinite relative errors, an
        all-zero entry and negative values."""
        os.mkdir(directory)
        paths = []
        for k in range(6):
            lines = ["0 = %d +-(REL) 0.1" % (1 if k % 2 else -1),
                     "1 = " + ("2 +-(REL) 0.1" if k % 2 else
                               "0 +-(REL) nan"),
                     "2 = 0 +-(REL) 0",
                     "3 = %d +-(REL) 0.1" % -(k + 1),
                     "4 = " + ("0 +-(REL) inf" if k % 3 == 0 else
                               "%d +-(REL) 0.2" % (k + 1))]
            paths.append(os.path.join(directory, "run%d.txt" % k))
            with open(paths[-1], "w", encoding="utf-8") as f:
                f.write("  Number of events processed : %d\n"
                        " MultiFunctionalDet: det\n PrimitiveScorer: q\n"
                        " Number of entries= %d\n" % (100 * (k + 1),
                                                      len(lines)) +
                        "".join(" index: %s\n" % line for line in lines) +
                        " SUM ALL = %d +- 0.5\n" % k)
        return paths

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def outputs(self, name):
        return ["-q", "-o", os.path.join(self.dir, name + ".txt"), "--csv",
                os.path.join(self.dir, name + ".csv"), "--state-out",
                os.path.join(self.dir, name + ".state")]

    def written(self, name):
        return [read(os.path.join(self.dir, name + suffix))
                for suffix in (".txt", ".csv")]

    def assertTablesAgree(self, got, want, relative):
        got_rows = list(csv.reader(io.StringIO(got)))
        want_rows = list(csv.reader(io.StringIO(want)))
        self.assertEqual(len(got_rows), len(want_rows))
        for got_row, want_row in zip(got_rows, want_rows):
            self.assertEqual(len(got_row), len(want_row))
            for a, b in zip(got_row, want_row):
                try:
                    x, y = float(a), float(b)
                except ValueError:
                    self.assertEqual(a, b)
                    continue
                if math.isnan(y) or math.isinf(y):
                    self.assertEqual(a, b)
                else:
                    self.assertLessEqual(abs(x - y), relative * abs(y),
                                         (a, b))

    def test_any_number_of_processes_gives_the_single_process_report(self):
        for set_name, files in self.sets.items():
            single = run([SCOREMERGE] + self.outputs(set_name) + files)
            self.assertEqual(single.returncode, 0, single.stderr)
            report, table = self.written(set_name)
            for n in PROCESSES:
                with self.subTest(files=set_name, processes=n):
                    name = "%s-%d" % (set_name, n)
                    result = mpirun(n, self.outputs(name) + ["-j", "2"] +
                                    files)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(result.stdout, "")
                    got_report, got_table = self.written(name)
                    self.assertEqual(got_report, report)
                    if n == 1:
                        self.assertEqual(got_table, table)
                    else:
                        # Each process's sums are added as wholes, in
                        # another order than run by run.
                        self.assertTablesAgree(got_table, table, 1e-15)
                    # The state it wrote gives that report again.
                    again = run([SCOREMERGE, "-q",
                                 os.path.join(self.dir, name + ".state")])
                    self.assertEqual(again.stdout, report)

    def test_the_report_goes_to_standard_output_from_rank_0_only(self):
        files = self.sets["examples"]
        single = run([SCOREMERGE, "-q"] + files)
        result = mpirun(3, ["-q"] + files)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, single.stdout)

    def test_a_bad_file_on_any_process_fails_them_all_cleanly(self):
        files = self.sets["generated"][:8]
        bad = os.path.join(self.dir, "bad.txt")
        with open(bad, "w") as f:
            f.write("  Number of events processed : 10\n garbage\n")
        for n in PROCESSES:
            for place in (0, 8) if n < 3 else (0, 3, 8):  # on the first, a middle, the last rank
                with self.subTest(processes=n, place=place):
                    inputs = files[:place] + [bad] + files[place:]
                    out = os.path.join(self.dir, "failed")
                    result = mpirun(n, ["-q", "-o", out + ".txt",
                                        "--state-out", out + ".state"] +
                                    inputs)
                    self.assertEqual(result.returncode, 2, result.stderr)
                    # mpirun adds its own notice; ours is one line.
                    ours = [line for line in result.stderr.splitlines()
                            if line.startswith("scoremerge-mpi:")]
                    self.assertEqual(len(ours), 1, result.stderr)
                    self.assertTrue(ours[0].startswith("scoremerge-mpi: " +
                                                       bad + ":2:"), ours[0])
                    self.assertFalse(os.path.exists(out + ".txt"))
                    self.assertFalse(os.path.exists(out + ".state"))

    def test_the_first_bad_file_in_order_is_the_one_named(self):
        files = self.sets["generated"][:6]
        bad = [os.path.join(self.dir, "bad%d.txt" % i) for i in range(2)]
        for path in bad:
            with open(path, "w") as f:
                f.write("not a score file\n")
        result = mpirun(3, ["-q", "-o", os.path.join(self.dir, "x.txt"),
                            files[0], bad[0]] + files[1:] + [bad[1]])
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("scoremerge-mpi: " + bad[0] + ":1:", result.stderr)
        self.assertNotIn(bad[1], result.stderr)

    def test_every_message_names_scoremerge_mpi(self):
        files = self.sets["examples"]
        bad = os.path.join(self.dir, "skipped.txt")
        with open(bad, "w") as f:
            f.write("not a score file\n")
        cases = [
            # The summary, a skipped file and the count of those skipped.
            (["-k", "-o", os.path.join(self.dir, "k.txt")] + files + [bad],
             0, ["merged 3 files, ", "warning: " + bad + ":1:",
                 "skipped 1 bad file of 4"]),
            # A mistake in the command line, which points at the help.
            (["--no-such-option"] + files, 1,
             ["unknown option '--no-such-option' "
              "('scoremerge-mpi --help' lists the options)"]),
            # The check's verdict count.
            (["--check"] + files, 0, ["3 of 3 files ok"]),
        ]
        for arguments, status, messages in cases:
            with self.subTest(arguments=arguments[0]):
                result = mpirun(2, arguments)
                self.assertEqual(result.returncode, status, result.stderr)
                lines = result.stderr.splitlines()
                for message in messages:
                    self.assertTrue(
                        any(line.startswith("scoremerge-mpi: " + message)
                            for line in lines), (message, result.stderr))
                self.assertFalse(
                    any(line.startswith("scoremerge:") for line in lines),
                    result.stderr)

    def test_library_diagnostics_are_refused_across_processes(self):
        files = self.sets["examples"]
        result = mpirun(2, ["-v", "1", "-o", os.path.join(self.dir, "v.txt")] +
                        files)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("-v cannot be used with more than one process",
                      result.stderr)
        single = mpirun(1, ["-q", "-v", "1", "-o",
                            os.path.join(self.dir, "v1.txt")] + files)
        self.assertEqual(single.returncode, 0, single.stderr)

    def test_a_list_on_standard_input_reaches_every_process(self):
        files = self.sets["generated"]
        single = run([SCOREMERGE, "-q"] + files)
        result = run([MPIEXEC, "--oversubscribe", "-n", "3", SCOREMERGE_MPI,
                      "-q", "--files-from", "-"],
                     input="\n".join(files) + "\n", env=mpi_environment())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, single.stdout)

    def test_standard_input_is_read_by_one_process_or_refused(self):
        files = self.sets["examples"]
        single = run([SCOREMERGE, "-q", files[0], "-"],
                     input=read(files[1]))
        self.assertEqual(single.returncode, 0, single.stderr)
        for n in PROCESSES:
            for skip in ([], ["-k"]):
                with self.subTest(processes=n, skip=skip):
                    result = run([MPIEXEC, "--oversubscribe", "-n", str(n),
                                  SCOREMERGE_MPI, "-q"] + skip +
                                 [files[0], "-"], input=read(files[1]),
                                 env=mpi_environment())
                    if n == 1:
                        self.assertEqual(result.returncode, 0,
                                         result.stderr)
                        self.assertEqual(result.stdout, single.stdout)
                        continue
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertEqual(result.stdout, "")
                    self.assertIn(
                        "scoremerge-mpi: standard input ('-') cannot be an "
                        "input of a merge over more than one process: it "
                        "reaches the first process only; save it to a file "
                        "and give that\n", result.stderr)

    def test_skipped_files_are_counted_and_listed_over_all_processes(self):
        files = self.sets["generated"][:10]
        bad = []
        for i in range(2):
            bad.append(os.path.join(self.dir, "skip%d.txt" % i))
            with open(bad[-1], "w") as f:
                f.write("not a score file %d\n" % i)
        # A bad file in each half: per process, 1 of 6 files each.
        inputs = files[:5] + [bad[0]] + files[5:] + [bad[1]]
        for limit, status in (("10%", 2), ("20%", 0), ("1", 2), ("2", 0)):
            single = run([SCOREMERGE, "-q", "-f", "-k", "--max-skipped",
                          limit,
                          "--json", os.path.join(self.dir, "skip.json"),
                          "-o", os.path.join(self.dir, "skip.txt")] +
                         inputs)
            self.assertEqual(single.returncode, status, single.stderr)
            expected = (json_of(os.path.join(self.dir, "skip.json"))
                        if status == 0 else None)
            for n in PROCESSES:
                with self.subTest(limit=limit, processes=n):
                    name = os.path.join(self.dir, "skip-%d" % n)
                    result = mpirun(n, ["-q", "-f", "-k", "--max-skipped",
                                        limit,
                                        "--json", name + ".json",
                                        "-o", name + ".txt"] + inputs)
                    self.assertEqual(result.returncode, status,
                                     result.stderr)
                    if status != 0:
                        self.assertIn("scoremerge-mpi: 2 of 12 input files "
                                      "are bad, more than --max-skipped " +
                                      limit + " allows", result.stderr)
                        self.assertFalse(os.path.exists(name + ".json"))
                        continue
                    got = json_of(name + ".json")
                    self.assertEqual(got["skipped"], expected["skipped"])
                    self.assertEqual(got["inputs"], expected["inputs"])
                    os.remove(name + ".json")

    def test_a_failure_stops_the_later_processes_while_they_read(self):
        """The first input is bad; the last is a FIFO that nobody writes,
        after many runs. The later processes stop reading when the first
        fails, so none reaches the FIFO; should one wait for it, the test
        opens the FIFO after a minute, so that the job can end, and
        fails."""
        directory = os.path.join(self.dir, "many")
        os.makedirs(directory, exist_ok=True)
        runs = []
        # Enough runs that a later process, started ahead of the first on a
        # loaded machine, is still reading when the first fails.
        for i in range(6000):
            runs.append(os.path.join(directory, "run%d.txt" % i))
            with open(runs[-1], "w") as f:
                f.write("  Number of events processed : %d\n"
                        " MultiFunctionalDet: phantom\n"
                        " PrimitiveScorer: dose\n Number of entries= 1\n"
                        " index: 0 = %d +-(REL) 0.1\n"
                        " SUM ALL = 1 +- 0.1\n" % (100 + i, i + 1))
        bad = os.path.join(self.dir, "first-bad.txt")
        with open(bad, "w") as f:
            f.write("not a score file\n")
        fifo = os.path.join(self.dir, "never.txt")
        os.mkfifo(fifo)
        # Too many paths for a command line: a list of them.
        listed = os.path.join(self.dir, "many.list")
        with open(listed, "w") as f:
            f.write("\n".join([bad] + runs + [fifo]) + "\n")
        for n in (2, 3):
            with self.subTest(processes=n):
                job = subprocess.Popen(
                    [MPIEXEC, "--oversubscribe", "-n", str(n),
                     SCOREMERGE_MPI, "-q", "-j", "1", "-o",
                     os.path.join(self.dir, "stopped.txt"), "--files-from",
                     listed], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    text=True, env=mpi_environment())
                out, err, released = communicate_releasing(job, fifo)
                self.assertFalse(released, "a process waited for the FIFO")
                self.assertEqual(job.returncode, 2, err)
                ours = [line for line in err.splitlines()
                        if line.startswith("scoremerge-mpi:")]
                self.assertEqual(ours, ["scoremerge-mpi: " + bad + ":1: "
                                        "expected the events line 'Number "
                                        "of events processed : N', found "
                                        "'not a score file'"], err)
        os.remove(fifo)

    def test_a_failure_stops_a_later_process_inside_its_read(self):
        """The first input is bad; a later process's first input is a FIFO
        that nobody writes, read on the pool (-j 2) or on the process's own
        thread (-j 1). That process stops waiting for it when the first
        fails, in the middle of the read; should it wait on, the test opens
        the FIFO after a minute, so that the job can end, and fails."""
        files = self.sets["examples"] + self.sets["generated"][:1]
        bad = os.path.join(self.dir, "bad-first.txt")
        with open(bad, "w") as f:
            f.write("not a score file\n")
        fifo = os.path.join(self.dir, "never-written.txt")
        # The FIFO first in the last process's part.
        cases = [(2, [bad, files[0], fifo, files[1]]),
                 (3, [bad, files[0], files[1], files[2], fifo, files[3]])]
        for jobs in ("1", "2"):
            for n, inputs in cases:
                with self.subTest(jobs=jobs, processes=n):
                    os.mkfifo(fifo)
                    out = os.path.join(self.dir, "inside.txt")
                    job = subprocess.Popen(
                        [MPIEXEC, "--oversubscribe", "-n", str(n),
                         SCOREMERGE_MPI, "-q", "-j", jobs, "-o", out] +
                        inputs, stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE, text=True,
                        env=mpi_environment())
                    _, err, released = communicate_releasing(job, fifo)
                    os.remove(fifo)
                    self.assertFalse(released,
                                     "a process waited for the FIFO")
                    self.assertEqual(job.returncode, 2, err)
                    ours = [line for line in err.splitlines()
                            if line.startswith("scoremerge-mpi:")]
                    self.assertEqual(len(ours), 1, err)
                    self.assertTrue(ours[0].startswith(
                        "scoremerge-mpi: " + bad + ":1:"), err)
                    self.assertFalse(os.path.exists(out))

    def test_copies_across_processes_are_met_as_one_process_meets_them(self):
        """Runs that copy a run of another process's part, with and without
        -k, and with a truncated file: the status, the report, the JSON
        table and our lines on standard error (the program's name aside)
        are those of one process, at 1, 2 and 3 processes."""
        runs = self.sound_runs(os.path.join(self.dir, "sound"))
        copy = os.path.join(self.dir, "copy-of-first.txt")
        again = os.path.join(self.dir, "copy-again.txt")
        for path in (copy, again):
            with open(path, "w") as f:
                f.write(read(runs[0]))
        truncated = os.path.join(self.dir, "truncated.txt")
        with open(truncated, "w") as f:
            f.write(read(runs[1])[:200])
        cases = {
            # The copy in the last part, of a run in the first.
            "copy": ["-k"] + runs[:4] + [copy] + runs[4:],
            # A copy, and a copy of it, each in another part than the run.
            "copies": ["-k"] + runs[:2] + [copy] + runs[2:4] + [again],
            # The copy first, then a truncated file: the copy is named.
            "copy then truncated": runs[:3] + [copy, truncated] + runs[3:],
            "truncated then copy": runs[:3] + [truncated, copy] + runs[3:],
            "both skipped": ["-k"] + runs[:3] + [copy, truncated] + runs[3:],
        }
        self.assert_cases_as_one_process(cases)

    def test_messages_come_in_the_order_one_process_writes_them(self):
        """Notes on the files of every part (a scorer name under two
        detectors), files skipped in every part, and a failure after some:
        our lines on standard error are one process's, in its order, and
        none comes from a file after the failure, at 1, 2 and 3 processes
        (with the status, the report and the JSON table)."""
        sound = self.sound_runs(os.path.join(self.dir, "sound"))
        warned = self.sound_runs(os.path.join(self.dir, "warned"),
                                 shared_name=True)
        bad = []
        for i in range(3):
            bad.append(os.path.join(self.dir, "order-bad%d.txt" % i))
            with open(bad[-1], "w") as f:
                f.write("not a score file %d\n" % i)
        cases = {
            "notes on every part": warned,
            "skipped in every part": ["-k"] + sound[:2] + [bad[0]] +
            sound[2:4] + [bad[1]] + sound[4:] + [bad[2]],
            # The bad file in the first part, notes in the later ones.
            "notes, then a bad file": warned[:1] + [bad[0]] + warned[1:],
            "skipped, then too many": ["-k", "--max-skipped", "1"] +
            sound[:1] + bad[:2] + sound[1:] + bad[2:],
        }
        self.assert_cases_as_one_process(cases)

    @staticmethod
    def sound_runs(directory, shared_name=False):
        """Six runs of one simulation that agree within their errors, of
        values that chance would not repeat; with shared_name, each also
        scores under a second detector by the same scorer name, which is
        warned of."""
        os.makedirs(directory, exist_ok=True)
        paths = []
        for k in range(6):
            values = [1e-3 * (j + 1) * (1 + 0.01 * ((k * 7 + j * 3) % 5 - 2))
                      for j in range(20)]
            block = ("".join(" index: %d = %.6e +-(REL) 0.05\n" % (j, v)
                             for j, v in enumerate(values)) +
                     " SUM ALL = %.6e +- %.6e\n" %
                     (sum(values), 0.02 * sum(values)))
            paths.append(os.path.join(directory, "run%d.txt" % k))
            with open(paths[-1], "w") as f:
                f.write("  Number of events processed : %d\n" % (1000 + k) +
                        "".join(" MultiFunctionalDet: %s\n"
                                " PrimitiveScorer: dose\n"
                                " Number of entries= 20\n" % detector + block
                                for detector in ["phantom"] +
                                ["shell"] * shared_name))
        return paths

    def assert_cases_as_one_process(self, cases):
        """Each case's arguments merged by scoremerge-mpi at 1, 2 and 3
        processes say what one process says. Over several processes, each
        one's sums are added as wholes: the tables agree to rounding (as
        above), the report byte for byte."""
        for name, arguments in cases.items():
            for n in (1, 2, 3):
                with self.subTest(case=name, processes=n):
                    entries = n == 1
                    single = self.merged(SCOREMERGE, "single", arguments, 0,
                                         entries)
                    got = self.merged(SCOREMERGE_MPI, "mpi", arguments, n,
                                      entries)
                    self.assertEqual(got, single)

    def merged(self, program, name, arguments, processes, entries):
        """What a merge gave: its status, report, JSON table (but its tool,
        and its entries unless asked) and our lines on standard error,
        without the program's name, in their order."""
        report = os.path.join(self.dir, name + ".txt")
        table = os.path.join(self.dir, name + ".json")
        for path in (report, table):
            if os.path.exists(path):
                os.remove(path)
        command = ["-o", report, "--json", table] + arguments
        result = (mpirun(processes, command) if processes else
                  run([program] + command))
        prefix = os.path.basename(program) + ": "
        lines = [line[len(prefix):] for line in result.stderr.splitlines()
                 if line.startswith(prefix)]
        # The summary's time differs from run to run.
        lines = [line.split(" in ")[0] if line.startswith("merged ") else
                 line for line in lines]
        outputs = [read(report) if os.path.exists(report) else None]
        if os.path.exists(table):
            document = json_of(table)
            del document["tool"]
            if not entries:
                del document["entries"]
            outputs.append(document)
        return [result.returncode, result.stdout, outputs, lines]

    def test_a_stopped_process_fails_the_job_after_the_wait_allowed(self):
        """A process stopped (SIGSTOP) while the others read: the job ends
        after --peer-wait with one line naming it, the status of a machine
        failure and no output (a wait of 6 s: a live process starved as
        long on a loaded machine would be named instead). The second process's first input is a FIFO,
        so that the test knows the job has started and is reading before
        it stops one; the run is written to it once the process is
        stopped."""
        files = self.sets["examples"] + self.sets["generated"][:2]
        fifo = os.path.join(self.dir, "stopping.txt")
        for stopped in (0, 1, 2):
            with self.subTest(stopped=stopped):
                os.mkfifo(fifo)
                out = os.path.join(self.dir, "stopped-%d.txt" % stopped)
                job = subprocess.Popen(
                    [MPIEXEC, "--oversubscribe", "-n", "3", SCOREMERGE_MPI,
                     "-q", "--peer-wait", "6", "-o", out] + files[:2] +
                    [fifo] + files[2:], stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE, text=True,
                    env=mpi_environment())
                try:
                    descriptor = open_when_read(fifo, job)
                    ranks = ranks_of(job.pid)
                    os.kill(ranks[stopped], signal.SIGSTOP)
                    os.write(descriptor,
                             read(self.sets["generated"][5]).encode())
                    os.close(descriptor)
                    _, err = job.communicate(timeout=120)
                finally:
                    if job.poll() is None:
                        job.kill()
                        for pid in ranks_of(job.pid).values():
                            os.kill(pid, signal.SIGKILL)
                        job.wait()
                    os.remove(fifo)
                self.assertEqual(job.returncode, 3, err)
                ours = [line for line in err.splitlines()
                        if line.startswith("scoremerge-mpi:")]
                self.assertEqual(
                    ours, ["scoremerge-mpi: rank %d of 3: said nothing for "
                           "6 s, longer than --peer-wait allows (stopped, or "
                           "cut off from the others?); no output written" %
                           stopped], err)
                self.assertFalse(os.path.exists(out))
                # The stopped process was ended with the job.
                self.assertTrue(ended(ranks[stopped]))

    def test_a_busy_process_is_not_taken_for_a_silent_one(self):
        """A process that reads one file for longer than --peer-wait, on
        its own thread (-j 1), and rank 0 checking every file (--check)
        while the others wait: the job ends as one process's does. The
        file is a FIFO, written in two halves 16 s apart (so a wait of 6 s
        that counted the busy process silent would end the job first);
        both jobs run at once."""
        files = self.sets["examples"]
        content = read(self.sets["generated"][0])
        copy = os.path.join(self.dir, "busy-copy.txt")
        with open(copy, "w") as f:
            f.write(content)
        cases = {
            # The FIFO first in rank 1's part.
            "read at -j 1": (["-q", "-j", "1"], files[:2], files[2:]),
            "check on rank 0": (["--check"], files[:1], files[1:]),
        }
        jobs = {}
        try:
            for name, (options, before, after) in cases.items():
                fifo = os.path.join(self.dir, "busy-%d.txt" % len(jobs))
                os.mkfifo(fifo)
                out = os.path.join(self.dir, "busy-%d-report.txt" % len(jobs))
                single = run([SCOREMERGE] + options + ["-o", out] *
                             (name != "check on rank 0") + before + [copy] +
                             after)
                if name != "check on rank 0":
                    single_report = read(out)
                    os.remove(out)
                else:
                    single_report = None
                job = subprocess.Popen(
                    [MPIEXEC, "--oversubscribe", "-n", "2", SCOREMERGE_MPI,
                     "--peer-wait", "6"] + options +
                    ["-o", out] * (name != "check on rank 0") + before +
                    [fifo] + after, stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE, text=True,
                    env=mpi_environment())
                jobs[name] = (job, fifo, out, single, single_report)
            half = len(content) // 2
            descriptors = {}
            for name, (job, fifo, _, _, _) in jobs.items():
                descriptors[name] = open_when_read(fifo, job)
                os.write(descriptors[name], content[:half].encode())
            time.sleep(16)
            for name, descriptor in descriptors.items():
                try:
                    os.write(descriptor, content[half:].encode())
                except BrokenPipeError:
                    pass  # the job ended meanwhile: its status tells
                os.close(descriptor)
            for name, (job, fifo, out, single, single_report) in \
                    jobs.items():
                with self.subTest(case=name):
                    _, err = job.communicate(timeout=120)
                    self.assertEqual(job.returncode, single.returncode, err)
                    ours = [line.replace(fifo, copy)[len("scoremerge-mpi: "):]
                            for line in err.splitlines()
                            if line.startswith("scoremerge-mpi: ")]
                    theirs = [line[len("scoremerge: "):]
                              for line in single.stderr.splitlines()
                              if line.startswith("scoremerge: ")]
                    self.assertEqual(ours, theirs, err)
                    if single_report is not None:
                        self.assertEqual(read(out), single_report)
        finally:
            for job, fifo, _, _, _ in jobs.values():
                if job.poll() is None:
                    job.kill()
                    job.wait()
                os.remove(fifo)

    def test_a_silence_at_the_end_says_the_outputs_are_written(self):
        """Rank 1 stopped once every rank has agreed that none failed, the
        job then ended after --peer-wait with one line saying that the
        outputs have been written, as they have (the CSV table in place,
        the report whole, both those of the same job left alone). The
        report goes to a FIFO whose pipe holds a page, so that rank 0 waits
        there: a report larger than what an output holds before it writes
        holds rank 0 in its writing while rank 1 waits for the last
        agreement, and rank 0 then names rank 1 in the wait at the end; a
        smaller one holds rank 0 while it puts the outputs in place, past
        the last agreement, and rank 1 goes on to the end of the job (the
        wait at the end, or MPI's own end), where the line may not know
        which process held the job. Once rank 1 sleeps in its wait, it is
        stopped and the FIFO read to its end. Rank 0 stopped once the FIFO
        is read to its end leaves rank 1 to speak, which says that rank 0
        may have written the outputs."""
        large = os.path.join(self.dir, "large")
        made = run([GEN_RUNS, "--files", "4", "--scorers", "1", "--entries",
                    "20000", "--out", large])
        self.assertEqual(made.returncode, 0, made.stderr)
        suffix = ("; the outputs have been written, but the job did not end "
                  "together: merge again rather than use them")
        named = ("scoremerge-mpi: rank 1 of 2: said nothing for 6 s, longer "
                 "than --peer-wait allows (stopped, or cut off from the "
                 "others?)" + suffix)
        # Rank 1, where rank 0 is the one stopped, cannot know whether it
        # wrote them.
        maybe = suffix.replace("the outputs have been written",
                               "rank 0 may have written the outputs")
        unreached = ("scoremerge-mpi: a process did not reach the end of the "
                     "job within --peer-wait (6 s; stopped, or cut off from "
                     "the others?)")
        cases = {
            "rank 0 writing": (sorted(
                os.path.join(large, name) for name in os.listdir(large)
                if name.startswith("run_")), 1, [named]),
            "rank 0 placing": (self.sets["generated"], 1,
                               [named, unreached + suffix]),
            # Rank 0 stopped once it has closed the report.
            "rank 0 stopped at the end": (self.sets["generated"], 0, [
                named.replace("rank 1 of 2", "rank 0 of 2").replace(
                    suffix, maybe), unreached + maybe]),
        }
        for number, (name, (files, rank, lines)) in enumerate(cases.items()):
            with self.subTest(case=name):
                alone = os.path.join(self.dir, "end-alone")
                merged = mpirun(2, ["-q", "-f", "-o", alone + ".txt",
                                    "--csv", alone + ".csv"] + files)
                self.assertEqual(merged.returncode, 0, merged.stderr)
                table = os.path.join(self.dir, "end-%d.csv" % number)
                returncode, err, report, stopped = self.stopped_at_the_end(
                    files, table, rank)
                self.assertEqual(returncode, 3, err)
                ours = [line for line in err.splitlines()
                        if line.startswith("scoremerge-mpi:")]
                self.assertEqual(len(ours), 1, err)
                self.assertIn(ours[0], lines, err)
                self.assertEqual(report, read(alone + ".txt"))
                # Rank 0 stopped as it puts the outputs in place may not
                # have placed the table; what is placed is whole.
                if rank != 0 or os.path.exists(table):
                    self.assertEqual(read(table), read(alone + ".csv"))
                self.assertTrue(ended(stopped))

    def stopped_at_the_end(self, files, table, rank):
        """The job of two processes with the report to a FIFO and the CSV
        table to table, and a rank stopped: rank 1 once rank 0 writes the
        report and rank 1 sleeps, rank 0 once the report has been read to
        its end. The job's status, standard error, the report and the pid
        of the rank stopped."""
        fifo = os.path.join(self.dir, "end-report.txt")
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        fcntl.fcntl(reader, F_SETPIPE_SZ, 4096)
        job = subprocess.Popen(
            [MPIEXEC, "--oversubscribe", "-n", "2", SCOREMERGE_MPI, "-q",
             "--peer-wait", "6", "-o", fifo, "--csv", table] + files,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            env=mpi_environment())
        report = b""
        ranks = {}
        try:
            # Rank 0 writes the report: every part is merged.
            ready, _, _ = select.select([reader], [], [], 60)
            self.assertTrue(ready, "no report written within a minute")
            ranks = ranks_of(job.pid)
            deadline = time.monotonic() + 60
            while thread_state(ranks[1]) != "S":
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.01)
            if rank == 1:
                os.kill(ranks[1], signal.SIGSTOP)
            os.set_blocking(reader, True)
            while True:
                piece = os.read(reader, 1 << 16)
                if not piece:
                    break
                report += piece
            if rank == 0:
                os.kill(ranks[0], signal.SIGSTOP)
            _, err = job.communicate(timeout=120)
        finally:
            os.close(reader)
            os.remove(fifo)
            if job.poll() is None:
                job.kill()
                for pid in ranks_of(job.pid).values():
                    os.kill(pid, signal.SIGKILL)
                job.wait()
        return job.returncode, err, report.decode(), ranks[rank]

    def test_the_wait_is_an_option_of_scoremerge_mpi_only(self):
        result = mpirun(1, ["--help"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("--peer-wait", result.stdout)
        self.assertNotIn("--peer-wait", run([SCOREMERGE, "--help"]).stdout)
        for value in ("0", "x"):
            with self.subTest(value=value):
                refused = mpirun(1, ["--peer-wait", value] +
                                 self.sets["examples"])
                self.assertEqual(refused.returncode, 1, refused.stderr)
                self.assertIn("scoremerge-mpi: --peer-wait: expected a whole "
                              "number of at least 1, got '%s'" % value,
                              refused.stderr)


def open_when_read(fifo, job):
    """The FIFO opened for writing once a process of the job opens it to
    read (a minute at most)."""
    deadline = time.monotonic() + 60
    while True:
        try:
            descriptor = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
            os.set_blocking(descriptor, True)
            return descriptor
        except OSError:
            if time.monotonic() > deadline or job.poll() is not None:
                raise
            time.sleep(0.01)


def thread_state(pid):
    """The state of the process's first thread (R running, S asleep...)."""
    with open("/proc/%d/task/%d/stat" % (pid, pid)) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def ended(pid):
    """Whether the process has ended (gone, or a zombie)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def ranks_of(launcher):
    """The launcher's processes, by their rank in the job."""
    ranks = {}
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % entry) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            if parent != launcher:
                continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                for variable in f.read().split(b"\0"):
                    if variable.startswith(b"OMPI_COMM_WORLD_RANK="):
                        ranks[int(variable.split(b"=")[1])] = int(entry)
        except (OSError, ValueError, IndexError):
            continue
    return ranks


def json_of(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
