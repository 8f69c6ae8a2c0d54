#!/usr/bin/env python3
"""What an apply costs next to the least an apply with a backup must do.

    apply_cost.py --cli build/native/cli/keywright-cli [--cli before=OTHER] [--sizes 10K,2,20] [--runs 9]

For each size (MB, or KB with a K) a Codex home is laid out in a temporary folder with a
config.toml of that size (comments, root keys, profile, MCP-server and provider
tables, an old managed block). Then, in turns, one after the other:

  apply  `keywright-cli apply --yes --home HOME < key`: read, merge, back up,
         write in place (the whole process, start-up included);
  floor  `sh -c 'cat config.toml | tee backup > copy'`: the file read once and
         written twice, into a new file and over an existing one.

Before each timed run the home is put back as it was (same bytes, no backups,
the lock file of an earlier apply)
outside the timing, and both commands find the file in the page cache. Each
--cli (NAME=PATH, or a bare path named "apply") is timed in the same turns, so
two builds are compared under the same load. Prints,
per size, the median wall and processor times of each and their ratios. The
peak resident memory of the apply comes from one more run under GNU time
(/usr/bin/time, Debian package "time"), whose small process starts the program:
a peak taken from here would include this Python process, whose high-water mark
a child inherits across exec.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MB = 1024 * 1024
LOCK_FILE = "keywright.lock"


def realistic_config(size):
    """A Codex configuration of about `size` bytes, shaped like a real one."""
    head = (
        "# Codex settings\n"
        'model = "gpt-5-codex"\n'
        'model_provider = "openai"\n'
        'approval_policy = "on-request"\n'
        "# >>> keywright:root >>>\n"
        'model_provider = "newapi"\n'
        "# <<< keywright:root <<<\n\n"
    )
    parts = [head]
    total = len(head)
    n = 0
    while total < size:
        block = (
            "[profiles.p%d]\n"
            'model = "o3"\n'
            'model_provider = "local%d"\n\n'
            "[mcp_servers.s%d]\n"
            'command = "npx"\n'
            'args = [\n  "-y",\n  "@modelcontextprotocol/server-%d",\n]\n'
            'env = { "API_TOKEN" = "t%d", "LOG" = "info" }\n\n'
            "[model_providers.local%d]\n"
            'name = "Local %d"\n'
            'base_url = "http://localhost:%d/v1"\n'
            'wire_api = "responses"\n\n' % (n, n, n, n, n, n, n, 1000 + n % 9000)
        )
        parts.append(block)
        total += len(block)
        n += 1
    # Cut at the end of a table: a cut inside a multi-line array would leave a
    # value open, which the apply refuses to touch.
    return "".join(parts)[:size].rsplit("\n\n", 1)[0].encode() + b"\n"


def timed(argv, stdin_path=None):
    """Wall time of one command and its processor time (user + system, its own
    children included)."""
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    try:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, stdin=stdin, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        elapsed = time.perf_counter() - start
    finally:
        if stdin_path:
            stdin.close()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise SystemExit("%s failed with %d" % (argv[0], proc.returncode))
    return elapsed, usage.ru_utime + usage.ru_stime


def peak_memory(argv, stdin_path, work):
    """Peak resident size (bytes) of one run of `argv`, measured by GNU time."""
    report = os.path.join(work, "time-report")
    with open(stdin_path, "rb") as stdin:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, *argv], stdin=stdin,
                       stdout=subprocess.DEVNULL, check=True)
    with open(report) as f:
        return int(f.read().split()[-1]) * 1024


def parse_size(given):
    """Bytes of a size in MB ("2", "0.5") or in KB ("10K")."""
    if given.upper().endswith("K"):
        return int(float(given[:-1]) * 1024)
    return int(float(given) * MB)


def size_label(size):
    return "%d KB" % (size // 1024) if size < MB else "%.0f MB" % (size / MB)


def reset(home, content):
    # The home of a user who applied before: the lock file stays, the backups go.
    backups = os.path.join(home, "backups", "keywright")
    os.makedirs(backups, exist_ok=True)
    for name in os.listdir(backups):
        if name != LOCK_FILE:
            os.remove(os.path.join(backups, name))
    for name in os.listdir(home):
        if name not in ("config.toml", "backups"):
            os.remove(os.path.join(home, name))
    with open(os.path.join(home, "config.toml"), "wb") as f:
        f.write(content)
    # The floor overwrites an existing file, as the apply does.
    with open(os.path.join(home, "copy"), "wb") as f:
        f.write(content)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", required=True, action="append",
                        help="keywright-cli to time: PATH or NAME=PATH (repeatable)")
    parser.add_argument("--sizes", default="2,20", help="sizes in MB (or KB: 10K), comma-separated")
    parser.add_argument("--runs", type=int, default=9)
    args = parser.parse_args()
    clis = []
    for given in args.cli:
        name, _, path = given.rpartition("=")
        clis.append((name or "apply", os.path.abspath(path)))

    work = tempfile.mkdtemp(prefix="keywright-apply-cost-")
    try:
        key = os.path.join(work, "key")
        with open(key, "w") as f:
            f.write("sk-benchmark0123456789\n")
        print("| config.toml | program | apply: wall, CPU | floor (cat + tee): wall, CPU | "
              "ratio: wall, CPU | apply peak memory | peak / file |")
        print("|---|---|---|---|---|---|---|")
        for size in (parse_size(s) for s in args.sizes.split(",")):
            home = os.path.join(work, "home")
            os.makedirs(home, exist_ok=True)
            content = realistic_config(size)
            floor_argv = ["sh", "-c", 'cat "$1/config.toml" | tee "$1/backup" > "$1/copy"', "sh",
                          home]
            commands = [("floor", floor_argv, None)] + [
                (name, [path, "apply", "--yes", "--home", home], key) for name, path in clis]
            wall = {name: [] for name, _, _ in commands}
            cpu = {name: [] for name, _, _ in commands}
            for run in range(args.runs + 1):
                # Rotate the order so no command always runs first.
                shift = run % len(commands)
                for name, argv, stdin in commands[shift:] + commands[:shift]:
                    reset(home, content)
                    elapsed, used = timed(argv, stdin)
                    if run == 0:
                        continue  # warm-up: page cache, the allocator's first mappings
                    wall[name].append(elapsed)
                    cpu[name].append(used)
            f, fc = statistics.median(wall["floor"]), statistics.median(cpu["floor"])
            for name, argv, stdin in commands[1:]:
                a, ac = statistics.median(wall[name]), statistics.median(cpu[name])
                reset(home, content)
                peak = peak_memory(argv, stdin, work)
                print("| %s | %s | %.1f ms, %.1f ms | %.1f ms, %.1f ms | %.2fx, %.2fx | "
                      "%.1f MB | %.2fx |" % (size_label(size), name, a * 1000, ac * 1000, f * 1000,
                                             fc * 1000, a / f, ac / fc, peak / MB,
                                             peak / len(content)), flush=True)
            shutil.rmtree(home)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
