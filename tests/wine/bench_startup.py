#!/usr/bin/env python3
"""Start-up time of keywright.exe under Wine, and what the file is made of.

Measures, inside Wine, the time from CreateProcessW to the moment the window's
status field first holds text (the driver polls it), for several runs after
one unmeasured warm-up run, and prints the median. Also prints the size of the
exe and the DLLs it imports (objdump -p).

  bench_startup.py --exe keywright.exe --driver keywright_wine_driver.exe [--runs 7]
  bench_startup.py --exe before/keywright.exe --exe keywright.exe --driver ... --runs 15

With --exe given more than once, the programs are timed in turn in the same
session, run by run, so that a change of the machine's load hits each alike:
the fair way to compare two builds.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winegui  # noqa: E402


def imported_dlls(exe):
    for tool in ("x86_64-w64-mingw32-objdump", "objdump"):
        try:
            out = subprocess.run([tool, "-p", exe], capture_output=True, text=True, check=True).stdout
        except (OSError, subprocess.CalledProcessError):
            continue
        return re.findall(r"DLL Name: (\S+)", out)
    return ["(objdump not found)"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", required=True, action="append", help="keywright.exe (repeat to compare builds)")
    parser.add_argument("--driver", required=True)
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()

    label = (lambda exe: "keywright.exe") if len(args.exe) == 1 else (lambda exe: exe)
    for exe in args.exe:
        size = os.path.getsize(exe)
        print("%s: %d bytes (%.0f KiB)" % (label(exe), size, size / 1024))
        print("imported DLLs: %s" % ", ".join(imported_dlls(exe)))

    session = winegui.Session(args.driver)
    try:
        home = os.path.join(session.tmp, "测试用户")
        os.makedirs(home)
        env = ["CODEX_HOME=" + winegui.windows_path(os.path.join(home, ".codex"))]
        programs = [(label(exe), exe, env) for exe in args.exe] + [
            # Wine's floor: a window of the same class that fills its field
            # without any file query or task-list run.
            ("empty window (driver baseline-window)", args.driver, ["arg:baseline-window"]),
        ]
        # Alternate the two programs so that a change in machine load hits both.
        times = {name: [] for name, _, _ in programs}
        for run in range(args.runs + 1):
            for name, exe, changes in programs:
                session.driver.request("start", winegui.windows_path(exe), winegui.windows_path(session.tmp), *changes)
                ms, line = session.startup_ms()
                session.driver.request("window", winegui.WAIT_MS)
                session.close_window()
                code = session.wait_exit()
                if code != 0:
                    raise winegui.Failure("%s: exit status %d after run %d" % (name, code, run))
                if run == 0:
                    print("%s warm-up run: %.1f ms (not counted); status line: %s" % (name, ms, line))
                else:
                    times[name].append(ms)
        for name, values in times.items():
            print("%s, start to first status line, %d runs (ms): %s" % (name, len(values), " ".join("%.1f" % t for t in values)))
            print("  median: %.1f ms, min: %.1f ms, max: %.1f ms" % (statistics.median(values), min(values), max(values)))
        print("load average (1, 5, 15 min): %.2f %.2f %.2f on %d CPUs" % (*os.getloadavg(), os.cpu_count()))
    finally:
        session.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
