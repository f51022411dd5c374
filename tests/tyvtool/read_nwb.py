"""Reads an NWB export back with pynwb alone (no extension installed: the
file's cached schemas must do) and compares every sample with the CSV
export of the same records. Exit 1 on the first difference; else prints a
JSON summary of the file's metadata and light paths for the test to check.

    PYTHONPATH=NWB_TOOLS python3 read_nwb.py FILE.nwb FILE.csv"""
import json
import sys
import warnings

warnings.simplefilter("ignore")
import numpy  # noqa: E402
from pynwb import NWBHDF5IO  # noqa: E402

nwb_path, csv_path = sys.argv[1], sys.argv[2]
with open(csv_path, encoding="utf-8") as f:
    lines = [line for line in f if not line.startswith("#")]
names = lines[0].strip().split(",")
table = numpy.array([[float(v) if v else numpy.nan for v in line.strip().split(",")] for line in lines[1:]])


def fail(message):
    sys.exit(f"{nwb_path}: {message}")


with NWBHDF5IO(nwb_path, "r", load_namespaces=True) as io:
    nwb = io.read()
    ophys = nwb.processing["ophys"].data_interfaces if "ophys" in nwb.processing else {}
    times = table[:, 0]
    summary = {"series": {}, "rows": []}
    for k, name in enumerate(names[1:], start=1):
        expected = table[:, k]
        if name == "Mark":
            on = numpy.zeros(len(times), dtype=bool)
            if nwb.intervals is not None and "marker" in nwb.intervals:
                marker = nwb.intervals["marker"]
                half = (times[1] - times[0]) / 2 if len(times) > 1 else 0.0
                for start, stop in zip(marker["start_time"][:], marker["stop_time"][:]):
                    on |= (times >= start - half) & (times < stop - half)
                summary["marker_intervals"] = len(marker)
            if not numpy.array_equal(on.astype(float), expected):
                fail(f"marker: on at {times[on != (expected > 0)][:5]} differs from the CSV")
            continue
        series = nwb.acquisition.get(name) or ophys.get(name)
        if series is None:
            fail(f"no series {name}")
        data = numpy.asarray(series.data[:])
        if data.shape != expected.shape:
            fail(f"{name}: {data.shape} samples, the CSV has {expected.shape}")
        # The CSV holds the shortest text of each single-precision value.
        same = (data == expected.astype(numpy.float32)) | (numpy.isnan(data) & numpy.isnan(expected))
        if not same.all():
            i = int(numpy.argmin(same))
            fail(f"{name}[{i}] = {data[i]!r}, the CSV has {expected[i]!r}")
        t = series.starting_time + numpy.arange(len(data)) / series.rate
        if not numpy.allclose(t, times, rtol=0, atol=1e-6):
            fail(f"{name}: times {t[:3]} differ from the CSV's {times[:3]}")
        entry = {"type": type(series).__name__, "unit": series.unit, "conversion": series.conversion,
                 "where": "acquisition" if name in nwb.acquisition else "processing/ophys"}
        attributes = io._file[entry["where"] + "/" + name].attrs
        for a in ("r_min", "r_max", "k_eff_uM", "background_counts"):
            if a in attributes:
                entry[a] = float(attributes[a])
        if hasattr(series, "fiber_photometry_table_region") and series.fiber_photometry_table_region is not None:
            row = series.fiber_photometry_table_region.data[:]
            entry["row"] = int(row[0])
        summary["series"][name] = entry
    fp = nwb.lab_meta_data.get("fiber_photometry")
    if fp is not None:
        t = fp.fiber_photometry_table
        for i in range(len(t)):
            summary["rows"].append({
                "excitation_nm": float(t["excitation_source"][i].excitation_wavelength_in_nm),
                "emission_nm": float(t["emission_filter"][i].center_wavelength_in_nm),
                "detected_nm": float(t["photodetector"][i].detected_wavelength_in_nm),
                "indicator": t["indicator"][i].label,
                "mirror": type(t["dichroic_mirror"][i]).__name__,
                "notes": t["notes"][i]})
    log = nwb.acquisition.get("experiment_log")
    if log is not None:
        summary["log"] = [[float(t), str(d)] for t, d in zip(log.timestamps[:], log.data[:])]
    summary.update({
        "identifier": nwb.identifier,
        "session_start_time": nwb.session_start_time.isoformat(),
        "session_description": nwb.session_description,
        "experimenter": list(nwb.experimenter or []),
        "institution": nwb.institution,
        "lab": nwb.lab,
        "subject_id": nwb.subject.subject_id if nwb.subject else None,
        "species": nwb.subject.species if nwb.subject else None,
        "namespaces": sorted(io._file[io._file.attrs[".specloc"]].keys())})


def plain(v):
    # JSON has no NaN: a missing value is null.
    if isinstance(v, float) and v != v:
        return None
    if isinstance(v, dict):
        return {k: plain(x) for k, x in v.items()}
    if isinstance(v, list):
        return [plain(x) for x in v]
    return v


print(json.dumps(plain(summary), indent=1))
