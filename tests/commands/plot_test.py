#!/usr/bin/env python3
"""scoremerge-plot, headless: the image is written in the format and at the
size asked for, and the points of a known table are drawn where they
belong.

Usage: plot_test.py SCOREMERGE SCOREMERGE_PLOT EXAMPLES_DIR
"""
import importlib.machinery
import importlib.util
import json
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

os.environ["MPLBACKEND"] = "Agg"

BINARY = sys.argv[1] if len(sys.argv) > 1 else "scoremerge"
PLOT = sys.argv[2] if len(sys.argv) > 2 else "plot/scoremerge-plot"
EXAMPLES = sys.argv[3] if len(sys.argv) > 3 else "examples"


def load_plot_module():
    loader = importlib.machinery.SourceFileLoader("scoremerge_plot", PLOT)
    spec = importlib.util.spec_from_loader("scoremerge_plot", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    assert head[12:16] == b"IHDR"
    return struct.unpack(">II", head[16:24])


def entry(scorer, index, mean, error, relative, low=None, high=None,
          number=None):
    """A table entry with what the plot reads; the spread errors are twice
    the propagated ones, so that the two can be told apart."""
    return {"detector": "det", "scorer": scorer, "index": index, "low": low,
            "high": high, "number": number, "mean": mean,
            "error": 2 * error, "relative_error": 2 * relative,
            "propagated_error": error,
            "propagated_relative_error": relative}


# Three scorers, one of each kind of bin, listed out of order (as bins that
# the first run lacks are), each with a SUM ALL entry that is not drawn.
KNOWN = {"tool": "scoremerge", "version": "test", "inputs": [],
         "skipped": [], "entries": [
             entry("ranges", "1-2", 4.0, 0.4, 0.1, low=1, high=2),
             entry("ranges", "0-1", 2.0, 0.1, 0.05, low=0, high=1),
             entry("ranges", "SUM ALL", 6.0, 0.5, 0.08),
             entry("ranges", "3-5", 1.0, 0.3, 0.3, low=3, high=5),
             entry("numbers", "10", 7.0, 0.7, 0.1, number=10),
             entry("numbers", "2", 3.0, 0.03, 0.01, number=2),
             entry("numbers", "SUM ALL", 10.0, 1.0, 0.1),
             entry("names", "left", 5.0, 0.5, 0.1),
             entry("names", "right", 6.0, 0.6, 0.1),
             entry("names", "SUM ALL", 11.0, 1.1, 0.1)]}
# Where each scorer's points belong: x, mean, error and relative error,
# in the order drawn (by x).
EXPECTED = {
    "ranges": ([0.5, 1.5, 4.0], [2.0, 4.0, 1.0], [0.1, 0.4, 0.3],
               [0.05, 0.1, 0.3]),
    "numbers": ([2, 10], [3.0, 7.0], [0.03, 0.7], [0.01, 0.1]),
    "names": ([0, 1], [5.0, 6.0], [0.5, 0.6], [0.1, 0.1]),
}


class PlotTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.plot = load_plot_module()
        cls.work = tempfile.TemporaryDirectory()
        cls.table = os.path.join(cls.work.name, "examples.json")
        runs = [os.path.join(EXAMPLES, "run%d.txt" % i) for i in (1, 2, 3)]
        subprocess.run([BINARY, "-q", "-o", os.devnull, "--json", cls.table]
                       + runs, check=True)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def run_plot(self, *arguments):
        return subprocess.run([sys.executable, PLOT] + list(arguments),
                              capture_output=True, text=True, check=False)

    def test_writes_each_format_at_the_size_asked_for(self):
        for name, size, dpi in (("a.png", "1200x800", "100"),
                                ("b.png", "640x480", "80"),
                                ("c.svg", "900x600", "100"),
                                ("d.pdf", "1000x500", "100")):
            with self.subTest(output=name):
                output = os.path.join(self.work.name, name)
                done = self.run_plot(self.table, output, "--size", size,
                                     "--dpi", dpi)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout + done.stderr, "")
                width, height = (int(v) for v in size.split("x"))
                # SVG and PDF are measured in points, 72 to the inch.
                points = (width * 72 / int(dpi), height * 72 / int(dpi))
                with open(output, "rb") as f:
                    data = f.read()
                if name.endswith(".png"):
                    self.assertEqual(png_size(output), (width, height))
                elif name.endswith(".svg"):
                    svg = data.decode("utf-8")
                    found = re.search(
                        r'<svg[^>]*width="([\d.]+)pt"[^>]*height="([\d.]+)pt"',
                        svg)
                    self.assertIsNotNone(found)
                    self.assertEqual(tuple(map(float, found.groups())), points)
                else:
                    self.assertTrue(data.startswith(b"%PDF-"))
                    box = re.search(rb"/MediaBox \[ *0 0 ([\d.]+) ([\d.]+) *\]",
                                    data)
                    self.assertIsNotNone(box)
                    self.assertEqual(tuple(map(float, box.groups())), points)

    def test_points_of_a_known_table_are_where_they_belong(self):
        output = os.path.join(self.work.name, "known.png")
        figure = self.plot.plot(KNOWN["entries"], output, threshold=0.07)
        self.assertTrue(os.path.getsize(output) > 0)
        axes = figure.get_axes()
        self.assertEqual(len(axes), 2 * len(EXPECTED))
        for column, scorer in enumerate(EXPECTED):
            x, mean, error, relative = EXPECTED[scorer]
            top, bottom = axes[column], axes[len(EXPECTED) + column]
            with self.subTest(scorer=scorer):
                self.assertEqual(top.get_title(), "det / %s" % scorer)
                line = top.get_lines()[0]
                self.assertEqual(list(line.get_xdata()), x)
                self.assertEqual(list(line.get_ydata()), mean)
                # The band: its outline holds mean - error and mean + error
                # at each point.
                band = top.collections[0].get_paths()[0].vertices
                outline = {(round(px, 9), round(py, 9)) for px, py in band}
                for xi, m, e in zip(x, mean, error):
                    self.assertIn((round(xi, 9), round(m - e, 9)), outline)
                    self.assertIn((round(xi, 9), round(m + e, 9)), outline)
                chosen, other, threshold = bottom.get_lines()[:3]
                self.assertEqual(list(chosen.get_xdata()), x)
                self.assertEqual(list(chosen.get_ydata()), relative)
                self.assertEqual(list(other.get_ydata()),
                                 [2 * r for r in relative])
                self.assertEqual(list(threshold.get_ydata()), [0.07, 0.07])
        # A range bin's bar spans its width.
        bars = axes[0].collections[1].get_segments()
        spans = sorted((s[0][0], s[1][0]) for s in bars)
        self.assertEqual(spans, [(0, 1), (1, 2), (3, 5)])
        # Names are the ticks of the entries placed by position.
        ticks = [t.get_text() for t in axes[2 * len(EXPECTED) - 1]
                 .get_xticklabels()]
        self.assertEqual(ticks, ["left", "right"])

    def test_values_that_are_not_finite_are_read_back(self):
        record = entry("s", "1", None, 0.1, 0.1, number=1)
        record["nonfinite"] = {"mean": "inf"}
        self.assertEqual(self.plot.number(record, "mean"), math.inf)
        self.assertTrue(math.isnan(self.plot.number({"mean": None}, "mean")))

    def test_bad_input_is_one_line_and_status_2(self):
        not_table = os.path.join(self.work.name, "list.json")
        with open(not_table, "w", encoding="utf-8") as f:
            json.dump([1, 2], f)
        garbage = os.path.join(self.work.name, "garbage.json")
        with open(garbage, "w", encoding="utf-8") as f:
            f.write("{not json")
        empty = os.path.join(self.work.name, "empty.json")
        with open(empty, "w", encoding="utf-8") as f:
            json.dump({"entries": []}, f)
        png = os.path.join(self.work.name, "never.png")
        cases = [
            ([self.table, os.path.join(self.work.name, "x.gif")],
             "x.gif: the name must end in .png, .svg or .pdf"),
            ([os.path.join(self.work.name, "missing.json"), png],
             "missing.json: No such file or directory"),
            ([not_table, png], "not a scoremerge JSON table"),
            ([garbage, png], "garbage.json: not a JSON table"),
            ([empty, png], "the table has no entries to plot"),
        ]
        for arguments, message in cases:
            with self.subTest(message=message):
                done = self.run_plot(*arguments)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, "")
                self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
                self.assertTrue(done.stderr.startswith("scoremerge-plot: "))
                self.assertIn(message, done.stderr)
                self.assertFalse(os.path.exists(png))

    def test_bad_options_are_refused(self):
        for option in (["--threshold", "0"], ["--threshold", "x"],
                       ["--size", "100"], ["--size", "0x10"],
                       ["--error", "other"]):
            with self.subTest(option=option):
                done = self.run_plot(self.table, "o.png", *option)
                self.assertEqual(done.returncode, 2)
                self.assertIn("scoremerge-plot: error:", done.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
