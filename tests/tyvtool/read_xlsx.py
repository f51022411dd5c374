"""Reads a workbook export back with openpyxl and compares its numbers
sheet(s) with the CSV export of the same records: exit 1 on the first
difference, else prints the metadata and log sheets as JSON.

    python3 read_xlsx.py FILE.xlsx FILE.csv"""
import json
import math
import sys

import openpyxl

xlsx_path, csv_path = sys.argv[1], sys.argv[2]
with open(csv_path, encoding="utf-8") as f:
    lines = [line.rstrip("\n").split(",") for line in f if not line.startswith("#")]
book = openpyxl.load_workbook(xlsx_path, read_only=True)
numbers = [name for name in book.sheetnames if name.startswith("numbers")]
rows = []
for name in numbers:
    sheet = list(book[name].iter_rows(values_only=True))
    if list(sheet[0]) != lines[0]:
        sys.exit(f"{name}: header row {sheet[0]}, the CSV has {lines[0]}")
    rows += sheet[1:]
if len(rows) != len(lines) - 1:
    sys.exit(f"{len(rows)} rows, the CSV has {len(lines) - 1}")
for i, (row, line) in enumerate(zip(rows, lines[1:])):
    for k, (cell, field) in enumerate(zip(row, line)):
        expected = float(field) if field else math.nan
        # A value that cannot be measured is an empty cell.
        if (cell is None and math.isnan(expected)) or cell == expected:
            continue
        sys.exit(f"row {i + 1}, {lines[0][k]}: {cell!r}, the CSV has {field}")
print(json.dumps({
    "sheets": book.sheetnames,
    "metadata": {r[0]: r[1] for r in list(book["metadata"].iter_rows(values_only=True))[1:]},
    "log": [list(r) for r in list(book["log"].iter_rows(values_only=True))]}))
