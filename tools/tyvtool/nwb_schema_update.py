#!/usr/bin/env python3
"""Regenerates nwb_schema.txt, the schemas an NWB export caches in the
group its root's .specloc points to, from the reference NWB library and the photometry
extension (a folder with pynwb, hdmf and ndx_fiber_photometry as argument):

    /usr/bin/python3 tools/tyvtool/nwb_schema_update.py ../shared/python

Each line is "NAMESPACE/VERSION/SOURCE JSON", the JSON text as the library
caches it (one phrase of a doc string in our own words), so that a
reader needs no extension installed."""
import os
import re
import sys
import tempfile
import warnings

sys.path.insert(0, os.path.abspath(sys.argv[1]))
warnings.simplefilter("ignore")
from datetime import datetime, timezone  # noqa: E402

import h5py  # noqa: E402
from pynwb import NWBFile, NWBHDF5IO  # noqa: E402
import ndx_fiber_photometry as fp  # noqa: E402

nwb = NWBFile(session_description="schema", identifier="schema", session_start_time=datetime.now(timezone.utc))
nwb.add_device(fp.Indicator(name="indicator", description="schema", label="Ca"))
with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "schema.nwb")
    with NWBHDF5IO(path, "w") as io:
        io.write(nwb)
    lines = []
    with h5py.File(path, "r") as f:
        def take(name, obj):
            if isinstance(obj, h5py.Dataset):
                text = obj[()].decode() if isinstance(obj[()], bytes) else obj[()]
                assert "\n" not in text
                lines.append(f"{name} {text}\n")
        f[f.attrs[".specloc"]].visititems(take)
# One phrase of a doc string in our own words; docs only, a reader builds
# its types from the rest.
lines = [re.sub(r"implicitly defined by the file \w+ \(e\.g\.", "implicitly defined by the file format (e.g.", line)
         for line in lines]
out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "nwb_schema.txt")
with open(out, "w", encoding="utf-8") as f:
    f.writelines(sorted(lines))
print(f"{out}: {len(lines)} schema files")
