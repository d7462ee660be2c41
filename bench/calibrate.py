#!/usr/bin/python3
"""Calibration of scoremerge's checks across runs.

Simulates campaigns of runs drawn from one known per-event distribution,
writes each run's score file as a scorer would, merges each campaign with
the built scoremerge and sorts what it says into the checks that said it.
Printed, per kind of campaign: on sound campaigns each check's false-alarm
rate (the share of campaigns it warned or refused) and the share refused;
on faulty campaigns the power of the check meant to find the fault (the
share of campaigns where it named the odd file).

With --convergence, the convergence checks instead (--check-convergence):
campaigns of a light-tailed deposit over many runs, which should pass, and
of a heavy-tailed deposit (Pareto index 1.5) and of too few events, which
should fail; per kind the share of well-populated entries (scored by every
run) that pass, and each check's share of failures.

Usage: bench/calibrate.py [--scoremerge PATH] [--campaigns N] [--seed S]
                          [--only NAME,...] [--strict] [--keep DIR]
                          [--jobs N] [--convergence]
The default scoremerge is /tmp/build-checks/scoremerge (or $SCOREMERGE);
200 campaigns of each kind, 4 at a time.
"""

import argparse
import csv
import gzip
import io
import math
import multiprocessing
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zlib

import numpy as np

# What each check says, by the words of its message.
CHECKS = {
    "copy": re.compile(r"same content as|likely cop|copy of"),
    "pairs": re.compile(r"other detector/scorer pairs|shares? no detector"),
    "binning": re.compile(r"otherwise than"),
    "values": re.compile(r"times the rest"),
}


def fmt(x):
    """A value as a scorer's stream writes it (6 significant digits)."""
    return "%.6g" % x


class Block:
    """One scorer block: its names and its index lines as (index, value,
    relative error) texts, and the SUM ALL value and absolute error."""

    def __init__(self, detector, scorer, lines, total, total_error):
        self.detector = detector
        self.scorer = scorer
        self.lines = lines
        self.total = total
        self.total_error = total_error

    def scaled(self, factor):
        lines = [(i, fmt(float(v) * factor), r) for i, v, r in self.lines]
        return Block(self.detector, self.scorer, lines, self.total * factor,
                     self.total_error * factor)


class Run:
    def __init__(self, events, blocks):
        self.events = events
        self.blocks = blocks

    def text(self):
        out = ["  Number of events processed : %d" % self.events]
        for b in self.blocks:
            out.append(" MultiFunctionalDet: " + b.detector)
            out.append(" PrimitiveScorer: " + b.scorer)
            out.append(" Number of entries= %d" % len(b.lines))
            for i, v, r in b.lines:
                out.append(" index: %s = %s +-(REL) %s" % (i, v, r))
            out.append(" SUM ALL = %s +- %s" % (fmt(b.total),
                                                fmt(b.total_error)))
        return "\n".join(out) + "\n"


def mean_and_rel(n, s, s2):
    """The per-event mean and its relative error from the sums of a run's
    per-event values and of their squares, as a scorer reports them."""
    mean = s / n
    var = np.maximum(n * s2 - s * s, 0) / (n * max(n - 1, 1))
    with np.errstate(divide="ignore", invalid="ignore"):
        rel = np.sqrt(var / n) / np.abs(mean)
    return mean, rel


def entry_lines(indices, mean, rel):
    lines = []
    for i, m, r in zip(indices, mean, rel):
        lines.append((i, fmt(m), fmt(r) if m != 0 else "nan"))
    return lines


# Kinds of scorer: each draws one run of n events and gives its Block.


