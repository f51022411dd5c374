#!/usr/bin/env python3
"""Checks that the folders of the program depend on each other one way.

Each directory of sources is one node (a subfolder is a node of its own);
an edge runs from a directory to every directory that one of its files
includes from. The check fails on a cycle (a dependency that runs back up),
on platform code that includes program code, on program code that
reaches the platform other than through its service headers, and on
anything below a tool that includes the tool.

A tool (tools/<name>/, one node each) sits on top: it may include every
program folder, the platform's service headers, and those stand-in headers
listed for it below; nothing includes a tool.

    python3 tests/scripts/check_layers.py [source root]     # exit 1 on a fault
    python3 tests/scripts/check_layers.py --graph           # print the edges
"""
import os
import re
import sys

PROGRAM = ("shell", "datafiles", "recording", "analysis", "ui", "graphics", "hardware")
# What the program may include of the platform: the DOS, CPU (ports,
# vectors) and VDI services.
SERVICES = {"platform/dos/dos.h", "platform/pc/cpu.h", "platform/gem/vdi.h"}
# The launcher loads the program as DOS would: it alone calls its entry.
ENTRY = {"platform/launcher": {"shell/main_program.h"}}
TOOLS = ("tools",)
# What a tool may include of the platform beyond its services. tyvtool's
# convert runs the program's own conversion of an older file as the
# launcher does: a machine on the virtual clock, its keyboard, the DOS
# stand-in with a drive mapped to a folder, and a screen workstation for
# the conversion's progress, bound as the program's services.
TOOL_PLATFORM = {
    "tools/tyvtool": {
        "platform/platform.h",
        "platform/pc/machine.h",
        "platform/pc/keyboard.h",
        "platform/dos/dos_system.h",
        "platform/gem/screen_device.h",
        "platform/gem/workstation.h",
    },
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def source_files(root):
    for top in PROGRAM + ("platform",) + TOOLS:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(folder, name), root)


def graph(root):
    edges, faults = {}, []
    for path in source_files(root):
        node = os.path.dirname(path)
        with open(os.path.join(root, path), encoding="utf-8") as f:
            text = f.read()
        for included in INCLUDE.findall(text):
            target = os.path.dirname(included)
            if not target or target == node:
                continue
            top = node.split("/")[0]
            target_top = target.split("/")[0]
            if top == "platform" and target_top in PROGRAM and included not in ENTRY.get(node, ()):
                faults.append(f"{path}: the platform includes program code {included}")
            if top in PROGRAM and target_top == "platform" and included not in SERVICES:
                faults.append(f"{path}: the program reaches the platform through {included}")
            if top in TOOLS and target_top == "platform" and included not in SERVICES | TOOL_PLATFORM.get(node, set()):
                faults.append(f"{path}: the tool reaches the platform through {included}")
            if target_top in TOOLS and top not in TOOLS:
                faults.append(f"{path}: includes the tool's {included}")
            if target_top in PROGRAM or target_top in ("platform",) + TOOLS:
                edges.setdefault(node, {}).setdefault(target, path)
    return edges, faults


def cycles(edges):
    """Every edge that closes a cycle, found by depth-first search."""
    state, found = {}, []

    def visit(node, stack):
        state[node] = "open"
        stack.append(node)
        for target in sorted(edges.get(node, {})):
            if state.get(target) == "open":
                found.append(stack[stack.index(target):] + [target])
            elif target not in state:
                visit(target, stack)
        stack.pop()
        state[node] = "done"

    for node in sorted(edges):
        if node not in state:
            visit(node, [])
    return found


def main(argv):
    show = "--graph" in argv
    args = [a for a in argv if a != "--graph"]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    edges, faults = graph(root)
    if show:
        for node in sorted(edges):
            print(f"{node} -> {' '.join(sorted(edges[node]))}")
    for loop in cycles(edges):
        steps = [f"{a} -> {b} ({edges[a][b]})" for a, b in zip(loop, loop[1:])]
        faults.append("cycle: " + ", ".join(steps))
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
