#!/usr/bin/env python3
"""Prints, per numeric column of two CSV tables of the same entries, the
largest relative difference |a - b| / max(|a|, |b|) over the entries and,
apart, over the SUM ALL lines. Usage: table_agreement.py ONE.csv OTHER.csv"""
import csv
import math
import sys


def main(one, other):
    with open(one, newline="") as a, open(other, newline="") as b:
        rows_a, rows_b = csv.reader(a), csv.reader(b)
        head = next(rows_a)
        if head != next(rows_b):
            sys.exit("table_agreement: the tables have other columns")
        first = head.index("mean")
        worst = {False: [0.0] * len(head), True: [0.0] * len(head)}
        rows = differing = 0
        for x, y in zip(rows_a, rows_b):
            rows += 1
            if x[:first] != y[:first]:
                sys.exit(f"table_agreement: line {rows + 1}: other entries")
            if x == y:
                continue
            differing += 1
            column = worst[x[head.index("index")] == "SUM ALL"]
            for i in range(first, len(head)):
                if x[i] == y[i]:
                    continue
                p, q = float(x[i]), float(y[i])
                if math.isnan(p) and math.isnan(q):
                    continue
                column[i] = max(column[i], abs(p - q) / max(abs(p), abs(q)))
    print(f"{rows} lines, {differing} differing")
    print(f"  {'column':28s} {'entries':>10s} {'SUM ALL':>10s}")
    for i in range(first, len(head)):
        print(f"  {head[i]:28s} {worst[False][i]:10.3g} {worst[True][i]:10.3g}")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