def counting(rng, n, cells, counts, name="counter", omit_zeros=False):
    """A counting scorer: each event hits each cell with a probability that
    gives the cell `counts` expected counts over `n` events; every cell is
    listed, those without counts as 0 +-(REL) nan, or, with `omit_zeros`,
    not listed."""
    p = min(counts / n, 1.0)
    c = rng.binomial(n, p, size=cells).astype(float)
    mean, rel = mean_and_rel(n, c, c)
    lines = entry_lines([str(k) for k in range(cells)], mean, rel)
    if omit_zeros:
        lines = [line for line in lines if float(line[1]) != 0]
    # Cells hit independently: the SUM ALL's variance is the cells' sum.
    var_tot = np.sum(np.maximum(n * c - c * c, 0) / (n * max(n - 1, 1))) / n
    return Block("det", name, lines, float(mean.sum()), float(np.sqrt(var_tot)))


def depth_dose(rng, n, slabs=400, width=1, name="dose", geometric=False,
               quadrature=False):
    """A depth-dose scorer of `slabs` slabs: each event reaches a depth d
    (a primary's range, normal around slab 120 with a spread of 40, or, one
    event in five, a secondary's, geometric with a mean of 20 slabs) and
    deposits a heavy-tailed amount (log-normal) in each slab 0..d. A run
    lists its full grid of slabs 0..max d, so runs of more events reach
    further. `width` slabs of the usual grid make one of this run's (other
    binning when not 1). With `geometric`, every event's depth is geometric
    with a mean of 60 slabs, so the deepest slab reached varies widely.
    With `quadrature`, the SUM ALL error is written as its slabs' errors
    added in quadrature, as a writer that knows only its bins would: an
    event deposits in every slab it reaches, so that understates the error
    of the sum several times over."""
    primary = rng.random(n) < (0.0 if geometric else 0.8)
    d = np.where(primary, np.rint(rng.normal(120.0, 40.0, size=n)),
                 rng.geometric(1.0 / (60.0 if geometric else 20.0),
                              size=n) - 1)
    d = np.clip(d, 0, slabs - 1).astype(int)
    a = rng.lognormal(0.0, 0.75, size=n)
    d = d // width
    top = int(d.max()) + 1
    s = np.zeros(top)
    s2 = np.zeros(top)
    # Events reaching at least slab j: reverse cumulative sums over depth.
    np.add.at(s, d, a * width)
    np.add.at(s2, d, (a * width) ** 2)
    s = np.cumsum(s[::-1])[::-1]
    s2 = np.cumsum(s2[::-1])[::-1]
    mean, rel = mean_and_rel(n, s, s2)
    t = a * width * (d + 1)
    tm, tr = mean_and_rel(n, t.sum(), (t * t).sum())
    lines = entry_lines([str(k) for k in range(top)], mean, rel)
    if quadrature:
        total_error = float(np.sqrt(np.sum((mean * rel) ** 2)))
    else:
        total_error = float(tm * tr)
    return Block("phantom", name, lines, float(tm), total_error)


def spectrum(rng, n, bins=2000, hit=0.8, width=None, shift=0.0,
             name="spectrum"):
    """A sparse spectrum of range bins lo-hi written with 17 significant
    digits, hi computed as lo + w: the neighbours' edges differ in the last
    place. Each event deposits, with probability `hit`, a log-normal amount
    in one bin drawn from a falling spectrum; only bins with hits are
    listed."""
    w = 0.01 if width is None else width
    k = rng.binomial(n, hit)
    e = rng.exponential(3.0, size=k) + shift
    b = np.floor(e / w).astype(int)
    keep = b < int(round(bins * 0.01 / w))
    b = b[keep]
    a = rng.lognormal(0.0, 0.75, size=b.size)
    idx, inv = np.unique(b, return_inverse=True)
    s = np.bincount(inv, weights=a, minlength=idx.size)
    s2 = np.bincount(inv, weights=a * a, minlength=idx.size)
    mean, rel = mean_and_rel(n, s, s2)
    names = []
    for j in idx:
        lo = j * w
        names.append("%.17g-%.17g" % (lo, lo + w))
    lines = entry_lines(names, mean, rel)
    tm, tr = mean_and_rel(n, a.sum(), (a * a).sum())
    return Block("det", name, lines, float(tm), float(tm * tr))


# Campaigns: each gives a list of runs, and for a faulty one the index of
# the odd run (which its check should name).


