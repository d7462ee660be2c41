#!/usr/bin/env python3
"""The CSV and JSON tables of a merge, read back the way a user's script
reads them (the csv and json modules), hold the numbers of the report.

Usage: tables_test.py SCOREMERGE EXAMPLES_DIR
"""
import csv
import json
import math
import os
import subprocess
import sys
import tempfile
import unittest

BINARY = sys.argv[1] if len(sys.argv) > 1 else "scoremerge"
EXAMPLES = sys.argv[2] if len(sys.argv) > 2 else "examples"
COLUMNS = ["detector", "scorer", "index", "mean", "relative_error",
           "average", "weighted_average", "weighted_relative_error", "runs",
           "events"]
STATISTICS = COLUMNS[3:8]

# Two runs: flux is in both; odd only in the first, a single run whose
# dispersion is NaN, with an infinite value and a zero value.
NONFINITE_RUNS = [
    "  Number of events processed : 10\n"
    " MultiFunctionalDet: det\n PrimitiveScorer: flux\n"
    " Number of entries= 1\n index: 0 = 2 +-(REL) 0.1\n SUM ALL = 2 +- 0.2\n"
    " MultiFunctionalDet: det\n PrimitiveScorer: odd\n"
    " Number of entries= 2\n index: 0 = inf +-(REL) 0.1\n"
    " index: 1 = 0 +-(REL) 0.1\n SUM ALL = inf +- 0\n",
    "  Number of events processed : 30\n"
    " MultiFunctionalDet: det\n PrimitiveScorer: flux\n"
    " Number of entries= 1\n index: 0 = 3 +-(REL) 0.2\n SUM ALL = 3 +- 0.6\n",
]


def report_statistics(text):
    """Maps (detector, scorer, index) to the five statistics words of the
    report line, and gives the events line's total."""
    rows, detector, scorer, events = {}, None, None, None
    for line in text.splitlines():
        w = line.split()
        if w[:4] == ["Number", "of", "events", "processed"]:
            events = int(w[5])
        elif w[:1] == ["MultiFunctionalDet:"]:
            detector = w[1]
        elif w[:1] == ["PrimitiveScorer:"]:
            scorer = w[1]
        elif w[:1] == ["index:"]:
            rows[(detector, scorer, w[1])] = [w[i] for i in (3, 5, 7, 9, 11)]
        elif w[1:3] == ["SUM", "ALL"]:
            rows[(detector, scorer, "SUM ALL")] = [
                w[i] for i in (4, 6, 8, 10, 12)]
    return rows, events


def as_report_prints(value):
    """The text of a value under a C++ stream's default formatting (six
    significant digits, as printf's %g), for finite values."""
    return "%g" % value


def index_key(index):
    """An index as the merge matches it: a lo-hi range by its bounds'
    values, anything else by its text."""
    for i in range(1, len(index)):
        if index[i] == "-" and index[i - 1] not in "eE":
            try:
                return (float(index[:i]), float(index[i + 1:]))
            except ValueError:
                return index
    return index


def runs_of_every_entry(paths):
    """Maps (scorer, index key) to the (value, absolute error, events) of
    each run that has the entry."""
    entries = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            scorer, events = None, None
            for line in f:
                w = line.split()
                if w[:4] == ["Number", "of", "events", "processed"]:
                    events = float(w[5])
                elif w[:1] == ["PrimitiveScorer:"]:
                    scorer = w[1]
                elif w[:1] == ["index:"]:
                    value = float(w[3])
                    entries.setdefault((scorer, index_key(w[1])), []).append(
                        (value, value * float(w[5]), events))
                elif w[:2] == ["SUM", "ALL"]:
                    entries.setdefault((scorer, "SUM ALL"), []).append(
                        (float(w[3]), float(w[5]), events))
    return entries


def expected_statistics(runs):
    """The statistics of an entry that every one of its scorer's runs has,
    worked out here in double precision from the runs' values: the mean per
    event and its relative error (standard error of the runs' values over
    that mean), the average, the inverse-variance weighted average and its
    relative error."""
    n = len(runs)
    mean = sum(v * events for v, _, events in runs) / sum(
        events for _, _, events in runs)
    average = sum(v for v, _, _ in runs) / n
    variance = sum(v * v for v, _, _ in runs) / n - average * average
    weights = [(v, 1 / (e * e)) for v, e, _ in runs if e != 0]
    weight = sum(w for _, w in weights)
    weighted = sum(v * w for v, w in weights) / weight
    return {"mean": mean,
            "relative_error": math.sqrt(max(variance, 0) / (n - 1)) / mean,
            "average": average,
            "weighted_average": weighted,
            "weighted_relative_error": 1 / math.sqrt(weight) / weighted}


