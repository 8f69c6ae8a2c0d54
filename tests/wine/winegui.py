"""Harness for driving keywright.exe under Wine on a private X display.

One `Session` owns everything a test starts: an Xvfb server (on a free display
picked with -displayfd), the cached Wine prefix (locked for the whole run), the
Windows driver program (driver.cpp) that starts keywright.exe with its own
environment and reads its windows, and xdotool for real keystrokes and clicks.
Every wait is bounded and names what it waited for; `close()` ends every process
it started (keywright.exe through the driver, the prefix's wineserver, Xvfb),
also when a test fails or is interrupted.
"""

import fcntl
import os
import queue
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

WAIT_MS = 30000  # bound of every wait for a window, box, text or exit
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class Failure(AssertionError):
    pass


_log_start = time.monotonic()


def log(message):
    """A time-stamped step on stderr: shown by CTest when a test fails."""
    sys.stderr.write("[%7.2f s] %s\n" % (time.monotonic() - _log_start, message.replace("\n", "\\n")))
    sys.stderr.flush()


def windows_path(unix_path):
    """The Wine path of a Unix path: drive Z: is the Unix root."""
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


def _escape(field):
    return field.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def _unescape(field):
    out, i = [], 0
    while i < len(field):
        c = field[i]
        if c == "\\" and i + 1 < len(field):
            i += 1
            c = {"t": "\t", "n": "\n", "r": "\r"}.get(field[i], field[i])
        out.append(c)
        i += 1
    return "".join(out)


def _terminate_on_sigterm():
    # CTest ends a test that overruns its timeout with SIGTERM: turn it into an
    # exception so the clean-up in `finally` blocks still runs.
    def handler(signum, frame):
        raise KeyboardInterrupt("terminated by signal %d" % signum)

    signal.signal(signal.SIGTERM, handler)


def _die_with_parent():
    # The X server must not outlive a test that is killed outright (SIGKILL
    # leaves no chance for clean-up code): Linux ends it with its parent.
    try:
        import ctypes
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except OSError:
        pass


class Xvfb:
    """A virtual X server on a display it picks itself, ended by its PID."""

    def __init__(self, size="2048x1536x24"):
        read_fd, write_fd = os.pipe()
        self.errors = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", size, "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=self.errors, preexec_fn=_die_with_parent)
        os.close(write_fd)
        number = b""
        end = time.monotonic() + WAIT_MS / 1000
        try:
            while not number.endswith(b"\n"):
                left = end - time.monotonic()
                ready, _, _ = select.select([read_fd], [], [], max(0, left))
                if not ready:
                    raise Failure("timeout after %d ms waiting for Xvfb to report its display number" % WAIT_MS)
                chunk = os.read(read_fd, 64)
                if not chunk:
                    self.errors.seek(0)
                    raise Failure("Xvfb ended before reporting a display: %s" % self.errors.read().decode(errors="replace"))
                number += chunk
        except BaseException:
            self.stop()
            raise
        finally:
            os.close(read_fd)
        self.display = ":" + number.decode().strip()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def prefix_path():
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.environ.get("KEYWRIGHT_GUI_WINEPREFIX") or os.path.join(cache, "keywright", "wine-gui")


