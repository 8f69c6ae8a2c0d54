"""Shared pieces of the tests that run the real Codex CLI against the fake gateway.

- `isolate_network()`: re-runs the calling script in a network namespace of its
  own with only the loopback interface up, so Codex's own calls to the outside
  (plugin sync, update checks) fail at once and only 127.0.0.1 can be reached.
- `codex_program(version, system)`: the cached Codex build (tools/codex-install.sh).
- `codex_env(...)`: the environment of one Codex run: CODEX_HOME set, the
  machine's OPENAI_* and certificate variables cleared.
- `run_codex(...)`: `codex exec` with standard input from the null device,
  bounded by a timeout.
- `run_rows(...)`: the rows of a table a few at a time, each with a fake
  gateway of its worker's own, results in the table's order.
- `run_linux_rows(...)`: a table of rows against the Linux build, with the
  PASS/FAIL lines and the closing count.
"""

import argparse
import concurrent.futures
import contextlib
import fcntl
import os
import queue
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import uuid

from fake_gateway import Gateway

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
INSTALL = os.path.join(REPO, "tools", "codex-install.sh")
PINS = os.path.join(REPO, "tools", "codex-versions.txt")
CODEX_TIMEOUT_S = 90
PROMPT = "Reply with the text the gateway gives you."
NETNS_MARK = "KEYWRIGHT_CODEX_NETNS"
# A Codex turn spends most of its seconds waiting (its start-up, the stream, its
# shutdown) and little of them on a core, so rows run this many at a time
# (KEYWRIGHT_CODEX_ROW_JOBS=1: one after another, as when reading a failure).
ROW_JOBS = 4
ROW_JOBS_VARIABLE = "KEYWRIGHT_CODEX_ROW_JOBS"

# Variables of this machine or of a developer's shell that would steer Codex
# past the file under test: a key or address of their own, a certificate store.
CLEARED = ("OPENAI_API_KEY", "OPENAI_BASE_URL", "OPENAI_ORGANIZATION", "OPENAI_PROJECT", "CODEX_HOME",
           "CODEX_API_KEY", "CODEX_CA_CERTIFICATE", "SSL_CERT_FILE", "SSL_CERT_DIR", "HTTPS_PROXY",
           "HTTP_PROXY", "ALL_PROXY", "https_proxy", "http_proxy", "all_proxy", "NO_PROXY", "no_proxy",
           "RUST_LOG")


class Failure(AssertionError):
    pass


def _loopback_up():
    siocgifflags, siocsifflags, iff_up = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH14x", b"lo", 0)
        flags = struct.unpack("16sH14x", fcntl.ioctl(s, siocgifflags, request))[1]
        fcntl.ioctl(s, siocsifflags, struct.pack("16sH14x", b"lo", flags | iff_up))


def isolate_network():
    """Runs the rest of this script in a loopback-only network namespace.

    Re-executes the script under `unshare --net` once; in the namespace, brings
    the loopback interface up. Where namespaces cannot be made (not root, no
    unshare), the script fails: it must not let Codex reach the network.
    """
    if os.environ.get(NETNS_MARK) == "1":
        _loopback_up()
        return
    env = dict(os.environ)
    env[NETNS_MARK] = "1"
    # Root makes the namespace directly; anyone else through a user namespace.
    command = ["unshare", "--net"] + ([] if os.geteuid() == 0 else ["--map-root-user"])
    command += ["--", sys.executable] + sys.argv
    try:
        result = subprocess.run(command, env=env)
    except FileNotFoundError:
        sys.stderr.write("FAIL: unshare (util-linux) is missing; the Codex tests run only in a network "
                         "namespace of their own\n")
        sys.exit(1)
    sys.exit(result.returncode)


def codex_program(version, system):
    """The path of a pinned Codex build, fetched into the cache on first use."""
    result = subprocess.run(["bash", INSTALL, "path", version, system], capture_output=True, text=True)
    if result.returncode != 0:
        raise Failure("Codex %s for %s is not available:\n%s" % (version, system, result.stderr.strip()))
    return result.stdout.strip().splitlines()[-1]


def pinned_versions(system):
    result = subprocess.run(["bash", INSTALL, "list", system], capture_output=True, text=True, check=True)
    return result.stdout.split()


def newest_version(system):
    versions = pinned_versions(system)

    def key(v):
        return tuple(int(p) for p in v.split("."))

    return max(versions, key=key)


def codex_env(codex_home, extra=None):
    env = {k: v for k, v in os.environ.items() if k not in CLEARED and k != NETNS_MARK}
    if codex_home is not None:
        env["CODEX_HOME"] = codex_home
    # No colour codes in what we search for the reply.
    env["NO_COLOR"] = "1"
    env.update(extra or {})
    return env


def lay_out_home(path):
    """A Codex home as Codex leaves it after its first run: an installation id.

    Codex writes installation_id itself on first use; Wine 8 fails while Codex
    locks that file (see TESTING.md), so every home starts with one.
    """
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, "installation_id"), "w", encoding="ascii") as f:
        f.write(str(uuid.uuid4()))


