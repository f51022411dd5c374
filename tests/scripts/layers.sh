#!/usr/bin/env bash
# The folders of the program depend on each other one way (no include cycle).
exec python3 "$(dirname "$0")/check_layers.py"
