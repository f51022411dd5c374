"""Reads tyvtool's exports back with numpy, pandas and h5py and compares
them with the values the test wrote as raw doubles: exit 0 when equal."""
import sys

import h5py
import numpy
import pandas

folder, columns = sys.argv[1], int(sys.argv[2])
expected = numpy.fromfile(f"{folder}/expected.f64").reshape(-1, columns)


def same(name, table):
    table = numpy.asarray(table, dtype=float)
    if table.shape != expected.shape:
        sys.exit(f"{name}: shape {table.shape}, expected {expected.shape}")
    # Values are written as the shortest text of their single-precision
    # value, times with 4 decimals: equal within float rounding.
    if not numpy.allclose(table, expected, rtol=1e-6, atol=1e-9):
        bad = numpy.argwhere(~numpy.isclose(table, expected, rtol=1e-6, atol=1e-9))[0]
        sys.exit(f"{name}: {table[tuple(bad)]} where {expected[tuple(bad)]} at {bad}")


csv = pandas.read_csv(f"{folder}/cell.csv", comment="#")
same("pandas csv", csv.to_numpy())
tsv = pandas.read_csv(f"{folder}/cell.tsv", comment="#", sep="\t")
same("pandas tsv", tsv.to_numpy())
if list(csv.columns) != list(tsv.columns) or csv.columns[0] != "time_s":
    sys.exit(f"columns {list(csv.columns)} / {list(tsv.columns)}")
with open(f"{folder}/cell.csv") as f:
    header_lines = sum(1 for line in f if line.startswith("#")) + 1
same("numpy loadtxt", numpy.loadtxt(f"{folder}/cell.csv", delimiter=",", skiprows=header_lines))
with h5py.File(f"{folder}/cell.h5", "r") as h5:
    same("h5py", numpy.column_stack([h5[name][:] for name in csv.columns]))
    def text(a):
        return a.decode() if isinstance(a, bytes) else str(a)

    if text(h5["time_s"].attrs["unit"]) != "s" or text(h5.attrs["NC"]) != "6":
        sys.exit(f"h5py: attributes {dict(h5.attrs)}")
    if text(h5[csv.columns[3]].attrs["unit"]) != "uM":
        sys.exit("h5py: the unit of the concentration")
print("equal")