class Run:
    def __init__(self, returncode, stdout, stderr, timed_out):
        self.returncode, self.stdout, self.stderr, self.timed_out = returncode, stdout, stderr, timed_out

    def describe(self):
        state = "timed out" if self.timed_out else "exit %s" % self.returncode
        return "%s\n--- stdout ---\n%s\n--- stderr (end) ---\n%s" % (state, self.stdout[-2000:], self.stderr[-3000:])


def run_codex(program, env, cwd, prefix=(), timeout=CODEX_TIMEOUT_S):
    """`codex exec` for one turn (after `prefix`, such as wine); never waits longer than `timeout`."""
    return run_bounded(list(prefix) + [program, "exec", "--skip-git-repo-check", PROMPT], env, cwd, timeout)


def run_bounded(command, env, cwd, timeout):
    """Runs a command with standard input from the null device; kills its process group after `timeout`."""
    proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=env, cwd=cwd, start_new_session=True)
    try:
        out, err = proc.communicate(timeout=timeout)
        timed_out = False
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, 9)
        out, err = proc.communicate()
        timed_out = True
    return Run(proc.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace"), timed_out)


def run_cli(cli, args, key=None, env=None, timeout=60):
    """keywright-cli with the key on standard input, as a script would give it."""
    result = subprocess.run([cli] + list(args), input=(key or "").encode(), capture_output=True, env=env,
                            timeout=timeout)
    return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")


def row_arguments(doc, extra=None):
    """The arguments of a test that runs its rows against one pinned Linux Codex;
    `extra(parser)` adds the test's own."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", required=True, help="keywright-cli (native build)")
    parser.add_argument("--version", required=True, help="a pinned Codex version (tools/codex-versions.txt)")
    parser.add_argument("--row", action="append", help="run only this row (repeatable)")
    if extra:
        extra(parser)
    parser.add_argument("--work-dir", default=os.getcwd(), help="where the test homes go (not the temp folder)")
    parser.add_argument("--keep", action="store_true", help="keep the test homes")
    args = parser.parse_args()
    args.cli = os.path.abspath(args.cli)
    return args


def row_jobs():
    value = os.environ.get(ROW_JOBS_VARIABLE, "")
    return int(value) if value.isdigit() and int(value) > 0 else ROW_JOBS


def run_rows(rows, run_row, gateway_lifetime_s, slow=lambda row: False):
    """Runs `run_row(row, gateway)` for every row, `row_jobs()` rows at a time,
    the rows `slow` names first (a row that waits out Codex's whole bound, say),
    so that the last row to finish is a short one.

    Each worker has a fake gateway of its own (mode "ok"), which a row has to
    itself while it runs: a row clears its gateway's record and reads it after
    Codex's turn, so two rows never see each other's requests. Yields
    (row, seconds, note, failure) in the table's order, each as soon as it and
    the rows before it are done; `failure` is the row's `Failure` or None. Any
    other exception ends the run with it, as a row run alone would.
    """
    jobs = min(row_jobs(), max(1, len(rows)))
    with contextlib.ExitStack() as stack:
        idle = queue.Queue()
        for _ in range(jobs):
            idle.put(stack.enter_context(Gateway(mode="ok", lifetime_s=gateway_lifetime_s)))

        def one(row):
            gateway = idle.get()
            started = time.monotonic()
            try:
                try:
                    return run_row(row, gateway), None, time.monotonic() - started
                except Failure as e:
                    return None, e, time.monotonic() - started
            finally:
                idle.put(gateway)

        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            started = {id(row): pool.submit(one, row) for row in sorted(rows, key=lambda row: not slow(row))}
            for row, future in [(row, started[id(row)]) for row in rows]:
                note, failure, seconds = future.result()
                yield row, seconds, note, failure


def run_linux_rows(args, rows, run_row, what, row_seconds, skipped=()):
    """Runs `run_row(row, program, gateway, work)` for each row (each has a `name`).

    Fetches the pinned Linux build first (a machine's first run downloads it),
    then shuts out the network, lays the homes in a scratch folder below
    `args.work_dir` (removed unless `args.keep`), runs the rows through
    `run_rows` (each row's homes are its own), and prints one SKIP line for
    each (name, reason) of `skipped`, one PASS or FAIL line a row, a note after
    PASS when `run_row` returns one, and the count. Returns the exit status.
    """
    if not rows and not skipped:
        print("FAIL: no row named %s" % args.row)
        return 1
    try:
        program = codex_program(args.version, "linux")
    except Failure as e:
        print("FAIL: %s" % e, flush=True)
        return 1
    isolate_network()
    for name, reason in skipped:
        print("SKIP %s: %s" % (name, reason), flush=True)
    work = tempfile.mkdtemp(prefix="codex-%s-" % args.version, dir=args.work_dir)
    failed = []
    try:
        for row, seconds, note, failure in run_rows(
                rows, lambda row, gateway: run_row(row, program, gateway, work), len(rows) * row_seconds):
            if failure:
                failed.append(row.name)
                print("FAIL %s: %s" % (row.name, failure), flush=True)
            else:
                print("PASS %s (%.1f s)%s" % (row.name, seconds, " - " + note if note else ""), flush=True)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    print("Codex %s (linux)%s: %d passed, %d failed%s" % (args.version, what, len(rows) - len(failed), len(failed),
                                                           ", %d skipped" % len(skipped) if skipped else ""))
    return 1 if failed else 0