def sizes(rng, kind, runs):
    if kind == "equal":
        return [1000] * runs
    if kind == "spread":
        return [int(x) for x in np.exp(rng.uniform(np.log(10), np.log(5000),
                                                   runs))]
    if kind == "big":
        return [7500] + [50] * 10
    raise ValueError(kind)


def shuffled_big(rng, ns):
    """Runs of very unequal size with the big one anywhere, first too."""
    ns = list(ns)
    rng.shuffle(ns)
    return ns


def sound_counting(rng, runs, n, cells, counts):
    return [Run(n, [counting(rng, n, cells, counts)]) for _ in range(runs)]


def sound_dose(rng, ns, quadrature=False):
    return [Run(m, [depth_dose(rng, m, quadrature=quadrature)]) for m in ns]


def sound_coarse_spectrum(rng, ns):
    """Spectra of 20 bins a unit wide: the first few are measured well in
    the big runs, and small runs leave out the bins they did not hit."""
    return [Run(m, [spectrum(rng, m, width=1.0, bins=2000)]) for m in ns]


def sound_geometric(rng, ns):
    return [Run(m, [depth_dose(rng, m, geometric=True)]) for m in ns]


def sound_spectrum(rng, ns):
    return [Run(m, [spectrum(rng, m)]) for m in ns]


def mixed(rng, ns):
    return [Run(m, [depth_dose(rng, m), spectrum(rng, m)]) for m in ns]


SOUND = {
    "count-100x100-3": lambda r: sound_counting(r, 100, 100, 4, 3),
    "count-100x100-1": lambda r: sound_counting(r, 100, 100, 4, 1),
    "count-100x1e4-30": lambda r: sound_counting(r, 100, 10000, 3, 30),
    "count-omit-zeros-100x1e4-30": lambda r: [
        Run(10000, [counting(r, 10000, 3, 30, omit_zeros=True)])
        for _ in range(100)],
    "count-omit-zeros-spread-20x40": lambda r: [
        Run(m, [counting(r, m, 40, 0.2 * m, omit_zeros=True)])
        for m in sizes(r, "spread", 20)],
    "dose-equal-20": lambda r: sound_dose(r, sizes(r, "equal", 20)),
    "dose-spread-20": lambda r: sound_dose(r, sizes(r, "spread", 20)),
    "dose-big+10x50": lambda r: sound_dose(r, shuffled_big(r, sizes(r, "big",
                                                                     0))),
    "dose-quadrature-equal-20": lambda r: sound_dose(
        r, sizes(r, "equal", 20), quadrature=True),
    "dose-quadrature-spread-20": lambda r: sound_dose(
        r, sizes(r, "spread", 20), quadrature=True),
    "dose-quadrature-big+10x50": lambda r: sound_dose(
        r, shuffled_big(r, sizes(r, "big", 0)), quadrature=True),
    "dose-geometric-spread-20": lambda r: sound_geometric(
        r, sizes(r, "spread", 20)),
    "dose-geometric-big+10x50": lambda r: sound_geometric(
        r, shuffled_big(r, sizes(r, "big", 0))),
    "spectrum17-equal-20": lambda r: sound_spectrum(r, sizes(r, "equal", 20)),
    "spectrum17-spread-20": lambda r: sound_spectrum(r, sizes(r, "spread",
                                                              20)),
    "spectrum-coarse-spread-20": lambda r: sound_coarse_spectrum(
        r, sizes(r, "spread", 20)),
    "spectrum-coarse-big+10x50": lambda r: sound_coarse_spectrum(
        r, shuffled_big(r, sizes(r, "big", 0))),
    "mixed-equal-20": lambda r: mixed(r, sizes(r, "equal", 20)),
}


# The true per-event mean of each index of the sound campaigns whose
# distribution is known in closed form, and its chance of a hit per event:
# TRUTH[name](index text) gives (mean, hit chance), or None.

LOGNORMAL_MEAN = math.exp(0.75 ** 2 / 2)


