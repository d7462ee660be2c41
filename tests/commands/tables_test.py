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
COLUMNS = ["detector", "scorer", "index", "low", "high", "number", "mean",
           "error", "relative_error", "propagated_error",
           "propagated_relative_error", "average", "weighted_average",
           "weighted_error", "weighted_relative_error", "runs",
           "runs_with_entry", "events"]
# The report's five statistics, in the order of its line.
STATISTICS = ["mean", "relative_error", "average", "weighted_average",
              "weighted_relative_error"]
# The report's relative errors, each with the value and the absolute error
# it is of.
RELATIVE = {"relative_error": ("mean", "error"),
            "weighted_relative_error": ("weighted_average", "weighted_error")}
# Numbers an entry need not have: empty in the CSV table, null in JSON and
# named nowhere.
BINS = ["low", "high", "number"]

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


def figure_run(line, run):
    """Run number run, of 100 events, whose index 0 has the value and
    relative error of the line (its SUM ALL line its own)."""
    return ("  Number of events processed : 100\n"
            " MultiFunctionalDet: det\n PrimitiveScorer: q\n"
            " Number of entries= 1\n index: 0 = %s\n"
            " SUM ALL = %d +- 0.1\n" % (line, run + 1))


# Runs of 100 events (index 0 of each as VALUE +-(REL) RELATIVE), and what
# the table gives for index 0: the propagated error is sqrt(sum of
# (100 e)^2) / (100 runs), e each run's value times its relative error.
FIGURE_CASES = [
    ("a net charge of +1 and -1", ["1 +-(REL) 0.1", "-1 +-(REL) 0.1"],
     {"mean": "0", "error": "1", "relative_error": "inf",
      "propagated_error": math.sqrt(200) / 200,
      "propagated_relative_error": "inf", "weighted_average": "0",
      "weighted_error": 1 / math.sqrt(200),
      "weighted_relative_error": "inf"}),
    ("an all-zero entry", ["0 +-(REL) 0", "0 +-(REL) 0"],
     {"error": "0", "relative_error": "nan", "propagated_error": "0",
      "propagated_relative_error": "nan", "weighted_average": "nan",
      "weighted_error": "nan", "weighted_relative_error": "nan"}),
    ("a zero at NaN, as written for sums of 0",
     ["0 +-(REL) nan", "1 +-(REL) 0.1"],
     {"relative_error": "1", "propagated_error": 10 / 200,
      "propagated_relative_error": 0.1}),
    ("a zero at inf", ["0 +-(REL) inf", "2 +-(REL) 0.1"],
     {"relative_error": "1", "propagated_error": 20 / 200,
      "propagated_relative_error": 0.1}),
    ("negative values", ["-2 +-(REL) 0.1", "-3 +-(REL) 0.1"],
     {"mean": "-2.5", "relative_error": "0.2",
      "propagated_relative_error": math.sqrt(1300) / 500,
      "weighted_average": -30 / 13,
      "weighted_relative_error": 13 / (30 * math.sqrt(325 / 9))}),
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
                return (float(index[:i]) + 0.0, float(index[i + 1:]) + 0.0)
            except ValueError:
                return index
    return index


def propagated_error(runs, total_events):
    """The error of the mean per event propagated from the runs that have
    the entry: the root of the sum of (events x absolute error)^2, over the
    events of all the scorer's runs."""
    return math.sqrt(sum((events * error) ** 2
                         for _, error, events in runs)) / total_events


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
                table = json.load(f)
        self.assertEqual(list(table), ["tool", "version", "inputs",
                                       "skipped", "entries"])
        self.assertEqual(table["tool"], "scoremerge")
        self.inputs = table["inputs"]
        self.skipped = table["skipped"]
        return done.stdout, rows, table["entries"]

    def check_against_report(self, report, rows):
        """Every entry the report prints, in its order, with its five
        statistics as the report prints them, and each absolute error its
        relative error times its value."""
        statistics, events = report_statistics(report)
        self.assertEqual([(r["detector"], r["scorer"], r["index"])
                          for r in rows], list(statistics))
        for row in rows:
            key = (row["detector"], row["scorer"], row["index"])
            for value, error, relative in (
                    ("mean", "error", "relative_error"),
                    ("mean", "propagated_error", "propagated_relative_error"),
                    ("weighted_average", "weighted_error",
                     "weighted_relative_error")):
                v, e, r = (float(row[c]) for c in (value, error, relative))
                if all(map(math.isfinite, (v, e, r))) and v != 0:
                    with self.subTest(entry=key, column=error):
                        self.assertTrue(math.isclose(e / abs(v), r,
                                                     rel_tol=1e-12), (e, v, r))
            weighted_word = statistics[key][3]
            if math.isnan(float(row["weighted_average"])) and \
                    not math.isnan(float(weighted_word)):
                # No run entered the weighted sums: the report's claim of
                # an exact zero is not repeated. (A NaN error that entered
                # them makes both NaN.)
                self.assertEqual(weighted_word, "0")
                self.assertEqual(statistics[key][4], "0")
                continue
            for column, word in zip(STATISTICS, statistics[key]):
                with self.subTest(entry=key, column=column):
                    value = float(row[column])
                    shown = float(word)
                    if column in RELATIVE:
                        of, error = (float(row[c]) for c in RELATIVE[column])
                        if of == 0:
                            # The report writes 0; the table |error / 0|.
                            self.assertEqual(word, "0")
                            self.assertEqual(
                                row[column],
                                "inf" if error != 0 and not math.isnan(error)
                                else "nan")
                            continue
                        # The report's sign is the value's; the table's
                        # relative error has none.
                        shown = abs(shown)
                        word = word.lstrip("-")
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
                    if row[column] == "":
                        self.assertIn(column, BINS)
                        self.assertIsNone(record[column])
                        self.assertNotIn(column, nonfinite)
                        continue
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
        # Where the numbers came from: the runs in merge order with their
        # events, and no file skipped.
        self.assertEqual([(i["file"], i["events"]) for i in self.inputs],
                         [(r, e) for r, e in zip(runs, (1000, 3000, 2000))])
        for i in self.inputs:
            self.assertRegex(i["content_hash"], "^[0-9a-f]{32}$")
        self.assertEqual(len({i["content_hash"] for i in self.inputs}), 3)
        self.assertEqual(self.skipped, [])
        # Each entry's runs and its propagated error, from the runs' own
        # lines, for every entry (those that some runs lack too).
        entries = runs_of_every_entry(runs)
        for row in rows:
            key = (row["scorer"], index_key(row["index"]))
            with self.subTest(entry=key):
                self.assertEqual(int(row["runs_with_entry"]),
                                 len(entries[key]))
                expected = propagated_error(entries[key], events)
                self.assertAlmostEqual(
                    float(row["propagated_error"]) / expected, 1, delta=1e-13)
                bounds = index_key(row["index"])
                if isinstance(bounds, tuple):
                    self.assertEqual((float(row["low"]), float(row["high"])),
                                     bounds)
                    self.assertEqual(row["number"], "")
                elif row["index"] != "SUM ALL":
                    self.assertEqual(float(row["number"]),
                                     float(row["index"]))
                    self.assertEqual(row["low"] + row["high"], "")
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
        # A single run of 0: no spread, so the error is NaN, and so its
        # relative error is (where the report writes 0).
        self.assertEqual(odd["1"]["error"], "nan")
        self.assertEqual(odd["1"]["relative_error"], "nan")
        self.assertEqual(odd["SUM ALL"]["runs"], "1")
        # The SUM ALL line's error is 0: no run entered the weighted sums.
        self.assertEqual(odd["SUM ALL"]["weighted_average"], "nan")
        record = [r for r in records if r["scorer"] == "odd"][-1]
        self.assertIsNone(record["weighted_average"])

    def test_figures_that_mean_what_they_say(self):
        """The relative columns are |error / value| (infinite for an error
        over a value of 0, NaN for 0 / 0), the weighted error is that of the
        weights whatever the weighted average, and a run's entry of 0 adds 0
        to the propagated error whatever its relative error; merged from
        the runs or from a merge state of each, the same table."""
        for name, lines, expected in FIGURE_CASES:
            with self.subTest(case=name), \
                    tempfile.TemporaryDirectory() as work:
                runs, states = [], []
                for i, line in enumerate(lines):
                    runs.append(os.path.join(work, "run%d.txt" % i))
                    with open(runs[-1], "w", encoding="utf-8") as f:
                        f.write(figure_run(line, i))
                    states.append(os.path.join(work, "run%d.state" % i))
                    subprocess.run([BINARY, "-q", "--state-out", states[-1],
                                    runs[-1]], check=True)
                report, rows, records = self.merge(runs)
                self.check_against_report(report, rows)
                self.check_json_matches_csv(rows, records)
                for column, value in expected.items():
                    shown = rows[0][column]
                    if isinstance(value, str):
                        self.assertEqual(shown, value, column)
                    else:
                        self.assertAlmostEqual(float(shown) / value, 1,
                                               delta=1e-15, msg=column)
                for row in rows:
                    for column in ("relative_error",
                                   "propagated_relative_error",
                                   "weighted_relative_error"):
                        self.assertFalse(row[column].startswith("-"), column)
                combined, again, _ = self.merge(states)
                self.assertEqual(combined, report)
                self.assertEqual(again, rows)

    def test_one_long_run_and_nine_short_ones(self):
        """One run of 10^6 events at 1.0 +- 0.1% and nine of 10 events at
        +- 30% (about 0.7 and 1.3 by turns, each run its own values, as
        runs with their own seeds have): the report's error of the mean stays
        as it is, about 10%; the propagated one is about 0.1%."""
        with tempfile.TemporaryDirectory() as work:
            runs = []
            for i in range(10):
                events, value, error = ((1000000, 1.0, 0.001) if i == 0
                                        else (10, (0.7 if i % 2 else 1.3) + i / 1000, 0.3))
                runs.append(os.path.join(work, "run%d.txt" % i))
                with open(runs[-1], "w", encoding="utf-8") as f:
                    f.write("  Number of events processed : %d\n"
                            " MultiFunctionalDet: det\n"
                            " PrimitiveScorer: dose\n"
                            " Number of entries= 1\n"
                            " index: 0 = %r +-(REL) %r\n"
                            " SUM ALL = %r +- %r\n"
                            % (events, value, error, value, value * error))
            report, rows, records = self.merge(runs)
            self.check_against_report(report, rows)
            self.check_json_matches_csv(rows, records)
        entry = rows[0]
        self.assertGreater(float(entry["relative_error"]), 0.05)
        self.assertAlmostEqual(float(entry["propagated_relative_error"]),
                               0.001, delta=0.00001)
        self.assertEqual(entry["runs_with_entry"], "10")

    def test_threads_change_nothing(self):
        runs = [os.path.join(EXAMPLES, "run%d.txt" % i) for i in (1, 2, 3)]
        tables = []
        with tempfile.TemporaryDirectory() as work:
            for jobs in ("1", "2", "8"):
                paths = [os.path.join(work, "t%s.%s" % (jobs, kind))
                         for kind in ("csv", "json")]
                subprocess.run([BINARY, "-q", "-j", jobs, "-o", os.devnull,
                                "--csv", paths[0], "--json", paths[1]] + runs,
                               check=True)
                texts = []
                for path in paths:
                    with open(path, encoding="utf-8") as f:
                        texts.append(f.read())
                tables.append(texts)
        self.assertEqual(tables[1], tables[0])
        self.assertEqual(tables[2], tables[0])

    def test_skipped_files_are_named_with_the_reason(self):
        with tempfile.TemporaryDirectory() as work:
            good = os.path.join(EXAMPLES, "run1.txt")
            bad = os.path.join(work, "bad.txt")
            with open(bad, "w", encoding="utf-8") as f:
                f.write("  Number of events processed : 0\n")
            json_path = os.path.join(work, "t.json")
            done = subprocess.run([BINARY, "-q", "-k", "--json", json_path,
                                   good, bad, good + ".missing"],
                                  capture_output=True, text=True, check=False)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(json_path, encoding="utf-8") as f:
                table = json.load(f)
        self.assertEqual([i["file"] for i in table["inputs"]], [good])
        self.assertEqual([(s["file"], s["line"]) for s in table["skipped"]],
                         [(bad, 1), (good + ".missing", None)])
        for skipped in table["skipped"]:
            self.assertIn(skipped["reason"], done.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