class TablesTest(unittest.TestCase):
    def merge(self, runs):
        """Runs scoremerge over the runs with both tables; gives the report,
        the CSV rows read by csv.DictReader and the JSON records."""
        with tempfile.TemporaryDirectory() as work:
            csv_path = os.path.join(work, "merged.csv")
            json_path = os.path.join(work, "merged.json")
            done = subprocess.run(
                [BINARY, "-q", "--csv", csv_path, "--json", json_path] + runs,
                capture_output=True, text=True, check=False)
            self.assertEqual(done.returncode, 0, done.stderr)
            plain = subprocess.run([BINARY, "-q"] + runs, capture_output=True,
                                   text=True, check=True)
            self.assertEqual(done.stdout, plain.stdout,
                             "the tables changed the report")
            with open(csv_path, newline="", encoding="utf-8") as f:
                reader = csv.DictReader(f)
                self.assertEqual(reader.fieldnames, COLUMNS)
                rows = list(reader)
            with open(json_path, encoding="utf-8") as f:
                records = json.load(f)
        return done.stdout, rows, records

    def check_against_report(self, report, rows):
        statistics, events = report_statistics(report)
        self.assertEqual([(r["detector"], r["scorer"], r["index"])
                          for r in rows], list(statistics))
        for row in rows:
            key = (row["detector"], row["scorer"], row["index"])
            for column, word in zip(STATISTICS, statistics[key]):
                with self.subTest(entry=key, column=column):
                    value = float(row[column])
                    shown = float(word)
                    if math.isnan(shown):
                        self.assertTrue(math.isnan(value))
                    elif math.isinf(shown):
                        self.assertEqual(value, shown)
                    else:
                        self.assertEqual(as_report_prints(value), word)
        return events

    def check_json_matches_csv(self, rows, records):
        self.assertEqual(len(records), len(rows))
        for row, record in zip(rows, records):
            nonfinite = record.pop("nonfinite", {})
            self.assertEqual(list(record), COLUMNS)
            for column in COLUMNS[:3]:
                self.assertEqual(record[column], row[column])
            for column in COLUMNS[3:]:
                with self.subTest(entry=row["index"], column=column):
                    value = float(row[column])
                    if math.isfinite(value):
                        self.assertEqual(record[column], value)
                        self.assertNotIn(column, nonfinite)
                    else:
                        self.assertIsNone(record[column])
                        self.assertEqual(nonfinite[column], row[column])

    def test_examples(self):
        runs = [os.path.join(EXAMPLES, "run%d.txt" % i) for i in (1, 2, 3)]
        report, rows, records = self.merge(runs)
        events = self.check_against_report(report, rows)
        self.check_json_matches_csv(rows, records)
        for row in rows:
            self.assertEqual(int(row["runs"]), 3)
            self.assertEqual(float(row["events"]), events)
        # Full precision, not the report's six digits: the entries that all
        # runs have, against their statistics worked out here.
        entries = runs_of_every_entry(runs)
        checked = 0
        for row in rows:
            key = (row["scorer"], index_key(row["index"]))
            if len(entries[key]) != len(runs):
                continue
            checked += 1
            for column, value in expected_statistics(entries[key]).items():
                with self.subTest(entry=key, column=column):
                    self.assertAlmostEqual(float(row[column]) / value, 1,
                                           delta=1e-13)
        self.assertEqual(checked, 6)

    def test_values_that_are_not_finite(self):
        with tempfile.TemporaryDirectory() as work:
            runs = []
            for i, text in enumerate(NONFINITE_RUNS):
                runs.append(os.path.join(work, "run%d.txt" % i))
                with open(runs[-1], "w", encoding="utf-8") as f:
                    f.write(text)
            report, rows, records = self.merge(runs)
        self.check_against_report(report, rows)
        self.check_json_matches_csv(rows, records)
        odd = {r["index"]: r for r in rows if r["scorer"] == "odd"}
        self.assertEqual(odd["0"]["mean"], "inf")
        self.assertEqual(odd["0"]["relative_error"], "nan")
        self.assertEqual(odd["1"]["relative_error"], "0")
        self.assertEqual(odd["SUM ALL"]["runs"], "1")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