def dose_truth(index):
    k = int(index)
    if k == 0:
        reach = 1.0
    else:
        primary = 0.5 * math.erfc((k - 0.5 - 120.0) / (40.0 * math.sqrt(2)))
        reach = 0.8 * primary + 0.2 * (1 - 1 / 20.0) ** k
    return LOGNORMAL_MEAN * reach, reach


def count_truth(p):
    def truth(index):
        return p, p

    return truth


def spectrum_truth(index):
    low, high = (float(x) for x in index.split("-"))
    share = 0.8 * (math.exp(-low / 3.0) - math.exp(-high / 3.0))
    return LOGNORMAL_MEAN * share, share


TRUTH = {
    "count-100x100-3": count_truth(0.03),
    "count-100x1e4-30": count_truth(0.003),
    "dose-equal-20": dose_truth,
    "dose-spread-20": dose_truth,
    "dose-big+10x50": dose_truth,
    "spectrum17-equal-20": spectrum_truth,
}

# The error columns of the CSV table, each with the column it is the error
# of.
ERROR_COLUMNS = [("error", "mean"), ("propagated_error", "mean"),
                 ("weighted_error", "weighted_average")]

# Bins with fewer expected hits over the campaign are left out of the error
# figures: their errors are themselves too uncertain to mean much.
LEAST_HITS = 50


def error_rows(csv_path, truth, events):
    """Per index of the merged table that enough events hit: its true mean
    and, for each error column, the estimate and its error."""
    rows = {}
    with open(csv_path) as f:
        for row in csv.DictReader(f):
            if row["index"] == "SUM ALL":
                continue
            mean, hit = truth(row["index"])
            if hit * events < LEAST_HITS:
                continue
            rows[row["index"]] = (mean, [
                (float(row[estimate]), float(row[error]))
                for error, estimate in ERROR_COLUMNS])
    return rows


def scaled_campaign(rng, ns, factor, odd):
    runs = mixed(rng, ns)
    runs[odd] = Run(runs[odd].events,
                    [b.scaled(factor) for b in runs[odd].blocks])
    return runs


def scale_fault(factor, kind):
    def make(rng):
        if kind == "equal":
            ns = sizes(rng, "equal", 20)
            odd = int(rng.integers(len(ns)))
        else:
            ns = shuffled_big(rng, sizes(rng, "big", 0))
            odd = ns.index(7500)
        return scaled_campaign(rng, ns, factor, odd), odd, "values"

    return make


def binning_fault(what):
    def make(rng):
        ns = sizes(rng, "equal", 20)
        odd = int(rng.integers(len(ns)))
        runs = mixed(rng, ns)
        m = ns[odd]
        if what == "ranges":
            blocks = [depth_dose(rng, m), spectrum(rng, m, width=0.015)]
        else:  # slabs twice as thick: cell k of this run is 2k..2k+1
            blocks = [depth_dose(rng, m, width=2), spectrum(rng, m)]
        runs[odd] = Run(m, blocks)
        # Cells carry no bounds: they are judged by their values.
        return runs, odd, "binning" if what == "ranges" else "values"

    return make


def foreign_fault(rng):
    ns = sizes(rng, "equal", 20)
    odd = int(rng.integers(len(ns)))
    runs = mixed(rng, ns)
    runs[odd] = Run(ns[odd], [depth_dose(rng, ns[odd], name="edep")])
    return runs, odd, "pairs"


# Copy forms: text of a run to the text of its copy as another job's
# collection would hold it.


def swap_entries(text):
    lines = text.split("\n")
    entries = [k for k, l in enumerate(lines) if l.startswith(" index:")]
    a, b = entries[1], entries[2]
    lines[a], lines[b] = lines[b], lines[a]
    return "\n".join(lines)


def six_digits(text):
    def six(m):
        return "%.6g" % float(m.group(0))

    out = []
    for line in text.split("\n"):
        if line.startswith(" index:") or line.startswith(" SUM ALL"):
            head, _, tail = line.partition("=")
            # Rewritten at 6 digits after a longer print: the values that a
            # 6-digit print of the 17-digit values gives.
            tail = re.sub(r"[-+]?\d[\d.eE+-]*", six, tail)
            line = head + "=" + tail
        out.append(line)
    return "\n".join(out)


