#!/usr/bin/env python3
"""The layer check on small trees: each case's files, and whether the check
must pass. Exit 1 when the check misjudges a case."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")
with open(os.path.join(os.path.dirname(CHECK), "..", "..", "layers.txt"), encoding="utf-8") as f:
    LAYERS = f.read()  # every tree has the program's layers unless its case gives others
# datafiles/screens listed after analysis: its own order allows an include
# of analysis/, but the folder datafiles/ as a whole is below analysis/.
SCREENS_LAST = "base\ndatafiles\nanalysis\ndatafiles/screens\n"
README = ("| Folder | What it holds |\n|---|---|\n"
          + "".join(f"| `{line}/` | … |\n" for line in LAYERS.splitlines() if line and not line.startswith("#")))
TOOL = {"tools/tyvtool/main.cpp": '#include "datafiles/data_file.h"\n#include "platform/dos/dos.h"\n',
        "datafiles/data_file.h": '#include "base/fixed_text.h"\n',
        "base/fixed_text.h": ""}
CASES = [
    ("the tool on top of the program", TOOL, True),
    ("the tool runs the DOS stand-in",
     {**TOOL, "tools/tyvtool/convert.cpp": '#include "platform/dos/dos_system.h"\n#include "platform/platform.h"\n'}, False),
    ("a cycle through the tool",
     {**TOOL, "datafiles/data_file.h": '#include "tools/tyvtool/output.h"\n', "tools/tyvtool/output.h": ""}, False),
    ("the platform includes the tool",
     {**TOOL, "platform/gem/vdi.h": '#include "tools/tyvtool/output.h"\n', "tools/tyvtool/output.h": ""}, False),
    ("the tool reaches the bench", {**TOOL, "tools/tyvtool/plot.cpp": '#include "platform/bench/cell.h"\n'}, False),
    ("a cycle between program folders",
     {"ui/menu.h": '#include "graphics/vdi_binding.h"\n', "graphics/vdi_binding.h": '#include "ui/menu.h"\n'}, False),
    ("the launcher calls the entry", {"platform/launcher/run.cpp": '#include "shell/main_program.h"\n',
                                      "shell/main_program.h": ""}, True),
    ("the launcher reaches other program code", {"platform/launcher/run.cpp": '#include "shell/help_viewer.h"\n',
                                                 "shell/help_viewer.h": ""}, False),
    ("an include down the layers", {"ui/menu.h": '#include "graphics/vdi_binding.h"\n',
                                    "graphics/vdi_binding.h": ""}, True),
    ("an include up the layers, without a cycle", {"ui/menu.h": '#include "datafiles/data_file.h"\n',
                                                   "datafiles/data_file.h": ""}, False),
    ("a subfolder includes its folder", {"datafiles/screens/files_menu.h": '#include "datafiles/data_file.h"\n',
                                         "datafiles/data_file.h": ""}, True),
    ("a folder includes its own screens", {"datafiles/data_file.h": '#include "datafiles/screens/files_menu.h"\n',
                                           "datafiles/screens/files_menu.h": ""}, False),
    ("a top-level folder reaches up through a subfolder",
     {"layers.txt": SCREENS_LAST, "datafiles/screens/files_menu.h": '#include "analysis/trace_layout.h"\n',
      "analysis/trace_layout.h": "", "datafiles/data_file.h": ""}, False),
    ("a folder that layers.txt does not list", {"recording/extra/x.h": ""}, False),
    ("the README's layout table in the order of layers.txt", {"README.md": README}, True),
    ("the README's layout table in another order",
     {"README.md": README.replace("| `graphics/` | … |\n", "").replace("| `ui/` | … |\n", "| `ui/` | … |\n| `graphics/` | … |\n")},
     False),
]

wrong = 0
for name, files, passes in CASES:
    with tempfile.TemporaryDirectory() as root:
        for path, text in {"layers.txt": LAYERS, **files}.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        run = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        if (run.returncode == 0) != passes:
            wrong += 1
            print(f"{name}: the check {'failed' if passes else 'passed'}\n{run.stderr}", file=sys.stderr)
sys.exit(1 if wrong else 0)
