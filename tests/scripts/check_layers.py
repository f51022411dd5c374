#!/usr/bin/env python3
"""Checks that the folders of the program depend on each other one way.

Each directory of sources is one node (a subfolder is a node of its own);
an edge runs from a directory to every directory that one of its files
includes from. layers.txt lists the program's folders bottom to top. The
check fails on an edge to a folder that layers.txt puts higher (or to a
folder it does not list), on an edge between two top-level folders that
runs from the lower to the higher (their order is that of their first
folder in layers.txt), on a cycle, on platform code that includes program
code (the launcher's one call of the entry apart), on program code that
reaches the platform other than through its service headers, on anything
below a tool that includes the tool, and on a layout table in README.md
that lists the program's folders in another order than layers.txt.

A tool (tools/<name>/, one node each) sits on top: it may include every
program folder and, of the platform, the service headers alone; nothing
includes a tool.

    python3 tests/scripts/check_layers.py [source root]     # exit 1 on a fault
    python3 tests/scripts/check_layers.py --graph           # print the edges
    python3 tests/scripts/check_layers.py --folders         # the edges between top-level folders
"""
import os
import re
import sys

def read_layers(root):
    with open(os.path.join(root, "layers.txt"), encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("#")]


def top_levels(layers):
    """The top-level folders in the order of their first folder."""
    order = []
    for layer in layers:
        top = layer.split("/")[0]
        if top not in order:
            order.append(top)
    return order


LAYERS = read_layers(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PROGRAM = tuple(top_levels(LAYERS))
# What the program may include of the platform: the DOS, CPU (ports,
# vectors) and VDI services.
SERVICES = {"platform/dos/dos.h", "platform/pc/cpu.h", "platform/gem/vdi.h"}
# The launcher loads the program as DOS would: it alone calls its entry.
ENTRY = {"platform/launcher": {"shell/main_program.h"}}
TOOLS = ("tools",)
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
        edges.setdefault(node, {})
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
            if top in TOOLS and target_top == "platform" and included not in SERVICES:
                faults.append(f"{path}: the tool reaches the platform through {included}")
            if target_top in TOOLS and top not in TOOLS:
                faults.append(f"{path}: includes the tool's {included}")
            if target_top in PROGRAM or target_top in ("platform",) + TOOLS:
                edges.setdefault(node, {}).setdefault(target, path)
    return edges, faults


def layer_faults(edges, layers):
    """Edges that run up the order of layers.txt, between folders and
    between top-level folders."""
    faults = []
    rank = {layer: i for i, layer in enumerate(layers)}
    top_rank = {top: i for i, top in enumerate(top_levels(layers))}
    for node in sorted(edges):
        if node.split("/")[0] not in top_rank:
            continue
        if node not in rank:
            faults.append(f"{node}: a folder of the program that layers.txt does not list")
            continue
        for target in sorted(edges[node]):
            if target.split("/")[0] not in top_rank:
                continue
            where = edges[node][target]
            if target not in rank:
                faults.append(f"{where}: includes from {target}, which layers.txt does not list")
            elif rank[target] >= rank[node]:
                faults.append(f"{where}: {node} includes from {target}, which layers.txt puts above it")
            top, target_top = node.split("/")[0], target.split("/")[0]
            if top != target_top and top_rank[target_top] >= top_rank[top]:
                faults.append(f"{where}: the folder {top}/ includes from {target_top}/, which is above it")
    return faults


def folder_edges(edges):
    """The edges between top-level folders, each with one file that makes it."""
    tops = {}
    for node, targets in edges.items():
        for target, where in targets.items():
            a, b = node.split("/")[0], target.split("/")[0]
            if a != b:
                tops.setdefault(a, {}).setdefault(b, where)
    return tops


README_ROW = re.compile(r"^\|\s*`([a-z_/]+?)/?`\s*\|", re.M)


def readme_faults(root, layers):
    """The layout table of README.md lists the program's folders as layers.txt does."""
    path = os.path.join(root, "README.md")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        text = f.read()
    listed = [folder for folder in README_ROW.findall(text) if folder.split("/")[0] in top_levels(layers)]
    if listed != layers:
        return [f"README.md: the layout table lists {' '.join(listed)}; layers.txt says {' '.join(layers)}"]
    return []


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
    show_folders = "--folders" in argv
    args = [a for a in argv if a not in ("--graph", "--folders")]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    layers = read_layers(root)
    edges, faults = graph(root)
    if show:
        for node in sorted(edges):
            if edges[node]:
                print(f"{node} -> {' '.join(sorted(edges[node]))}")
    if show_folders:
        tops = folder_edges(edges)
        for node in sorted(tops):
            print(f"{node} -> {' '.join(sorted(tops[node]))}")
    faults += layer_faults(edges, layers)
    faults += readme_faults(root, layers)
    for loop in cycles(edges):
        steps = [f"{a} -> {b} ({edges[a][b]})" for a, b in zip(loop, loop[1:])]
        faults.append("cycle: " + ", ".join(steps))
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