def respelled_ranges(text):
    """The range bins' bounds written in another form, with the same
    values."""
    def respell(m):
        return "%.16e-%.16e" % (float(m.group(1)), float(m.group(2)))

    return re.sub(r"(?<=index: )([0-9.e+]+)-([0-9.e+-]+)(?= =)", respell,
                  text)


COPIES = {
    "exact": lambda t: t,
    "crlf": lambda t: t.replace("\n", "\r\n"),
    "trailing-blank": lambda t: t.replace("\n", " \n", 3),
    "blank-line": lambda t: t.replace("\n", "\n\n", 1),
    "events-respaced": lambda t: t.replace(
        "  Number of events processed : ", "Number  of events   processed :\t",
        1),
    "swapped-entries": swap_entries,
    "six-digits": six_digits,
    "respelled-ranges": respelled_ranges,
    "gzip": None,  # the same text, compressed
}


def copy_fault(form):
    def make(rng):
        ns = sizes(rng, "equal", 20)
        runs = mixed(rng, ns)
        # Values written with more digits than the copy keeps: the copy
        # rewrites them at 6.
        if form == "six-digits":
            for run in runs:
                for b in run.blocks:
                    b.lines = [(i, "%.12g" % (float(v) *
                                              (1 + 1e-9 * rng.random())), r)
                               for i, v, r in b.lines]
        src = int(rng.integers(len(runs)))
        return runs, src, "copy:" + form

    return make


FAULTY = {}
for f in (1.05, 1.2, 2.0):
    FAULTY["scaled-%g-in-20x1000" % f] = scale_fault(f, "equal")
FAULTY["scaled-2-big-of-7500+10x50"] = scale_fault(2.0, "big")
FAULTY["binning-ranges"] = binning_fault("ranges")
FAULTY["binning-slabs"] = binning_fault("slabs")
FAULTY["another-simulation"] = foreign_fault
for form in COPIES:
    FAULTY["copy-" + form] = copy_fault(form)


def write_campaign(folder, runs, copy_of=None, form=None, rng=None):
    """Writes the runs as run_NNNN.txt; with a copy, the copy of run
    copy_of goes in at a random place among them. Returns the file names in
    merge order and the copy's name."""
    names = []
    texts = [r.text() for r in runs]
    for k, t in enumerate(texts):
        name = os.path.join(folder, "run_%04d.txt" % k)
        with open(name, "w", newline="") as f:
            f.write(t)
        names.append(name)
    copy_name = None
    if copy_of is not None:
        text = texts[copy_of]
        if form == "gzip":
            copy_name = os.path.join(folder, "copy.txt.gz")
            with gzip.open(copy_name, "wb") as f:
                f.write(text.encode())
        else:
            copy_name = os.path.join(folder, "copy.txt")
            with open(copy_name, "w", newline="") as f:
                f.write(COPIES[form](text))
        names.insert(int(rng.integers(len(names) + 1)), copy_name)
    return names, copy_name


def merge(scoremerge, folder, names, strict, table=None):
    listing = os.path.join(folder, "files.list")
    with open(listing, "w") as f:
        f.write("\n".join(names) + "\n")
    command = [scoremerge, "-f", "-o", os.path.join(folder, "out.txt"),
               "--files-from", listing]
    if table:
        command += ["--csv", table]
    if strict:
        command.insert(1, "--strict")
    done = subprocess.run(command, capture_output=True, text=True)
    said = [l for l in done.stderr.splitlines()
            if "warning:" in l or "error:" in l or "same content" in l]
    return done.returncode, said


def checks_said(lines):
    found = {}
    for line in lines:
        for check, pattern in CHECKS.items():
            if pattern.search(line):
                found.setdefault(check, []).append(line)
    return found


