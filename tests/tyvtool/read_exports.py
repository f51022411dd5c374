"""Runs the Python calls the README shows for tyvtool's exports (its lines
beginning with ">>> ") in the folder of the exports, and compares what they
read with the values the test wrote as raw doubles: exit 0 when equal."""
import os
import sys

import numpy

folder, columns, readme = sys.argv[1], int(sys.argv[2]), sys.argv[3]
expected = numpy.fromfile(os.path.join(folder, "expected.f64")).reshape(-1, columns)

with open(readme, encoding="utf-8") as f:
    text = f.read()
section = text[text.index("## tyvtool"):]
section = section[:section.index("\n## ", 1)]
calls = [line.strip()[4:] for line in section.splitlines() if line.strip().startswith(">>> ")]
if not calls:
    sys.exit("the README shows no Python calls")
os.chdir(folder)
names = {}
exec("\n".join(calls), names)


def same(name, table):
    table = numpy.asarray(table, dtype=float)
    if table.shape != expected.shape:
        sys.exit(f"{name}: shape {table.shape}, expected {expected.shape}")
    # Values are written as the shortest text of their single-precision
    # value, times with 4 decimals: equal within float rounding.
    if not numpy.allclose(table, expected, rtol=1e-6, atol=1e-9):
        bad = numpy.argwhere(~numpy.isclose(table, expected, rtol=1e-6, atol=1e-9))[0]
        sys.exit(f"{name}: {table[tuple(bad)]} where {expected[tuple(bad)]} at {bad}")


for frame in ("csv", "tsv"):
    same(f"pandas {frame}", names[frame].to_numpy())
    if names[frame].columns[0] != "time_s":
        sys.exit(f"pandas {frame}: columns {list(names[frame].columns)}")
    same(f"numpy {frame}", names[f"{frame}_values"])
if list(names["csv"].columns) != list(names["tsv"].columns):
    sys.exit(f"columns {list(names['csv'].columns)} / {list(names['tsv'].columns)}")
h5 = names["h5"]
same("h5py", numpy.column_stack([h5[name][:] for name in names["csv"].columns]))


def text_of(a):
    return a.decode() if isinstance(a, bytes) else str(a)


# A text attribute comes back as a str, so that attrs['unit'] == 'uM' holds.
for where, attrs in (("root", h5.attrs), ("time_s", h5["time_s"].attrs)):
    texts = {key: value for key, value in attrs.items() if isinstance(value, (bytes, numpy.bytes_))}
    if texts:
        sys.exit(f"h5py: {where} attributes read back as bytes: {texts}")
if text_of(h5["time_s"].attrs["unit"]) != "s" or text_of(h5.attrs["NC"]) != "6":
    sys.exit(f"h5py: attributes {dict(h5.attrs)}")
if text_of(h5[names["csv"].columns[3]].attrs["unit"]) != "uM":
    sys.exit("h5py: the unit of the concentration")
print("equal")
