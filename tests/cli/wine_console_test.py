#!/usr/bin/env python3
"""keywright-cli.exe at its hidden key prompt in a Wine console.

Wine's cmd runs on a pseudo-terminal, so the console is the real console
code of the Windows build (ReadConsoleW, FlushConsoleInputBuffer, the
Ctrl+D wake-up), with cmd as the shell that would run the rest of a paste.

Under Wine, Ctrl+Z from a Unix terminal never reaches the program as a
character, so only Ctrl+D is tried here.

    python3 wine_console_test.py --exe build/windows/cli/keywright-cli.exe \\
        --wine-run tools/wine-run.sh
"""

import argparse
import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import terminal_test  # noqa: E402
from terminal_test import Terminal  # noqa: E402

EXE = ""
WINE_RUN = ""

# Markers without spaces: Wine's console may draw a space as a cursor move.
KEY_PROMPT = "请粘贴".encode()
SUCCESS = "配置完成！".encode()
CANCELLED = "已取消，没有写入任何文件。".encode()
EMPTY_KEY = "配置失败：\n".encode()
CMD_PROMPT = b">"


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class WineConsole(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="keywright-wineconsole-")
        env = dict(os.environ)
        env["TERM"] = "xterm"
        self.cmd = Terminal([WINE_RUN, "cmd"], env, self.root, strip_escapes=True)
        self.cmd.wait_for(CMD_PROMPT)
        # Wine's console reads the terminal raw once it is ready (until then
        # the terminal itself would turn a typed carriage return into a line feed).
        self.assertTrue(self.cmd.wait_for_echo(False), "Wine's console never took the terminal")

    def tearDown(self):
        self.cmd.send(b"exit\r")
        self.cmd.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def start_apply(self, home):
        start = len(self.cmd.screen)
        line = '"%s" apply --home "%s"\r' % (windows_path(EXE), windows_path(home))
        self.cmd.send(line.encode())
        return self.cmd.wait_for(KEY_PROMPT, start)

    def exit_status(self, start):
        self.cmd.send(b"echo status-%ERRORLEVEL%-end\r")
        return int(self.cmd.wait_for_match(rb"\nstatus-(\d+)-end", start).group(1))

    def config(self, home):
        with open(os.path.join(home, "config.toml"), "rb") as f:
            return f.read()

    def test_the_rest_of_a_paste_never_reaches_cmd(self):
        home = os.path.join(self.root, "codex")
        shown = self.start_apply(home)
        self.cmd.send(b"\rsk-wine-0123456789\recho leaked>pwned.txt\r")
        done = self.cmd.wait_for(SUCCESS, shown)
        self.assertEqual(self.exit_status(done), 0)
        self.assertIn(b'experimental_bearer_token = "sk-wine-0123456789"', self.config(home))
        self.assertFalse(os.path.exists(os.path.join(self.root, "pwned.txt")), "cmd ran the paste")
        self.assertNotIn(b"sk-wine", self.cmd.screen, "the key was echoed")

    def test_ctrl_d_cancels_or_reports_the_empty_key_on_a_new_line(self):
        rows = [
            # name, typed at the prompt, what follows the prompt on a new line
            ("after part of a key", b"sk-part\x04", CANCELLED),
            ("at an empty prompt", b"\x04", EMPTY_KEY),
        ]
        for n, (name, typed, after) in enumerate(rows):
            with self.subTest(name):
                home = os.path.join(self.root, "home%d" % n)
                shown = self.start_apply(home)
                self.cmd.send(typed)
                at = self.cmd.wait_for(after, shown)
                between = self.cmd.screen[shown : at - len(after)]
                self.assertRegex(between, rb"^[^\n]*\n\s*$", "not on a new line")
                self.assertEqual(self.exit_status(at), 1)
                self.assertFalse(os.path.exists(home), "a cancelled apply created the home")
                self.assertNotIn(b"sk-part", self.cmd.screen, "the key was echoed")


def main():
    global EXE, WINE_RUN
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--wine-run", required=True)
    args, rest = parser.parse_known_args()
    EXE = os.path.abspath(args.exe)
    WINE_RUN = os.path.abspath(args.wine_run)
    # Wine starts slowly on a busy machine; still only a guard against a hang.
    terminal_test.HANG_GUARD_SECONDS = 120
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