def sound_one(task):
    scoremerge, root, keep, strict, seed, name, c = task
    rng = np.random.default_rng([seed, c, zlib.crc32(name.encode())])
    folder = os.path.join(root, name, str(c))
    os.makedirs(folder, exist_ok=True)
    runs = SOUND[name](rng)
    names, _ = write_campaign(folder, runs)
    table = os.path.join(folder, "table.csv") if name in TRUTH else None
    status, said = merge(scoremerge, folder, names, strict, table)
    rows = {}
    if table and status == 0:
        rows = error_rows(table, TRUTH[name], sum(r.events for r in runs))
    if not keep:
        shutil.rmtree(folder)
    return list(checks_said(said)), bool(said), status != 0, rows


def faulty_one(task):
    scoremerge, root, keep, strict, seed, name, c = task
    rng = np.random.default_rng([seed, c, zlib.crc32(name.encode())])
    folder = os.path.join(root, name, str(c))
    os.makedirs(folder, exist_ok=True)
    runs, odd, check = FAULTY[name](rng)
    if check.startswith("copy:"):
        names, copy = write_campaign(folder, runs, odd, check.split(":")[1],
                                     rng)
        targets = [os.path.basename(copy), "run_%04d.txt" % odd]
        check = "copy"
    else:
        names, _ = write_campaign(folder, runs)
        targets = ["run_%04d.txt" % odd]
    status, said = merge(scoremerge, folder, names, strict)
    lines = checks_said(said).get(check, [])
    if not keep:
        shutil.rmtree(folder)
    caught = any(t in line for line in lines for t in targets)
    return check, caught, status != 0


# The convergence campaigns: runs of EVENTS events of a scorer of BINS
# bins, each event hitting each bin with the chance that gives it HITS hits
# in a run on average, and depositing an amount drawn from the deposit's
# distribution; the run reports each bin's value per event and relative
# error from its sums, as a scorer does.
CONVERGENCE_BINS = 100
CONVERGENCE_CHECKS = ["error", "falling", "mean", "vov", "fom", "runs"]


def deposit_run(rng, events, hits, draw, scale=1.0):
    p = hits / events
    counts = rng.binomial(events, p, size=CONVERGENCE_BINS)
    ids = np.repeat(np.arange(CONVERGENCE_BINS), counts)
    x = draw(rng, ids.size) * scale
    s = np.bincount(ids, weights=x, minlength=CONVERGENCE_BINS)
    s2 = np.bincount(ids, weights=x * x, minlength=CONVERGENCE_BINS)
    mean, rel = mean_and_rel(events, s, s2)
    lines = entry_lines([str(k) for k in range(CONVERGENCE_BINS)], mean, rel)
    err = np.where(mean != 0, mean * np.nan_to_num(rel), 0)
    return Run(events, [Block("det", "dose", lines, float(mean.sum()),
                              float(np.sqrt(np.sum(err * err))))])


def light(rng, size):
    return rng.exponential(1.0, size)


def pareto(rng, size):
    # Pareto of index 1.5 from 1: a finite mean, an infinite variance.
    return rng.pareto(1.5, size) + 1.0


# Kind: (runs, events a run, hits a bin a run, deposit, should pass, and
# the drift of the deposit over the runs: the last run's is 1 + drift times
# the first's, linearly in between).
CONVERGENCE = {
    "converged: 64 runs, light tail": (64, 10000, 200, light, True),
    "converged: 200 runs, light tail": (200, 2000, 40, light, True),
    "converged: 24 runs, light tail": (24, 10000, 500, light, True),
    "converged: 200 runs, 10 hits a run": (200, 1000, 10, light, True),
    "heavy tail: 64 runs, Pareto 1.5": (64, 10000, 200, pareto, False),
    "heavy tail: 200 runs, Pareto 1.5": (200, 2000, 40, pareto, False),
    "heavy tail: 32 runs, Pareto 1.5": (32, 20000, 2000, pareto, False),
    "too short: 16 runs, light tail": (16, 1000, 5, light, False),
    "too short: 4 runs, light tail": (4, 10000, 200, light, False),
    "drifting: 64 runs, +10% over the runs": (64, 10000, 200, light, False,
                                              0.1),
    "drifting: 64 runs, +30% over the runs": (64, 10000, 200, light, False,
                                              0.3),
    "drifting: 64 runs, x2 over the runs": (64, 10000, 200, light, False,
                                            1.0),
}