class Driver:
    """The Windows driver program in `serve` mode, spoken to line by line."""

    def __init__(self, exe, env):
        self.proc = subprocess.Popen(["wine", exe, "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            self.lines.put(raw.decode("utf-8", errors="replace").rstrip("\r\n"))
        self.lines.put(None)

    def request(self, *fields, budget_ms=WAIT_MS):
        """Sends one request and returns (fields, rows); raises Failure on "err"."""
        started = time.monotonic()
        try:
            return self._request(fields, budget_ms)
        finally:
            log("%6.0f ms  driver %s" % ((time.monotonic() - started) * 1000, " ".join(str(f) for f in fields)[:100]))

    def _request(self, fields, budget_ms):
        line = "\t".join(_escape(str(f)) for f in fields) + "\n"
        try:
            self.proc.stdin.write(line.encode("utf-8"))
            self.proc.stdin.flush()
        except BrokenPipeError:
            raise Failure("the driver program has ended; request was: %s" % fields[0])
        rows = []
        # The driver bounds its own waits; this bound only catches a driver that hangs.
        end = time.monotonic() + budget_ms / 1000 + 20
        while True:
            try:
                reply = self.lines.get(timeout=max(0.1, end - time.monotonic()))
            except queue.Empty:
                raise Failure("the driver did not answer request %r within %d ms" % (fields[0], budget_ms + 20000))
            if reply is None:
                raise Failure("the driver program ended during request %r" % (fields[0],))
            parts = [_unescape(p) for p in reply.split("\t")]
            if parts[0] == "row":
                rows.append(parts[1:])
            elif parts[0] == "ok":
                return parts[1:], rows
            elif parts[0] == "err":
                raise Failure("%s: %s" % (fields[0], parts[1] if len(parts) > 1 else ""))
            # Anything else is stray output of Wine itself: skip it.

    def quit(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write(b"quit\n")
                self.proc.stdin.flush()
                self.proc.wait(10)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()


class Box:
    def __init__(self, fields):
        self.caption, self.text, owner = fields[:3]
        self.owned = owner == "owned"
        self.buttons = {}
        for b in fields[3:]:
            ident, _, label = b.partition(":")
            self.buttons[int(ident)] = label

    def __repr__(self):
        return "Box(caption=%r, text=%r, owned=%r, buttons=%r)" % (self.caption, self.text, self.owned, self.buttons)


OK, YES, NO = 1, 6, 7
REQUIRED_TOOLS = [("wine", "wine"), ("wineserver", "wine"), ("Xvfb", "xvfb"), ("xdotool", "xdotool"),
                  ("import", "imagemagick"), ("flock", "util-linux")]


class Session:
    """Xvfb + locked Wine prefix + driver + xdotool, for one test run."""

    def __init__(self, driver_exe, opener_exe=None, tmp_root=None):
        _terminate_on_sigterm()
        self.driver_exe = driver_exe
        self.opener_exe = opener_exe or os.path.join(os.path.dirname(driver_exe), "keywright_wine_opener.exe")
        self.xvfb = None
        self.driver = None
        self.lock = None
        self.tmp = tempfile.mkdtemp(prefix="keywright-e2e-", dir=tmp_root)
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    def _start(self):
        missing = ["%s (Debian package %s)" % (tool, package) for tool, package in REQUIRED_TOOLS if not shutil.which(tool)]
        if missing:
            raise Failure("missing programs: " + ", ".join(missing))
        prefix = prefix_path()
        os.makedirs(os.path.dirname(prefix), exist_ok=True)
        # One run at a time per prefix: a second run would share its wineserver,
        # its desktop process and its clipboard.
        self.lock = open(prefix + ".run.lock", "w")
        fcntl.flock(self.lock, fcntl.LOCK_EX)
        env = dict(os.environ, KEYWRIGHT_GUI_WINEPREFIX=prefix)
        env.pop("CODEX_HOME", None)
        setup = subprocess.run(
            ["bash", "-c", 'source "$1" && keywright_gui_prefix test', "bash",
             os.path.join(REPO, "tools", "wine-gui-prefix.sh")], env=env)
        if setup.returncode != 0:
            raise Failure("setting up the Wine prefix %s failed" % prefix)
        env.update(WINEPREFIX=prefix, WINEARCH="win64", WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        # Wine reads the time zone from TZ; a POSIX value keeps the C runtime and
        # GetLocalTime in agreement.
        env.setdefault("TZ", "UTC0")
        self.prefix = prefix
        # Leftovers of an interrupted earlier run in this prefix.
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
        self.xvfb = Xvfb()
        env["DISPLAY"] = self.xvfb.display
        self.env = env
        self.stage = os.path.join(prefix, "drive_c", "keywright-test")
        os.makedirs(self.stage, exist_ok=True)
        shutil.copyfile(self.opener_exe, os.path.join(self.stage, "opener.exe"))
        self.open_log = os.path.join(self.stage, "opens.log")
        if os.path.exists(self.open_log):
            os.remove(self.open_log)
        self.driver = Driver(self.driver_exe, env)
        self.driver.request("ping", budget_ms=WAIT_MS)
        # 100 % display scale, whatever a run that was killed left behind.
        self.set_dpi(96)

    def close(self):
        """Ends everything this session started; every step runs even if one fails."""
        steps = []
        if self.driver:
            steps += [lambda: self.driver.request("kill", budget_ms=5000), self.driver.quit]
        if self.lock:
            steps.append(lambda: subprocess.run(["wineserver", "-k"], env=self.wine_env(), timeout=60,
                                                stderr=subprocess.DEVNULL))
        if self.xvfb:
            steps.append(self.xvfb.stop)
        if self.lock:
            steps.append(self.lock.close)
        steps.append(lambda: shutil.rmtree(self.tmp, ignore_errors=True))
        for step in steps:
            try:
                step()
            except Exception as e:  # keep cleaning up; report what went wrong
                log("clean-up step failed: %r" % (e,))
        self.driver = self.xvfb = self.lock = None

    def wine_env(self):
        return getattr(self, "env", None) or dict(os.environ, WINEPREFIX=prefix_path())

    # ---- the program under test -------------------------------------------

    def start(self, exe, env_changes=(), cwd=None):
        """Starts keywright.exe and waits for its main window; returns its rectangle."""
        fields, _ = self.driver.request("start", windows_path(exe), windows_path(cwd or self.tmp), *env_changes)
        self.pid = int(fields[0])
        fields, _ = self.driver.request("window", WAIT_MS)
        self.window = {"hwnd": fields[0], "rect": tuple(int(v) for v in fields[1:5]),
                       "client": (int(fields[5]), int(fields[6])), "title": fields[7],
                       "client_size": (int(fields[8]), int(fields[9]))}
        return self.window

    def controls(self):
        _, rows = self.driver.request("controls")
        return [{"class": r[0], "id": int(r[1]), "style": int(r[2]), "text": r[3],
                 "rect": tuple(int(v) for v in r[4:8])} for r in rows]

    def client_size(self, selector):
        """The size of a control's client area: an edit field's without its edge and scroll bar."""
        fields, _ = self.driver.request("client-rect", selector)
        return int(fields[0]), int(fields[1])

    def focus(self):
        """Which control of the program has the keyboard focus: "key", "summary", "button:<label>",
        "window" (the bare main window) or "none"."""
        return self.driver.request("focus")[0][0]

    def set_dpi(self, dpi):
        """The display scale (LogPixels) that programs started from now on see."""
        self.driver.request("dpi", str(dpi))

    def ink(self, shot, within, rect):
        """The size of what is drawn in `rect` (screen coordinates) of the screenshot `shot` of
        the screen rectangle `within`, less the background colour at its corners: (width, height)."""
        left, top, right, bottom = rect
        crop = "%dx%d+%d+%d" % (right - left, bottom - top, left - within[0], top - within[1])
        result = subprocess.run(["convert", shot, "-crop", crop, "+repage", "-fuzz", "15%", "-trim",
                                 "-format", "%w %h", "info:"], capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            raise Failure("convert failed: %s" % result.stderr.strip())
        width, height = (int(v) for v in result.stdout.split())
        return width, height

    def text(self, selector):
        return self.driver.request("text", selector)[0][0]

    def measure(self, height, weight, width, text):
        """(width, height) that `text` takes in a static control `width` wide, in the program's
        face, and the width of the text on one line."""
        fields, _ = self.driver.request("measure", str(height), str(weight), str(width), text)
        return int(fields[0]), int(fields[1]), int(fields[2])

    def wait_text(self, selector, expected):
        return self.driver.request("wait-text", selector, "eq", expected, WAIT_MS)[0][0]

    def wait_text_change(self, selector, old):
        return self.driver.request("wait-text", selector, "ne", old, WAIT_MS)[0][0]

    def box(self):
        return Box(self.driver.request("box", WAIT_MS)[0])

    def answer(self, button):
        self.driver.request("answer", button, WAIT_MS)

    def box_gone(self):
        self.driver.request("gone", WAIT_MS)

    def idle(self):
        """After a box was answered: the command ended without opening another."""
        self.driver.request("idle", WAIT_MS)

    def probe(self, timeout_ms):
        """The window takes a message sent to it within `timeout_ms`, whatever it is doing."""
        self.driver.request("probe", timeout_ms)

    def wait_focus(self, selector):
        """Waits until the window has taken a click on `selector` (a button takes the focus then)."""
        self.driver.request("focus", selector, WAIT_MS)

    def post_command(self, ident):
        self.driver.request("post", ident)

    def close_window(self):
        self.driver.request("close")

    def wait_exit(self):
        return int(self.driver.request("wait-exit", WAIT_MS)[0][0])

    def set_clipboard(self, text):
        self.driver.request("clip", text)

    def startup_ms(self):
        fields, _ = self.driver.request("startup-ms", WAIT_MS)
        return float(fields[0]), fields[1]

    # ---- the person at the keyboard -----------------------------------------

    def xdotool(self, *args):
        log("xdotool " + " ".join(args))
        result = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            raise Failure("xdotool %s failed: %s" % (" ".join(args), result.stderr.strip()))

    def click(self, selector):
        """A real mouse click in the middle of a control of the main window."""
        left, top, right, bottom = (int(v) for v in self.driver.request("rect", selector)[0])
        self.xdotool("mousemove", str((left + right) // 2), str((top + bottom) // 2), "click", "1")

    def type(self, text):
        self.xdotool("type", "--delay", "15", text)

    def key(self, *keys):
        self.xdotool("key", "--delay", "15", *keys)

    def screenshot(self, path, rect):
        left, top, right, bottom = rect
        geometry = "%dx%d+%d+%d" % (right - left, bottom - top, left, top)
        result = subprocess.run(["import", "-display", self.xvfb.display, "-window", "root", "-crop", geometry,
                                 "+repage", path], capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            raise Failure("import failed: %s" % result.stderr.strip())

    def opens(self):
        """What the shell handed to the folder and browser stand-in, one entry per open."""
        if not os.path.exists(self.open_log):
            return []
        with open(self.open_log, encoding="utf-8") as f:
            return f.read().splitlines()
