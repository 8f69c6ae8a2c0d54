#!/usr/bin/env python3
"""What a linked program is made of, from the GNU linker's map (-Wl,-Map,FILE).

    size-report.py MAP [--objects N] [--symbols N] [--compare OLD_MAP]

Adds up the bytes of every input section the linker kept, by object file (an
archive member counts as itself: libstdc++.a(fs_ops.o)), and lists the largest
objects and the largest sections (by symbol). With --compare, lists the objects
whose bytes changed most between two maps instead. Sizes are of the sections
before file alignment, so they add up to a little less than the file.

A map of the shipped window program:

    cmake --preset windows-release -B build/size -DCMAKE_EXE_LINKER_FLAGS=-Wl,-Map,keywright.map
    cmake --build build/size --target keywright -j2
    python3 tools/size-report.py build/size/app/keywright.map
"""

import argparse
import collections
import re
import sys

# An output section's first line ("\.text  0x...  0x..."), and an input section's
# line: " .text$name  0xADDRESS  0xSIZE  object", the name sometimes on a line of its own.
OUTPUT_SECTION = re.compile(r"^(\.\w+)\s+0x")
NAME_ALONE = re.compile(r"^ (\S+)$")
INPUT_SECTION = re.compile(r"^ (\S+)?\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$")


def read_map(path):
    """(bytes by object, bytes by (output section, input section, object))."""
    with open(path, errors="replace") as f:
        lines = f.read().split("\n")
    try:
        start = next(i for i, line in enumerate(lines) if line.startswith("Linker script and memory map"))
    except StopIteration:
        sys.exit("%s: not a GNU linker map" % path)
    objects = collections.Counter()
    sections = collections.Counter()
    output = None
    pending = None
    for line in lines[start:]:
        found = OUTPUT_SECTION.match(line)
        if found:
            output = found.group(1)
            continue
        found = NAME_ALONE.match(line)
        if found:
            pending = found.group(1)
            continue
        found = INPUT_SECTION.match(line)
        name, pending = (found.group(1) or pending) if found else None, None
        if not found or output is None:
            continue
        size = int(found.group(2), 16)
        if size == 0:
            continue
        obj = re.sub(r".*/", "", found.group(3).strip())
        objects[obj] += size
        sections[(output, name or "?", obj)] += size
    return objects, sections


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("map")
    parser.add_argument("--objects", type=int, default=30, help="how many objects to list")
    parser.add_argument("--symbols", type=int, default=30, help="how many sections to list")
    parser.add_argument("--compare", metavar="OLD_MAP", help="list the objects that changed since OLD_MAP")
    args = parser.parse_args()

    objects, sections = read_map(args.map)
    if args.compare:
        old, _ = read_map(args.compare)
        names = sorted(set(old) | set(objects), key=lambda o: -abs(objects[o] - old[o]))
        print("%10s %10s %10s  object" % ("before", "after", "change"))
        for name in names[:args.objects]:
            if objects[name] != old[name]:
                print("%10d %10d %+10d  %s" % (old[name], objects[name], objects[name] - old[name], name))
        print("%10d %10d %+10d  in all" % (sum(old.values()), sum(objects.values()),
                                           sum(objects.values()) - sum(old.values())))
        return 0

    print("%10s  object (%d bytes in all)" % ("bytes", sum(objects.values())))
    for name, size in objects.most_common(args.objects):
        print("%10d  %s" % (size, name))
    print()
    print("%10s  %-8s %s" % ("bytes", "section", "input section (symbol) and object"))
    for (output, name, obj), size in sections.most_common(args.symbols):
        print("%10d  %-8s %s  %s" % (size, output, name[:100], obj))
    return 0


if __name__ == "__main__":
    sys.exit(main())