def convergence_one(task):
    scoremerge, root, keep, seed, name, c = task
    runs, events, hits, draw = CONVERGENCE[name][:4]
    drift = CONVERGENCE[name][5] if len(CONVERGENCE[name]) > 5 else 0
    rng = np.random.default_rng([seed, c, zlib.crc32(name.encode())])
    folder = os.path.join(root, "convergence", name.split(":")[0] +
                          "%08x" % zlib.crc32(name.encode()), str(c))
    os.makedirs(folder, exist_ok=True)
    names, _ = write_campaign(
        folder, [deposit_run(rng, events, hits, draw,
                             1 + drift * k / max(runs - 1, 1))
                 for k in range(runs)])
    listing = os.path.join(folder, "files.list")
    with open(listing, "w") as f:
        f.write("\n".join(names) + "\n")
    done = subprocess.run([scoremerge, "-q", "--check-convergence", "-o",
                           os.devnull, "--csv", "-", "--files-from", listing],
                          capture_output=True, text=True)
    if not keep:
        shutil.rmtree(folder)
    judged = []
    for row in csv.DictReader(io.StringIO(done.stdout)):
        # Well populated: an index every run scored.
        if row["index"] == "SUM ALL" or row["runs_with_entry"] != row["runs"]:
            continue
        if float(row["mean"]) == 0:
            continue
        judged.append((row["converged"] == "true",
                       row["failing_checks"].split(";")
                       if row["failing_checks"] else []))
    return judged


def convergence_main(o, pool, root):
    n = o.campaigns
    print("scoremerge: %s, %d campaigns each of %d bins, seed %d" %
          (o.scoremerge, n, CONVERGENCE_BINS, o.seed))
    print()
    print("Share of well-populated entries (scored by every run) that pass, "
          "and the share each check fails")
    print()
    print("| campaign | entries | pass | should | %s |" %
          " | ".join(CONVERGENCE_CHECKS))
    print("|---|---|---|---|%s" % ("---|" * len(CONVERGENCE_CHECKS)))
    for name, kind in CONVERGENCE.items():
        should = kind[4]
        if o.only and not any(s in name for s in o.only.split(",")):
            continue
        tasks = [(o.scoremerge, root, bool(o.keep), o.seed, name, c)
                 for c in range(n)]
        entries = [e for judged in pool.map(convergence_one, tasks)
                   for e in judged]
        total = max(len(entries), 1)
        passing = sum(p for p, _ in entries)
        fails = {k: sum(k in f for _, f in entries) for k in
                 CONVERGENCE_CHECKS}
        print("| %s | %d | %.1f%% | %s | %s |" % (
            name, len(entries), 100.0 * passing / total,
            "pass" if should else "fail",
            " | ".join("%.1f%%" % (100.0 * fails[k] / total)
                       for k in CONVERGENCE_CHECKS)))
        sys.stdout.flush()
