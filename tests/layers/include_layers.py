#!/usr/bin/env python3
"""Checks that the tools' includes run one way: from the commands down to the
platform, never back up, and never from one tool into another's files.

Each folder has a floor (below); a file may include files of its own folder
and of lower floors only, and no file reaches itself through its includes.
tools/common is below every tool, and a tool never includes another tool's
files.

    include_layers.py REPO
"""
import re
import sys
from pathlib import Path

FLOORS = [
    # sfxbuild, top down (its main() above all)
    "sfxbuild", "sfxbuild/commands", "sfxbuild/packing", "sfxbuild/zip", "sfxbuild/image", "sfxbuild/files", "sfxbuild/text",
    # what both tools use, top down
    "common/zip", "common/program", "common/files", "common/text", "common/platform", "common",
]
TOOLS = {"sfxbuild", "sfxrun"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path):
    """The folder of a path relative to tools/ as FLOORS names it, or the tool's own name."""
    parts = Path(path).parts
    for depth in (2, 1):
        name = "/".join(parts[:depth])
        if name in FLOORS:
            return name
    return parts[0]


def includes(repo):
    """Every include of a file of tools/ by a file of tools/: (source, target), relative to tools/."""
    tools = repo / "tools"
    for source in sorted(p for p in tools.rglob("*") if p.suffix in (".h", ".cpp")):
        for target in INCLUDE.findall(source.read_text(encoding="utf-8")):
            if (tools / target).exists():
                yield source.relative_to(tools).as_posix(), target


def layer_problems(edges):
    found = []
    for source, target in edges:
        here, there = folder_of(source), folder_of(target)
        tool_here, tool_there = here.split("/")[0], there.split("/")[0]
        where = f"tools/{source} includes {target}"
        if tool_here != tool_there and tool_there != "common":
            found.append(f"{where}: " + ("the common code uses a tool" if tool_here == "common" else "another tool's file"))
        elif here in FLOORS and there in FLOORS and FLOORS.index(there) < FLOORS.index(here):
            found.append(f"{where}: upwards, from {here} to {there}")
        elif tool_here == "sfxbuild" and (here not in FLOORS or there not in FLOORS) and here != there:
            found.append(f"{where}: a folder of sfxbuild without a floor")
    return found


def cycle_problems(edges):
    """Files (a header and its source as one) that reach themselves through includes."""
    graph = {}
    for source, target in edges:
        a, b = source.rsplit(".", 1)[0], target.rsplit(".", 1)[0]
        if a != b:
            graph.setdefault(a, set()).add(b)
    found, state = [], {}

    def visit(node, path):
        state[node] = "open"
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                found.append("a cycle: " + " -> ".join(path[path.index(nxt):] + [nxt]))
            elif nxt not in state:
                visit(nxt, path + [nxt])
        state[node] = "done"

    for node in sorted(graph):
        if node not in state:
            visit(node, [node])
    return found


def problems(repo):
    edges = list(includes(repo))
    return layer_problems(edges) + cycle_problems(edges)


def main():
    found = problems(Path(sys.argv[1]))
    for line in found:
        print(line)
    print(f"{len(found)} includes against the floors")
    sys.exit(1 if found else 0)


if __name__ == "__main__":
    main()
