#!/usr/bin/env python3
"""The rooms of the product and what each may use, checked on the includes.

Each room is a library whose link line reaches only the rooms below it; this
test reads every product file's quoted includes and fails on one that reaches
a room it may not use, and on a cycle of includes. A call needs the declaring
header, so a rule that called file code, or a core header that declared what
a front end defines, shows up here before it shows up at link time.

    layout_test.py <source folder>
"""
import pathlib
import re
import sys

# room -> what its files may include (a folder, or one header). The first
# matching room of a file is its room, so the longer names come first.
ROOMS = {
    "config/catalogue": ["config/catalogue"],
    "config/rules": ["config/rules", "config/catalogue", "platform/result.h"],
    "config/store": ["config/store", "config/rules", "config/catalogue", "platform/platform.h",
                     "platform/result.h"],
    "config/doctor": ["config/doctor", "config/store", "config/rules", "config/catalogue",
                      "platform/platform.h", "platform/result.h"],
    "platform": ["platform"],
    "cli": ["cli", "config", "platform"],
    "ui": ["ui", "config", "platform"],
    "app": ["app", "ui", "config", "platform"],
}
# Headers for tests: besides the tests, only the file that defines what they
# declare may include them.
TEST_ONLY = {
    "config/store/backup_clock.h": "config/store/backup.cpp",
    "ui/window_controls.h": "ui/window.cpp",
}
SOURCE = re.compile(r"\.(h|cpp)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SYSTEM_HEADER = re.compile(r'^\s*#\s*include\s+<(windows|winhttp|shlobj|objbase)\.h>',
                           re.MULTILINE | re.IGNORECASE)


def room_of(path):
    for room in ROOMS:
        if path == room or path.startswith(room + "/"):
            return room
    return None


def allowed(room, included):
    return any(included == use or included.startswith(use + "/") for use in ROOMS[room])


def product_files(root):
    for path in sorted(root.rglob("*")):
        relative = path.relative_to(root).as_posix()
        if path.is_file() and SOURCE.search(relative) and room_of(relative):
            yield relative


def find_cycle(graph):
    """One include cycle as a list of files, or None."""
    state = {}  # 1: on the current path, 2: done

    def visit(node, path):
        state[node] = 1
        path.append(node)
        for child in graph.get(node, ()):
            if state.get(child) == 1:
                return path[path.index(child):] + [child]
            if child not in state:
                found = visit(child, path)
                if found:
                    return found
        path.pop()
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [])
            if found:
                return found
    return None


def check(root):
    problems = []
    graph = {}
    files = list(product_files(root))
    for relative in files:
        text = (root / relative).read_text(encoding="utf-8")
        room = room_of(relative)
        includes = INCLUDE.findall(text)
        graph[relative] = [i for i in includes if (root / i).is_file()]
        for included in includes:
            if not (root / included).is_file():
                problems.append(f"{relative}: includes {included}, which is not in the tree")
            elif not allowed(room, included):
                problems.append(f"{relative} ({room}) may not use {included}")
            elif included in TEST_ONLY and relative not in (included, TEST_ONLY[included]):
                problems.append(f"{relative}: {included} is for tests only")
        if relative.startswith("config/") and SYSTEM_HEADER.search(text):
            problems.append(f"{relative}: the core reaches the system only through platform/")
    cycle = find_cycle(graph)
    if cycle:
        problems.append("include cycle: " + " -> ".join(cycle))
    return files, problems


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    files, problems = check(root)
    if not files:
        print(f"no product files under {root}")
        return 1
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"{len(files)} files: every include within its room's reach, no cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