def error_figures(tables):
    """Coverage and ratio of each error column over the campaigns' tables:
    the indices that every campaign has, and for each column (coverage,
    ratio)."""
    if not tables or any(not t for t in tables):
        return 0, [(float("nan"), float("nan"))] * len(ERROR_COLUMNS)
    indices = set(tables[0])
    for t in tables[1:]:
        indices &= set(t)
    figures = []
    for column in range(len(ERROR_COLUMNS)):
        covered = total = 0
        ratios = []
        for index in indices:
            squared_error = squared_deviation = 0.0
            for t in tables:
                mean, columns = t[index]
                estimate, error = columns[column]
                covered += abs(estimate - mean) <= error
                total += 1
                squared_error += error * error
                squared_deviation += (estimate - mean) ** 2
            if squared_deviation > 0:
                ratios.append(math.sqrt(squared_error / squared_deviation))
        figures.append((covered / total if total else float("nan"),
                        sum(ratios) / len(ratios) if ratios else float("nan")))
    return len(indices), figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scoremerge",
                        default=os.environ.get("SCOREMERGE",
                                               "/tmp/build-checks/scoremerge"))
    parser.add_argument("--campaigns", type=int, default=200)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--only", default="")
    parser.add_argument("--strict", action="store_true")
    parser.add_argument("--keep", default="")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--convergence", action="store_true")
    o = parser.parse_args()
    only = [s for s in o.only.split(",") if s]
    root = o.keep or tempfile.mkdtemp(prefix="scoremerge-calibrate-")
    os.makedirs(root, exist_ok=True)

    def wanted(name):
        return not only or any(s in name for s in only)

    def tasks(name):
        return [(o.scoremerge, root, bool(o.keep), o.strict, o.seed, name, c)
                for c in range(o.campaigns)]

    pool = multiprocessing.Pool(o.jobs)
    if o.convergence:
        convergence_main(o, pool, root)
        pool.close()
        if not o.keep:
            shutil.rmtree(root)
        return
    n = o.campaigns
    print("scoremerge: %s, %d campaigns each, seed %d%s" %
          (o.scoremerge, n, o.seed, ", --strict" if o.strict else ""))
    print()
    print("Sound campaigns: share of campaigns each check spoke on "
          "(warning or error), and share refused (status not 0)")
    print()
    print("| campaign | copy | pairs | binning | values | any | refused |")
    print("|---|---|---|---|---|---|---|")
    errors = {}
    for name in SOUND:
        if not wanted(name):
            continue
        counts = dict.fromkeys(CHECKS, 0)
        anything = refused = 0
        tables = []
        for found, said, bad, rows in pool.map(sound_one, tasks(name)):
            for check in found:
                counts[check] += 1
            anything += said
            refused += bad
            tables.append(rows)
        if name in TRUTH:
            errors[name] = error_figures(tables)
        print("| %s | %s | %s | %s |" % (
            name, " | ".join("%.1f%%" % (100.0 * counts[k] / n)
                             for k in CHECKS),
            "%.1f%%" % (100.0 * anything / n),
            "%.1f%%" % (100.0 * refused / n)))
        sys.stdout.flush()
    if errors:
        print()
        print("Error columns on sound campaigns of a known distribution "
              "(indices with at least %d expected hits over the campaign): "
              "coverage, the share of indices whose estimate is within its "
              "error of the true mean (0.683 for a calibrated normal "
              "error); ratio, the root mean square of the error over the "
              "root mean square of the estimate's deviation from the true "
              "mean, per index over the campaigns, averaged over the "
              "indices (1 for a calibrated error)" % LEAST_HITS)
        print()
        print("| campaign | indices | " + " | ".join(
            "%s coverage | %s ratio" % (e, e) for e, _ in ERROR_COLUMNS) +
              " |")
        print("|---|---|" + "---|---|" * len(ERROR_COLUMNS))
        for name, (indices, figures) in errors.items():
            print("| %s | %d | %s |" % (name, indices, " | ".join(
                "%.3f | %.3f" % f for f in figures)))
    print()
    print("Faulty campaigns: power, the share of campaigns where the check "
          "meant to find the fault named the odd file (for a copy: the copy "
          "or its original); refused: status not 0")
    print()
    print("| campaign | check | power | refused |")
    print("|---|---|---|---|")
    for name in FAULTY:
        if not wanted(name):
            continue
        results = pool.map(faulty_one, tasks(name))
        caught = sum(r[1] for r in results)
        refused = sum(r[2] for r in results)
        print("| %s | %s | %.1f%% | %.1f%% |" % (
            name, results[0][0], 100.0 * caught / n, 100.0 * refused / n))
        sys.stdout.flush()
    pool.close()
    if not o.keep:
        shutil.rmtree(root)


if __name__ == "__main__":
    main()
