#!/usr/bin/env python3
"""keywright-cli at its hidden key prompt, on a real pseudo-terminal.

Two settings: the program alone as the terminal's session leader (how it
leaves the terminal on each way out), and the program started from an
interactive bash with job control (what reaches the shell after a paste, and
Ctrl+Z then fg). The terminal's mode is read from the master side, which
reports the slave's mode, also after the program has ended.

    python3 terminal_test.py --cli build/native/cli/keywright-cli [--bash /bin/bash]
"""

import argparse
import os
import pty
import re
import select
import shutil
import signal
import sys
import tempfile
import termios
import time
import unittest

CLI = ""
BASH = "/bin/bash"

# A guard against a hung program, not a measurement: far above any real run.
HANG_GUARD_SECONDS = 30

KEY_PROMPT = "请粘贴 API Key（输入的内容不会显示），然后按回车：".encode()
SUCCESS = "配置完成！".encode()
CANCELLED = "已取消，没有写入任何文件。\n".encode()
EMPTY_KEY = "配置失败：\nAPI Key 不能为空\n".encode()
SHELL_PROMPT = b"<shell> "


class Terminal:
    """A program on the slave side of a new pseudo-terminal."""

    # Cursor and title controls of a console drawn by Wine.
    ESCAPES = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07")

    def __init__(self, argv, env, cwd, strip_escapes=False):
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.chdir(cwd)
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        self.pid = pid
        self.fd = fd
        self.raw = b""
        self.strip_escapes = strip_escapes
        self.status = None

    @property
    def screen(self):
        """Everything shown, carriage returns (and escape sequences if asked) removed."""
        shown = self.ESCAPES.sub(b"", self.raw) if self.strip_escapes else self.raw
        return shown.replace(b"\r", b"")

    def _read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.fd, 4096)
        except OSError:  # EIO: the slave side is gone
            data = b""
        if not data:
            return None
        self.raw += data
        return True

    def wait_for(self, text, start=0):
        """Reads until `text` appears at or after `start`; returns the offset after it."""
        deadline = time.monotonic() + HANG_GUARD_SECONDS
        while True:
            at = self.screen.find(text, start)
            if at >= 0:
                return at + len(text)
            left = deadline - time.monotonic()
            if left <= 0 or self._read(left) is None:
                raise AssertionError(
                    "never shown: %r\nscreen:\n%s" % (text, self.screen.decode(errors="replace"))
                )

    def wait_for_match(self, pattern, start=0):
        """Reads until `pattern` matches at or after `start`; returns the match."""
        deadline = time.monotonic() + HANG_GUARD_SECONDS
        while True:
            found = re.compile(pattern).search(self.screen, start)
            if found:
                return found
            left = deadline - time.monotonic()
            if left <= 0 or self._read(left) is None:
                raise AssertionError(
                    "never shown: %r\nscreen:\n%s" % (pattern, self.screen.decode(errors="replace"))
                )

    def echo_on(self):
        return bool(termios.tcgetattr(self.fd)[3] & termios.ECHO)

    def wait_for_echo(self, on):
        """Waits until echo is on (or off); False if it never comes to that."""
        deadline = time.monotonic() + HANG_GUARD_SECONDS
        while self.echo_on() != on:
            if time.monotonic() > deadline:
                return False
            self._read(0.01)
        return True

    def send(self, data):
        os.write(self.fd, data)

    def finish(self):
        """Reads to the end and returns the exit status (128 + signal when killed)."""
        deadline = time.monotonic() + HANG_GUARD_SECONDS
        while self._read(max(0.0, deadline - time.monotonic())):
            pass
        if time.monotonic() > deadline:
            os.kill(self.pid, signal.SIGKILL)
        _, status = os.waitpid(self.pid, 0)
        self.status = os.waitstatus_to_exitcode(status)
        if self.status < 0:
            self.status = 128 - self.status
        return self.status

    def close(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.finish()
        os.close(self.fd)


class TerminalCase(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="keywright-terminal-")
        self.user = os.path.join(self.root, "user")
        os.mkdir(self.user)
        self.env = {"PATH": "/usr/bin:/bin", "HOME": self.user, "TERM": "dumb", "LANG": "C.UTF-8"}
        self.terminals = []

    def tearDown(self):
        for t in self.terminals:
            t.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def home(self, name):
        return os.path.join(self.root, name)

    def start(self, argv):
        t = Terminal(argv, self.env, self.root)
        self.terminals.append(t)
        return t

    def assert_key_written(self, home, key):
        with open(os.path.join(home, "config.toml"), "rb") as f:
            config = f.read()
        self.assertIn(b'experimental_bearer_token = "' + key + b'"', config)

    def assert_nothing_written(self, home):
        self.assertFalse(os.path.exists(home), "the Codex home was created")


class AloneAtThePrompt(TerminalCase):
    """The program is the session leader: the terminal's mode after each way out."""

    def test_every_way_out_gives_the_terminal_back(self):
        def typed(data):
            return lambda t: t.send(data)

        def signalled(number):
            return lambda t: os.kill(t.pid, number)

        def ctrl_d_at_the_question(t):
            t.send(b"typed-secret-22\n")  # no key prefix: the question comes
            t.wait_for(b"[y/N] ")
            t.send(b"\x04")

        cancelled = rb"\n" + re.escape(CANCELLED) + rb"$"
        empty_key = rb"\n" + re.escape(EMPTY_KEY) + rb"$"
        paste = b"\n \n\r\nsk-pasted-0123456789\nsecond line\n"
        rows = [
            # name, what is done at the prompt, exit status, what the screen
            # shows after the prompt (a pattern), key written (None: nothing)
            ("Enter after a key", typed(b"sk-typed-01234567\n"), 0, rb"\n", b"sk-typed-01234567"),
            ("paste led by blank lines", typed(paste), 0, rb"\n", b"sk-pasted-0123456789"),
            ("Ctrl+D after part of a key", typed(b"sk-part\x04"), 1, cancelled, None),
            ("Ctrl+D after a blank line", typed(b"\nsk-part\x04"), 1, rb"\n" + cancelled, None),
            ("Ctrl+D at an empty prompt", typed(b"\x04"), 1, empty_key, None),
            ("Ctrl+D at the question", ctrl_d_at_the_question, 1, rb".*\[y/N\] " + cancelled, None),
            ("Ctrl+C", typed(b"sk-part\x03"), 128 + signal.SIGINT, rb"$", None),
            ("SIGTERM", signalled(signal.SIGTERM), 128 + signal.SIGTERM, rb"$", None),
            ("SIGHUP", signalled(signal.SIGHUP), 128 + signal.SIGHUP, rb"$", None),
        ]
        for n, (name, act, status, after, key) in enumerate(rows):
            with self.subTest(name):
                home = self.home("home%d" % n)
                t = self.start([CLI, "apply", "--home", home])
                shown = t.wait_for(KEY_PROMPT)
                self.assertTrue(t.wait_for_echo(False), "echo never went off")
                act(t)
                self.assertEqual(t.finish(), status, t.screen.decode(errors="replace"))
                self.assertTrue(t.echo_on(), "echo stayed off after: " + name)
                rest = t.screen[shown:]
                self.assertTrue(re.match(after, rest, re.DOTALL), rest.decode(errors="replace"))
                if key is None:
                    self.assert_nothing_written(home)
                else:
                    self.assert_key_written(home, key)
                    self.assertNotIn(key, t.screen, "the key was echoed")


class FromAShell(TerminalCase):
    """Started from an interactive bash with job control, as a user runs it."""

    def start_shell(self):
        self.env["PS1"] = SHELL_PROMPT.decode()
        # No line editing: the shell reads lines through the terminal's own
        # echo, as the program does, and keeps job control.
        t = self.start([BASH, "--norc", "--noprofile", "--noediting", "-i"])
        t.wait_for(SHELL_PROMPT)
        return t

    def exit_status_in_shell(self, t, start):
        t.send(b"echo status-$?-end\n")
        return int(t.wait_for_match(rb"\nstatus-(\d+)-end\n", start).group(1))

    def test_the_rest_of_a_paste_never_reaches_the_shell(self):
        t = self.start_shell()
        home = self.home("codex")
        t.send(b"'" + CLI.encode() + b"' apply --home '" + home.encode() + b"'\n")
        shown = t.wait_for(KEY_PROMPT)
        self.assertTrue(t.wait_for_echo(False), "echo never went off")
        # A key copied from a web page: a line break before it, a command after it.
        t.send(b"\nsk-pasted-0123456789\ntouch pwned\necho leaked-$((6*7))\n")
        done = t.wait_for(SUCCESS, shown)
        end = t.wait_for(SHELL_PROMPT, done)
        self.assertEqual(self.exit_status_in_shell(t, end), 0)
        self.assert_key_written(home, b"sk-pasted-0123456789")
        pwned = os.path.join(self.root, "pwned")
        self.assertFalse(os.path.exists(pwned), "the shell ran the paste")
        self.assertNotIn(b"leaked-42", t.screen)
        self.assertNotIn(b"sk-pasted", t.screen, "the key was echoed")

    def test_echo_stays_off_after_ctrl_z_and_fg(self):
        t = self.start_shell()
        home = self.home("codex")
        t.send(b"'" + CLI.encode() + b"' apply --home '" + home.encode() + b"'\n")
        t.wait_for(KEY_PROMPT)
        self.assertTrue(t.wait_for_echo(False), "echo never went off")

        t.send(b"\x1a")
        stopped = t.wait_for(b"Stopped")
        t.wait_for(SHELL_PROMPT, stopped)
        self.assertTrue(t.echo_on(), "the shell got the terminal without echo")

        t.send(b"fg\n")
        resumed = t.wait_for(b"apply --home", stopped)
        self.assertTrue(t.wait_for_echo(False), "echo stayed on after fg")
        t.send(b"sk-after-resume-0123\n")
        done = t.wait_for(SUCCESS, resumed)
        end = t.wait_for(SHELL_PROMPT, done)
        self.assertEqual(self.exit_status_in_shell(t, end), 0)
        self.assertNotIn(b"sk-after-resume", t.screen, "the key was echoed after fg")
        self.assert_key_written(home, b"sk-after-resume-0123")


def main():
    global CLI, BASH
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--bash", default=BASH)
    args, rest = parser.parse_known_args()
    CLI = os.path.abspath(args.cli)
    BASH = args.bash
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
