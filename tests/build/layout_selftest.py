#!/usr/bin/env python3
"""The layout check itself, on small trees: it must fail on each fault it is
there to catch, and pass a tree that keeps to the rooms."""
import pathlib
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import layout_test  # noqa: E402

# name, files of the tree, the problem expected ("" for none)
CASES = [
    ("rooms kept", {
        "config/rules/merge.h": '#include "config/catalogue/messages.h"\n#include "platform/result.h"\n',
        "config/catalogue/messages.h": "",
        "platform/result.h": "",
        "config/store/update.cpp": '#include "config/rules/merge.h"\n#include "platform/platform.h"\n',
        "platform/platform.h": '#include "platform/result.h"\n',
        "cli/online.h": '#include "config/doctor/doctor.h"\n',
        "config/doctor/doctor.h": "",
    }, ""),
    ("a rule reaching the store", {
        "config/rules/guard.cpp": '#include "config/store/update.h"\n',
        "config/store/update.h": "",
    }, "config/rules/guard.cpp (config/rules) may not use config/store/update.h"),
    ("a rule reaching file code", {
        "config/rules/text.cpp": '#include "platform/platform.h"\n',
        "platform/platform.h": "",
    }, "may not use platform/platform.h"),
    ("the core declaring what a front end defines", {
        "config/doctor/doctor.cpp": '#include "cli/online.h"\n',
        "cli/online.h": "",
    }, "config/doctor/doctor.cpp (config/doctor) may not use cli/online.h"),
    ("the catalogue reaching the store", {
        "config/catalogue/messages.cpp": '#include "config/store/backup.h"\n',
        "config/store/backup.h": "",
    }, "may not use config/store/backup.h"),
    ("a front end reaching the other", {
        "ui/commands.cpp": '#include "cli/diff.h"\n',
        "cli/diff.h": "",
    }, "ui/commands.cpp (ui) may not use cli/diff.h"),
    ("an include cycle within a room", {
        "config/store/backup.h": '#include "config/store/update.h"\n',
        "config/store/update.h": '#include "config/store/backup.h"\n',
    }, "include cycle: config/store/backup.h -> config/store/update.h -> config/store/backup.h"),
    ("the system's header in the core", {
        "config/store/home.cpp": "#include <windows.h>\n",
    }, "config/store/home.cpp: the core reaches the system only through platform/"),
    ("a header for tests in the product", {
        "ui/commands.cpp": '#include "ui/window_controls.h"\n',
        "ui/window_controls.h": "",
    }, "ui/commands.cpp: ui/window_controls.h is for tests only"),
    ("a header for tests in the file it declares", {
        "ui/window.cpp": '#include "ui/window_controls.h"\n',
        "ui/window_controls.h": "",
    }, ""),
    ("an include of a missing file", {
        "config/rules/merge.cpp": '#include "config/rules/gone.h"\n',
    }, "includes config/rules/gone.h, which is not in the tree"),
]


def main():
    failed = 0
    for name, files, expected in CASES:
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            for relative, text in files.items():
                (root / relative).parent.mkdir(parents=True, exist_ok=True)
                (root / relative).write_text(text, encoding="utf-8")
            _, problems = layout_test.check(root)
        ok = (not problems) if not expected else any(expected in p for p in problems)
        if not ok:
            failed += 1
            print(f"FAIL {name}: expected {expected or 'no problem'!r}, got {problems}")
        else:
            print(f"ok   {name}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
