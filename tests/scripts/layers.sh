#!/usr/bin/env bash
# The folders of the program and its tools depend on each other one way (no
# include cycle), and the check itself catches the faults of small trees.
set -e
here="$(dirname "$0")"
python3 "$here/check_layers.py"
python3 "$here/check_layers_cases.py"
