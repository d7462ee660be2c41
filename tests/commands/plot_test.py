#!/usr/bin/env python3
"""scoremerge-plot, headless: what it draws for small known tables (the
data of the artists, found by their gid), how it chooses scorers, scales,
labels and files, and how it refuses what it cannot do, in one line.

Usage: plot_test.py SCOREMERGE SCOREMERGE_PLOT EXAMPLES_DIR
"""
import contextlib
import importlib.machinery
import importlib.util
import io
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
          number=None, detector="det"):
    """A table entry with what the plot reads; the spread errors are twice
    the propagated ones, so that the two can be told apart."""
    return {"detector": detector, "scorer": scorer, "index": index,
            "low": low, "high": high, "number": number, "mean": mean,
            "error": 2 * error, "relative_error": 2 * relative,
            "propagated_error": error,
            "propagated_relative_error": relative}


def table(*entries):
    return {"tool": "scoremerge", "version": "test", "inputs": [],
            "skipped": [], "entries": list(entries)}


# Four scorers, one of each way of drawing, listed out of order (as bins
# that the first run lacks are), with SUM ALL entries that are not drawn:
# range bins with a gap between 2 and 3, numbers with a gap (points),
# numbers without one (a histogram of unit bins) and names (points).
KNOWN = table(
    entry("ranges", "1-2", 4.0, 0.4, 0.1, low=1, high=2),
    entry("ranges", "0-1", 2.0, 0.1, 0.05, low=0, high=1),
    entry("ranges", "SUM ALL", 6.0, 0.5, 0.08),
    entry("ranges", "3-5", 1.0, 0.3, 0.3, low=3, high=5),
    entry("numbers", "10", 7.0, 0.7, 0.1, number=10),
    entry("numbers", "2", 3.0, 0.03, 0.01, number=2),
    entry("numbers", "SUM ALL", 10.0, 1.0, 0.1),
    entry("cells", "1", 5.0, 0.5, 0.1, number=1),
    entry("cells", "0", 4.0, 0.2, 0.05, number=0),
    entry("cells", "2", 2.0, 0.4, 0.2, number=2),
    entry("names", "left", 5.0, 0.5, 0.1),
    entry("names", "right", 6.0, 0.6, 0.1),
    entry("names", "SUM ALL", 11.0, 1.1, 0.1))
NAN = float("nan")


def same(values):
    """Values to compare, NaN (or a masked value) as a string, since NaN is
    unequal to itself."""
    import numpy
    values = numpy.ma.filled(numpy.ma.asarray(values, dtype=float), NAN)
    return ["nan" if math.isnan(v) else round(float(v), 9) for v in values]


def axes_named(figure, label):
    found = [a for a in figure.get_axes() if a.get_label() == label]
    assert len(found) == 1, (label, [a.get_label()
                                     for a in figure.get_axes()])
    return found[0]


def drawn(axes, gid):
    return [a for a in axes.get_children() if a.get_gid() == gid]


class PlotTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.plot = load_plot_module()
        cls.work = tempfile.TemporaryDirectory()
        cls.table = os.path.join(cls.work.name, "examples.json")
        cls.csv = os.path.join(cls.work.name, "examples.csv")
        runs = [os.path.join(EXAMPLES, "run%d.txt" % i) for i in (1, 2, 3)]
        subprocess.run([BINARY, "-q", "-o", os.devnull, "--json", cls.table,
                        "--csv", cls.csv] + runs, check=True)
        cls.known = cls.write_table("known.json", KNOWN)
        cls.count = 0

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    @classmethod
    def write_table(cls, name, content):
        path = os.path.join(cls.work.name, name)
        with open(path, "w", encoding="utf-8") as f:
            json.dump(content, f)
        return path

    def output(self, extension=".png"):
        PlotTest.count += 1
        return os.path.join(self.work.name, "out%d%s" % (self.count,
                                                          extension))

    def draw(self, entries, *arguments, output=None):
        """The figures drawn for the entries with these options."""
        output = output or self.output()
        options = self.plot.parse_arguments(["TABLE", output]
                                            + list(arguments))
        return self.plot.plot(entries, output, options)

    def run_plot(self, *arguments, env=None):
        """The command run as a user runs it."""
        return subprocess.run([sys.executable, PLOT] + list(arguments),
                              capture_output=True, text=True, check=False,
                              env=env)

    def run_main(self, *arguments):
        """The command's main() in this process (without starting Python
        and matplotlib again), with what it writes and its status."""
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            try:
                status = self.plot.main(list(arguments))
            except SystemExit as e:
                status = e.code
        return subprocess.CompletedProcess(arguments, status, out.getvalue(),
                                           err.getvalue())

    def assert_one_line(self, done, status, message):
        self.assertEqual(done.returncode, status, done.stderr)
        self.assertEqual(done.stdout, "")
        self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
        self.assertTrue(done.stderr.startswith("scoremerge-plot: "),
                        done.stderr)
        self.assertIn(message, done.stderr)

    def test_ranges_and_gapless_numbers_are_step_histograms_with_a_band(self):
        [figure] = self.draw(KNOWN["entries"], "--threshold", "0.07")
        cases = {
            # edges, mean, error, relative error, per interval.
            "ranges": ([0, 1, 2, 3, 5], [2.0, 4.0, NAN, 1.0],
                       [0.1, 0.4, NAN, 0.3], [0.05, 0.1, NAN, 0.3]),
            "cells": ([-0.5, 0.5, 1.5, 2.5], [4.0, 5.0, 2.0],
                      [0.2, 0.5, 0.4], [0.05, 0.1, 0.2]),
        }
        for scorer, (edges, mean, error, relative) in cases.items():
            with self.subTest(scorer=scorer):
                top = axes_named(figure, "mean det/%s" % scorer)
                bottom = axes_named(figure, "error det/%s" % scorer)
                [line] = drawn(top, "mean")
                values, line_edges, baseline = line.get_data()
                self.assertEqual(same(line_edges), same(edges))
                self.assertEqual(same(values), same(mean))
                self.assertIsNone(baseline)
                [band] = drawn(top, "band")
                high, _, low = band.get_data()
                self.assertEqual(same(high), same(
                    [m + e for m, e in zip(mean, error)]))
                self.assertEqual(same(low), same(
                    [m - e for m, e in zip(mean, error)]))
                [chosen] = drawn(bottom, "relative")
                [other] = drawn(bottom, "other")
                self.assertEqual(same(chosen.get_data()[0]), same(relative))
                self.assertEqual(same(other.get_data()[0]),
                                 same([2 * r for r in relative]))
                [threshold] = drawn(bottom, "threshold")
                self.assertEqual(list(threshold.get_ydata()), [0.07, 0.07])
                self.assertEqual(top.get_xlim(), (edges[0], edges[-1]))

    def test_numbers_with_gaps_and_names_are_points_without_lines(self):
        [figure] = self.draw(KNOWN["entries"])
        cases = {
            "numbers": ([2, 10], [3.0, 7.0], [0.03, 0.7], [0.01, 0.1]),
            "names": ([0, 1], [5.0, 6.0], [0.5, 0.6], [0.1, 0.1]),
        }
        for scorer, (x, mean, error, relative) in cases.items():
            with self.subTest(scorer=scorer):
                top = axes_named(figure, "mean det/%s" % scorer)
                bottom = axes_named(figure, "error det/%s" % scorer)
                [points] = drawn(top, "mean")
                self.assertEqual(list(points.get_xdata()), x)
                self.assertEqual(list(points.get_ydata()), mean)
                self.assertEqual(points.get_linestyle(), "None")
                # Each point's error bar runs from mean - error to mean +
                # error.
                [bars] = drawn(top, "bars")
                spans = sorted((s[0][0], round(s[0][1], 9), round(s[1][1], 9))
                               for s in bars.get_segments())
                self.assertEqual(spans, [(xi, round(m - e, 9),
                                          round(m + e, 9))
                                         for xi, m, e in zip(x, mean, error)])
                [chosen] = drawn(bottom, "relative")
                self.assertEqual(list(chosen.get_ydata()), relative)
                self.assertEqual(chosen.get_linestyle(), "None")
                [other] = drawn(bottom, "other")
                self.assertEqual(list(other.get_ydata()),
                                 [2 * r for r in relative])
        names = axes_named(figure, "error det/names")
        self.assertEqual([t.get_text() for t in names.get_xticklabels()],
                         ["left", "right"])
        self.assertEqual(axes_named(figure, "error det/numbers").get_xlabel(),
                         "index")

    def test_error_panel_follows_the_chosen_error(self):
        # Errors of 1% and 2%: the threshold and the other error are in
        # the panel when they at most double its range, above it otherwise.
        entries = [entry("s", str(i), 1.0, r, r, number=i)
                   for i, r in enumerate((0.01, 0.02, 0.015))]
        cases = [
            # threshold, --error, top of the panel, note above it
            (0.05, "propagated", 0.04 * 1.15, "threshold 5%: above"),
            (0.03, "propagated", 0.04 * 1.15, ""),
            (0.005, "propagated", 0.04 * 1.15, ""),
            (0.5, "spread", 0.04 * 1.15, "threshold 50%: above"),
        ]
        for threshold, error, top, note in cases:
            with self.subTest(threshold=threshold, error=error):
                [figure] = self.draw(entries, "-t", str(threshold),
                                     "-e", error)
                bottom = axes_named(figure, "error det/s")
                low, high = bottom.get_ylim()
                self.assertEqual(low, 0)
                self.assertAlmostEqual(high, top)
                self.assertEqual(bottom.get_title(loc="right"), note)

    def test_log_scale_by_option_and_past_three_decades(self):
        narrow = [entry("s", str(i), v, v / 10, 0.1, number=i)
                  for i, v in enumerate((1.0, 5.0, 999.0))]
        wide = [entry("s", str(i), v, v / 10, 0.1, number=i)
                for i, v in enumerate((1.0, 0.0, 1001.0))]
        cases = [(narrow, (), "linear"), (wide, (), "log"),
                 (narrow, ("--log",), "log"), (wide, ("--linear",), "linear")]
        for entries, options, scale in cases:
            with self.subTest(values=[e["mean"] for e in entries],
                              options=options):
                [figure] = self.draw(entries, *options)
                top = axes_named(figure, "mean det/s")
                self.assertEqual(top.get_yscale(), scale)
                if scale == "log":
                    low, high = top.get_ylim()
                    self.assertLessEqual(low, 1.0)
                    self.assertGreaterEqual(high, 1001.0 * 1.1)
                    self.assertGreater(low, 0)
        # Relative errors across more than three decades: a log panel.
        spread = [entry("s", str(i), 1.0, r, r, number=i)
                  for i, r in enumerate((0.0005, 0.01, 0.9))]
        [figure] = self.draw(spread)
        self.assertEqual(axes_named(figure, "error det/s").get_yscale(),
                         "log")
        spectrum = [entry("s", "%g-%g" % (lo, hi), 1.0, 0.1, 0.1, low=lo,
                          high=hi) for lo, hi in ((1, 10), (10, 1000))]
        [figure] = self.draw(spectrum, "--log-x")
        self.assertEqual(axes_named(figure, "error det/s").get_xscale(),
                         "log")
        done = self.run_main(self.known, self.output(), "--log-x")
        self.assert_one_line(done, 1, "--log-x: the bins of det/ranges are "
                             "not all above 0")

    def test_labels_name_the_quantity_and_the_units_given(self):
        entries = [entry("dose", "0", 1.0, 0.1, 0.1, number=0),
                   entry("flux", "0-1", 1.0, 0.1, 0.1, low=0, high=1,
                         detector="box")]
        cases = [
            ((), "dose per event", "index", "flux per event", "bin"),
            (("--unit", "Gy"), "dose per event [Gy]", "index",
             "flux per event [Gy]", "bin"),
            (("-u", "Gy", "-u", "box/*=cm-2", "-x", "flux=energy [MeV]",
              "-q", "dose=absorbed dose"),
             "absorbed dose per event [Gy]", "index",
             "flux per event [cm-2]", "energy [MeV]"),
        ]
        for options, dose, dose_bins, flux, flux_bins in cases:
            with self.subTest(options=options):
                [figure] = self.draw(entries, *options)
                self.assertEqual(axes_named(figure, "mean det/dose")
                                 .get_ylabel(), dose)
                self.assertEqual(axes_named(figure, "error det/dose")
                                 .get_xlabel(), dose_bins)
                self.assertEqual(axes_named(figure, "mean box/flux")
                                 .get_ylabel(), flux)
                self.assertEqual(axes_named(figure, "error box/flux")
                                 .get_xlabel(), flux_bins)

    def test_scorers_chosen_by_name_or_pattern(self):
        cases = [
            ((), ["ranges", "numbers", "cells", "names"]),
            (("--scorer", "names"), ["names"]),
            (("-S", "det/n*"), ["numbers", "names"]),
            (("-S", "cells", "-S", "ranges"), ["ranges", "cells"]),
        ]
        for options, scorers in cases:
            with self.subTest(options=options):
                [figure] = self.draw(KNOWN["entries"], *options)
                drawn_scorers = [a.get_label()[len("mean det/"):]
                                 for a in figure.get_axes()
                                 if a.get_label().startswith("mean ")]
                self.assertEqual(drawn_scorers, scorers)
        output = self.output()
        done = self.run_main(self.known, output, "--scorer", "dose")
        self.assert_one_line(done, 1, "--scorer dose: no such scorer; the "
                             "table has det/ranges, det/numbers, det/cells, "
                             "det/names")
        self.assertFalse(os.path.exists(output))

    def test_each_scorer_its_own_file_or_page(self):
        output = self.output()
        done = self.run_main(self.known, output, "--each", "-S", "det/[rn]*",
                             "--size", "400x300")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        stem = output[:-len(".png")]
        for scorer in ("ranges", "numbers", "names"):
            self.assertEqual(png_size("%s-det-%s.png" % (stem, scorer)),
                             (400, 300))
        self.assertFalse(os.path.exists(output))
        self.assertFalse(os.path.exists(stem + "-det-cells.png"))
        pdf = self.output(".pdf")
        figures = self.draw(KNOWN["entries"], "--each", output=pdf)
        self.assertEqual(len(figures), 4)
        with open(pdf, "rb") as f:
            self.assertEqual(len(re.findall(rb"/Type /Page\b", f.read())), 4)
        for figure, scorer in zip(figures,
                                  ("ranges", "numbers", "cells", "names")):
            axes_named(figure, "mean det/%s" % scorer)

    def test_grid_cells_as_heat_maps(self):
        # Six cells of a 2x3 grid, one of them (4) missing.
        entries = [entry("mesh", str(n), float(n + 1), 0.1, n / 10,
                         number=n) for n in (5, 0, 1, 2, 3)]
        [figure] = self.draw(entries, "--grid", "mesh=2x3")
        mean = axes_named(figure, "mean map det/mesh").get_images()[0]
        error = axes_named(figure, "relative map det/mesh").get_images()[0]
        self.assertEqual([same(row) for row in mean.get_array()],
                         [same([1, 2, 3]), same([4, NAN, 6])])
        self.assertEqual([same(row) for row in error.get_array()],
                         [same([0, 0.1, 0.2]), same([0.3, NAN, 0.5])])
        self.assertEqual(mean.origin, "lower")
        source = self.write_table("mesh.json", table(*entries))
        names = self.write_table("names.json", table(
            entry("mesh", "a", 1.0, 0.1, 0.1)))
        cases = [
            (source, "2x2", "--grid: cell 5 of det/mesh lies outside 2x2"),
            (source, "2", "expected ROWSxCOLUMNS"),
            (names, "1x1", "--grid: det/mesh has an index that is not a "
             "cell number: 'a'"),
        ]
        for path, shape, message in cases:
            with self.subTest(shape=shape):
                done = self.run_main(path, self.output(), "--grid", shape)
                self.assert_one_line(done, 1, message)

    def test_many_points_and_names_stay_apart(self):
        many = [entry("s", "cell%d" % i, 1.0 + i % 7, 0.1, 0.1)
                for i in range(self.plot.MANY_POINTS + 1)]
        [figure] = self.draw(many)
        top = axes_named(figure, "mean det/s")
        [points] = drawn(top, "mean")
        self.assertEqual(len(points.get_xdata()), len(many))
        self.assertEqual(drawn(top, "bars"), [])
        figure.canvas.draw()
        labels = [t.get_text() for t in
                  axes_named(figure, "error det/s").get_xticklabels()
                  if t.get_text()]
        self.assertTrue(1 < len(labels) <= 13, labels)
        self.assertTrue(all(re.fullmatch(r"cell\d+", t) for t in labels))

    def test_twelve_scorers_in_a_grid_with_the_legend_above(self):
        entries = [entry("s%02d" % s, "%d-%d" % (i, i + 1), 1.0 + i, 0.1,
                         0.02, low=i, high=i + 1)
                   for s in range(12) for i in range(20)]
        path = self.write_table("twelve.json", table(*entries))
        output = self.output()
        said = io.StringIO()
        with contextlib.redirect_stderr(said):
            [figure] = self.draw(entries, output=output)
        self.assertEqual(said.getvalue(), "")
        self.assertEqual(png_size(output), (4 * 600, 3 * 500))
        renderer = figure.canvas.get_renderer()
        legend = axes_named(figure, "legend").get_legend()
        box = legend.get_window_extent(renderer)
        for axes in figure.get_axes():
            if axes.get_label() != "legend":
                self.assertFalse(box.overlaps(axes.get_window_extent(
                    renderer)), axes.get_label())
        # Too small for them all: said in one line, and drawn all the same.
        small = self.output()
        done = self.run_main(path, small, "--size", "300x200")
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
        self.assertIn("too small for 12 scorers", done.stderr)
        self.assertEqual(png_size(small), (300, 200))

    def test_csv_and_json_tables_draw_the_same(self):
        from_json = self.plot.load_table(self.table)
        from_csv = self.plot.load_table(self.csv)
        self.assertEqual(len(from_json), 8)
        columns = self.plot.COLUMNS
        self.assertEqual([[e[c] for c in columns] for e in from_csv],
                         [[e[c] for c in columns] for e in from_json])

    def test_values_that_are_not_finite_are_read_back(self):
        record = entry("s", "1", None, 0.1, 0.1, number=1)
        record["nonfinite"] = {"mean": "inf"}
        self.assertEqual(self.plot.number(record, "mean"), math.inf)
        self.assertIsNone(self.plot.number({"mean": None}, "mean"))
        csv = os.path.join(self.work.name, "nonfinite.csv")
        with open(self.csv, encoding="utf-8") as f:
            header = f.readline()
        with open(csv, "w", encoding="utf-8") as f:
            f.write(header)
            fields = ["d", "s", "0", "", "", "0", "nan", "inf", "-inf"]
            f.write(",".join(fields + ["1"] * (header.count(",") + 1
                                               - len(fields))) + "\n")
        [read] = self.plot.load_table(csv)
        self.assertTrue(math.isnan(read["mean"]))
        self.assertEqual((read["error"], read["relative_error"]),
                         (math.inf, -math.inf))
        self.assertIsNone(read["low"])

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
        leftovers = [n for n in os.listdir(self.work.name)
                     if n.startswith(".scoremerge-plot-")]
        self.assertEqual(leftovers, [])

    def test_an_existing_image_is_replaced_only_with_force(self):
        output = self.output()
        with open(output, "wb") as f:
            f.write(b"mine")
        done = self.run_plot(self.table, output)
        self.assert_one_line(done, 1, "%s: exists; use -f to replace it"
                             % output)
        with open(output, "rb") as f:
            self.assertEqual(f.read(), b"mine")
        done = self.run_plot(self.table, output, "-f")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(len(png_size(output)), 2)
        # With --each, one existing file refuses them all.
        stem = output[:-len(".png")]
        with open(stem + "-det-names.png", "wb") as f:
            f.write(b"mine")
        done = self.run_main(self.known, output, "--each")
        self.assert_one_line(done, 1, "det-names.png: exists")
        self.assertFalse(os.path.exists(stem + "-det-ranges.png"))

    def test_without_matplotlib_one_line_names_the_package(self):
        # A matplotlib that cannot be imported, first on the path.
        fake = os.path.join(self.work.name, "fake")
        os.makedirs(os.path.join(fake, "matplotlib"), exist_ok=True)
        with open(os.path.join(fake, "matplotlib", "__init__.py"), "w",
                  encoding="utf-8") as f:
            f.write("raise ImportError('No module named matplotlib')\n")
        output = self.output()
        done = self.run_plot(self.table, output,
                             env=dict(os.environ, PYTHONPATH=fake))
        self.assert_one_line(done, 1, "python3-matplotlib")
        self.assertFalse(os.path.exists(output))

    def test_bad_input_is_one_line_and_status_2(self):
        not_table = self.write_table("list.json", [1, 2])
        garbage = os.path.join(self.work.name, "garbage.json")
        with open(garbage, "w", encoding="utf-8") as f:
            f.write("{not json")
        empty = self.write_table("empty.json", {"entries": []})
        partial = self.write_table("partial.json",
                                   {"entries": [{"detector": "d"}]})
        bad_csv = os.path.join(self.work.name, "bad.csv")
        with open(self.csv, encoding="utf-8") as f:
            header = f.readline()
        with open(bad_csv, "w", encoding="utf-8") as f:
            f.write(header + "d,s,0,,,0,x\n")
        png = os.path.join(self.work.name, "never.png")
        cases = [
            ([os.path.join(self.work.name, "missing.json"), png],
             "missing.json: No such file or directory"),
            ([not_table, png], "not a scoremerge JSON table"),
            ([garbage, png], "garbage.json: not a JSON table"),
            ([empty, png], "the table has no entries to plot"),
            ([partial, png], "partial.json: entry 1: not a scoremerge entry"),
            ([bad_csv, png], "bad.csv:2: 7 fields where the header has"),
            ([EXAMPLES + "/run1.txt", png],
             "run1.txt: not a scoremerge JSON or CSV table"),
        ]
        for arguments, message in cases:
            with self.subTest(message=message):
                done = self.run_main(*arguments)
                self.assert_one_line(done, 2, message)
                self.assertFalse(os.path.exists(png))

    def test_bad_options_are_one_line_and_status_1(self):
        cases = [
            (["--threshold", "0"], "must be above 0: 0"),
            (["--threshold", "x"], "not a number: x"),
            (["--size", "100"], "expected WIDTHxHEIGHT"),
            (["--size", "0x10"], "the size must be positive"),
            (["--error", "other"], "invalid choice: 'other'"),
            (["--log", "--linear"], "not allowed with argument --log"),
            (["--output"], "unrecognized arguments: --output"),
        ]
        for option, message in cases:
            with self.subTest(option=option):
                done = self.run_main(self.table, self.output(), *option)
                self.assert_one_line(done, 1, message)
        done = self.run_main(self.table, os.path.join(self.work.name,
                                                      "x.gif"))
        self.assert_one_line(done, 1,
                             "x.gif: the name must end in .png, .svg or .pdf")
        done = self.run_main(self.table, os.path.join(self.work.name, "none",
                                                      "x.png"))
        self.assert_one_line(done, 1, "No such file or directory")

    def test_convergence_page_of_an_entry(self):
        # An error falling exactly as 1/sqrt(n): the line through the
        # second half goes through every point.
        events = [1000.0, 2000.0, 4000.0, 8000.0]
        relative = [0.1 / math.sqrt(n / 1000) for n in events]
        mean = [2.0, 1.5, 1.75, 1.625]
        checked = dict(entry("dose", "0", 1.625, 0.05, 0.0354),
                       convergence={
                           "converged": False,
                           "failing_checks": "falling;vov",
                           "history": {"events": events, "mean": mean,
                                       "relative_error": relative}})
        other = dict(entry("dose", "1", 1.0, 0.1, 0.1), convergence=None)
        entries = [checked, other]
        [figure] = self.draw(entries, "--convergence", "dose:0")
        self.assertIn("fails: falling, vov", figure._suptitle.get_text())
        top = axes_named(figure, "relative error det/dose:0")
        [line] = drawn(top, "relative")
        self.assertEqual(same(line.get_xdata()), same(events))
        self.assertEqual(same(line.get_ydata()), same(relative))
        [sqrt] = drawn(top, "sqrt")
        self.assertEqual(list(sqrt.get_xdata()), [1000.0, 8000.0])
        for got, want in zip(sqrt.get_ydata(), [relative[0], relative[-1]]):
            self.assertAlmostEqual(got, want, 12)
        bottom = axes_named(figure, "running mean det/dose:0")
        [running] = drawn(bottom, "mean")
        self.assertEqual(same(running.get_ydata()), same(mean))
        [band] = drawn(bottom, "band")
        path = band.get_paths()[0].vertices
        self.assertAlmostEqual(min(path[:, 1]), min(
            m - m * r for m, r in zip(mean, relative)), 12)
        checked_table = self.write_table("checked.json", table(*entries))
        for arguments, message in [
            ([self.table, "--convergence", "dose:0"],
             "--convergence needs the JSON table of scoremerge "
             "--check-convergence"),
            ([checked_table, "--convergence", "dose:7"],
             "--convergence dose:7: no such entry"),
            ([checked_table, "--convergence", "dose:1"],
             "det/dose:1 was not checked"),
            ([checked_table, "--convergence", "0", "--convergence",
              "det/dose:0"], ""),
        ]:
            with self.subTest(arguments=arguments):
                done = self.run_main(arguments[0], self.output(),
                                     *arguments[1:])
                if message:
                    self.assert_one_line(done, 1, message)
                else:
                    self.assertEqual(done.returncode, 0, done.stderr)
        two = self.write_table("two.json", table(
            checked, dict(checked, index="2", number=2)))
        done = self.run_main(two, self.output(), "--convergence", "dose:*")
        self.assert_one_line(done, 1, "2 entries chosen; a PNG or SVG holds "
                             "one")
        self.assertEqual(self.run_main(two, self.output(".pdf"),
                                       "--convergence", "dose:*").returncode,
                         0)

    def test_help_lists_every_option(self):
        done = self.run_plot("--help")
        self.assertEqual(done.returncode, 0)
        for option in ("--force", "--scorer", "--each", "--log", "--linear",
                       "--log-x", "--unit", "--quantity", "--x-label",
                       "--grid", "--threshold", "--size", "--dpi", "--error",
                       "--convergence", "Exit status"):
            self.assertIn(option, done.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
