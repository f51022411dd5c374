#!/usr/bin/env python3
"""The layer check on small trees: each case's files, and whether the check
must pass. Exit 1 when the check misjudges a case."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")
TOOL = {"tools/tyvtool/main.cpp": '#include "datafiles/data_file.h"\n#include "platform/dos/dos.h"\n',
        "datafiles/data_file.h": '#include "datafiles/primitives/fixed_text.h"\n',
        "datafiles/primitives/fixed_text.h": ""}
CASES = [
    ("the tool on top of the program", TOOL, True),
    ("the tool runs the DOS stand-in for its conversion",
     {**TOOL, "tools/tyvtool/convert.cpp": '#include "platform/dos/dos_system.h"\n#include "platform/platform.h"\n'}, True),
    ("a cycle through the tool",
     {**TOOL, "datafiles/data_file.h": '#include "tools/tyvtool/output.h"\n', "tools/tyvtool/output.h": ""}, False),
    ("the platform includes the tool",
     {**TOOL, "platform/gem/vdi.h": '#include "tools/tyvtool/output.h"\n', "tools/tyvtool/output.h": ""}, False),
    ("the tool reaches the bench", {**TOOL, "tools/tyvtool/plot.cpp": '#include "platform/bench/cell.h"\n'}, False),
    ("a cycle between program folders",
     {"ui/menu.h": '#include "graphics/vdi_binding.h"\n', "graphics/vdi_binding.h": '#include "ui/menu.h"\n'}, False),
]

wrong = 0
for name, files, passes in CASES:
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        run = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        if (run.returncode == 0) != passes:
            wrong += 1
            print(f"{name}: the check {'failed' if passes else 'passed'}\n{run.stderr}", file=sys.stderr)
sys.exit(1 if wrong else 0)
