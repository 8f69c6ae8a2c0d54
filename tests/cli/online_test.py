#!/usr/bin/env python3
"""keywright-cli doctor --online against the fake gateway on 127.0.0.1.

One row per answer the gateway can give: the model listed, the model not
listed, the key refused (401), a wrong path (404), an HTML page, and a closed
port. Each row checks the finding's code, the exit status, that exactly one
GET <base>/models went out with the key as bearer token, and that the key is
never printed whole (text and JSON output).

    python3 online_test.py --cli build/native/cli/keywright-cli
    python3 online_test.py --cli build/windows/cli/keywright-cli.exe --wine-run tools/wine-run.sh
"""

import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "codex"))
from fake_gateway import Gateway  # noqa: E402

KEY = "sk-online-test-0123456789abcdef"
MODEL = "gpt-5-codex"
# The HTTP client's own bound is 10 s; this only stops a hung test.
RUN_TIMEOUT_S = 120

LISTED = ("gpt-5", MODEL)
# Model ids a gateway might send to rewrite the terminal: shown, never obeyed.
HOSTILE_IDS = ("\x1b]0;pwned\x07", "\x1b[2J", "a\x00b", "c\x9bd")

ROWS = [
    # name, gateway mode (None: a closed port), finding code (None: none), exit status
    # and the model ids listed
    ("model listed", "ok", None, 0),
    ("model ids with control characters", "ok", "online-model-missing", 1, HOSTILE_IDS),
    ("model not listed", "models-without", "online-model-missing", 1),
    ("key refused", "unauthorized", "online-key-refused", 1),
    ("wrong path", "not-found", "online-not-found", 1),
    ("console page", "html", "online-html", 1),
    ("closed port", None, "online-unreachable", 1),
]


def closed_port():
    """A loopback port that was free a moment ago and has nobody listening."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Runner:
    def __init__(self, cli, wine_run):
        self.cli = cli
        self.wine_run = wine_run

    def path(self, path):
        return "Z:" + path.replace("/", "\\") if self.wine_run else path

    def run(self, args, stdin=b""):
        command = ([self.wine_run] if self.wine_run else []) + [self.cli] + args
        env = {k: v for k, v in os.environ.items()
               if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy", "codex_home")}
        env["WINEDEBUG"] = "-all"
        done = subprocess.run(command, input=stdin, capture_output=True, env=env, timeout=RUN_TIMEOUT_S)
        return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def lay_out_home(runner, root, base_url):
    home = os.path.join(root, "codex-home")
    os.makedirs(home)
    with open(os.path.join(home, "config.toml"), "w", encoding="utf-8") as f:
        f.write('model = "%s"\n' % MODEL)
    code, out, err = runner.run(["apply", "--yes", "--home", runner.path(home), "--base-url", base_url],
                                stdin=KEY.encode())
    if code != 0:
        raise AssertionError("apply failed (%d): %s %s" % (code, out, err))
    return home


def check_row(runner, name, mode, expected_code, expected_exit, models=LISTED):
    failures = []
    root = tempfile.mkdtemp(prefix="keywright-online-")
    gateway = Gateway(mode=mode, models=models) if mode else None
    try:
        base = (gateway.url if gateway else "http://127.0.0.1:%d" % closed_port()) + "/v1"
        home = lay_out_home(runner, root, base)
        for as_json in (True, False):
            args = ["doctor", "--online", "--home", runner.path(home)] + (["--json"] if as_json else [])
            code, out, err = runner.run(args)
            where = "%s (%s)" % (name, "json" if as_json else "text")
            if code != expected_exit:
                failures.append("%s: exit %d, expected %d\n%s%s" % (where, code, expected_exit, out, err))
            if KEY in out or KEY in err:
                failures.append("%s: the whole key was printed" % where)
            if as_json:
                codes = [f["code"] for f in json.loads(out)["findings"] if f["code"].startswith("online-")]
                if codes != ([expected_code] if expected_code else []):
                    failures.append("%s: online findings %r, expected %r" % (where, codes, expected_code))
            elif expected_code and base + "/models" not in out:
                failures.append("%s: the report does not name %s/models:\n%s" % (where, base, out))
            if models == HOSTILE_IDS and not as_json:
                if any(c in out + err for c in ("\x1b", "\x07", "\x00", "\x9b", "\u009b")):
                    failures.append("%s: a control character reached the terminal:\n%r" % (where, out))
                if "\\x1B]0;pwned\\x07" not in out:
                    failures.append("%s: the model id is not shown escaped:\n%r" % (where, out))
        if gateway:
            sent = gateway.requests()
            if len(sent) != 2 or any(r["method"] != "GET" or r["path"] != "/v1/models" or
                                     r["authorization"] != "Bearer " + KEY for r in sent):
                failures.append("%s: expected two GET /v1/models with the bearer token, got %r" % (name, sent))
    finally:
        if gateway:
            gateway.stop()
        shutil.rmtree(root, ignore_errors=True)
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--wine-run", help="run the program under Wine through this script")
    args = parser.parse_args()
    runner = Runner(os.path.abspath(args.cli), args.wine_run and os.path.abspath(args.wine_run))
    failures = []
    for name, mode, code, status, *models in ROWS:
        row_failures = check_row(runner, name, mode, code, status, *models)
        print("%s %s" % ("FAIL" if row_failures else "ok  ", name), flush=True)
        failures += row_failures
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
