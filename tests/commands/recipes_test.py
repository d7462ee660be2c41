#!/usr/bin/env python3
"""The batch-system scripts of doc/campaign.md run as the page has them:
each task of the array by hand, with SLURM_ARRAY_TASK_ID set as the batch
system sets it, one task again as a requeue does, and then the combining
job. The report they make is byte for byte that of one merge of all the
runs in the same order.

Usage: recipes_test.py SCOREMERGE CAMPAIGN_MD
"""
import gzip
import os
import random
import re
import subprocess
import sys
import tempfile
import unittest

BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "scoremerge")
PAGE = sys.argv[2] if len(sys.argv) > 2 else "doc/campaign.md"
PARTS = 3
RUNS_PER_PART = 4


def script(name):
    """The code block of the page that is the script NAME."""
    with open(PAGE, encoding="utf-8") as page:
        blocks = re.findall(r"```bash\n(.*?)```\n", page.read(), re.S)
    found = [b for b in blocks if b.split("\n")[1].startswith(f"# {name}:")]
    if len(found) != 1:
        raise AssertionError(f"{PAGE}: no single script {name}")
    return found[0]


def run_text(generator, events):
    """A run's score file: one scorer of range bins and one of cells."""
    lines = [f"  Number of events processed : {events}"]
    for scorer, indices in (("dose", [f"{i}-{i + 1}" for i in range(6)]),
                            ("flux", [str(i) for i in range(4)])):
        lines += [" MultiFunctionalDet: phantom",
                  f" PrimitiveScorer: {scorer}",
                  f" Number of entries= {len(indices)}"]
        total = 0.0
        for index in indices:
            value = generator.uniform(0.5, 2.0)
            total += value
            lines.append(f" index: {index} = {value!r} +-(REL) "
                         f"{generator.uniform(0.01, 0.2)!r}")
        lines.append(f" SUM ALL = {total!r} +- {0.05 * total!r}")
    return "\n".join(lines) + "\n"


class RecipesTest(unittest.TestCase):
    def test_the_array_job_gives_the_report_of_one_merge(self):
        generator = random.Random(22)
        environment = dict(os.environ)
        environment["PATH"] = (os.path.dirname(BINARY) + os.pathsep +
                               environment.get("PATH", ""))
        with tempfile.TemporaryDirectory() as work:
            runs = []
            for part in range(PARTS):
                folder = os.path.join(work, "runs", f"part-{part}")
                os.makedirs(folder)
                for run in range(RUNS_PER_PART):
                    path = os.path.join(folder, f"run-{run:03}.txt.gz")
                    with gzip.open(path, "wt") as out:
                        out.write(run_text(generator,
                                           generator.randint(500, 5000)))
                    runs.append(os.path.relpath(path, work))
            for name in ("merge-part.sh", "merge-all.sh"):
                with open(os.path.join(work, name), "w") as out:
                    out.write(script(name))
                with open(os.path.join(work, name)) as back:
                    self.assertEqual(back.readline(), "#!/bin/bash\n")

            # Every task, the second one twice, as after a requeue.
            for task in list(range(PARTS)) + [1]:
                done = subprocess.run(
                    ["bash", "merge-part.sh"], cwd=work, capture_output=True,
                    text=True, env=dict(environment,
                                        SLURM_ARRAY_TASK_ID=str(task)))
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout, "")
            done = subprocess.run(["bash", "merge-all.sh"], cwd=work,
                                  capture_output=True, text=True,
                                  env=environment)
            self.assertEqual(done.returncode, 0, done.stderr)

            one_go = subprocess.run([BINARY, "-q"] + runs, cwd=work,
                                    capture_output=True)
            self.assertEqual(one_go.returncode, 0, one_go.stderr)
            with open(os.path.join(work, "report.txt"), "rb") as report:
                self.assertEqual(report.read(), one_go.stdout)
            self.assertTrue(one_go.stdout.startswith(
                b"  Number of events processed : "))
            self.assertTrue(os.path.getsize(os.path.join(work,
                                                         "report.csv")) > 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
