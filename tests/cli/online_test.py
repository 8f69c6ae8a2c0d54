#!/usr/bin/env python3
"""keywright-cli doctor --online against the fake gateway on 127.0.0.1.

One row per answer the gateway can give: the model listed, the model not
listed, no model set, no Responses route, the key refused (401), a wrong path
(404), an HTML page, a closed port, and an answer that never ends. Each row checks the online findings'
codes, the exit status, the requests that went out (one GET <base>/models
with the key as bearer token, then, after a model list, one POST
<base>/responses naming the model and holding no input, so nothing runs),
and that the key is never printed whole (text and JSON output).

With --fake-codex, rows with no model set and a stand-in Codex whose catalogue
names its default model: the model compared with the gateway's list, and the
one the POST names, is the model Codex will request; missing, it is an error.

    python3 online_test.py --cli build/native/cli/keywright-cli --fake-codex build/native/tests/tools/fake_tasklist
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
    # name, gateway mode (None: a closed port), model in the file (None: none),
    # online finding codes, exit status, the model the POST names (None: no POST),
    # and the model ids the gateway lists, where not the usual ones
    ("model listed", "ok", MODEL, [], 0, MODEL),
    ("no model set: the listed models as a note", "ok", None, ["online-models"], 0, "gpt-5"),
    ("no Responses route", "no-responses", MODEL, ["online-responses-missing"], 1, MODEL),
    ("model not listed", "models-without", MODEL, ["online-model-missing"], 1, MODEL),
    ("model ids with control characters", "ok", MODEL, ["online-model-missing"], 1, MODEL, HOSTILE_IDS),
    ("key refused", "unauthorized", MODEL, ["online-key-refused"], 1, None),
    ("wrong path", "not-found", MODEL, ["online-not-found"], 1, None),
    ("console page", "html", MODEL, ["online-html"], 1, None),
    ("closed port", None, MODEL, ["online-unreachable"], 1, None),
    # Not the time bound: the answer ends at the size bound, and says so.
    ("an answer without end", "endless", MODEL, ["online-too-large"], 1, None),
]

# No model set, and Codex asked which model it will request: name, gateway mode,
# Codex's default, online finding codes, exit status, the model the POST names.
DEFAULT_ROWS = [
    ("no model set, Codex's default listed", "ok", "gpt-5", [], 0, "gpt-5"),
    ("no model set, Codex's default not listed", "ok", "gpt-6.3-astra",
     ["online-default-model-missing"], 1, "gpt-6.3-astra"),
]


def fake_catalogue(model):
    """What `codex debug models --bundled` prints, first model first."""
    return json.dumps({"models": [{"slug": model}, {"slug": "gpt-4.1"}]}) + "\n"


def closed_port():
    """A loopback port that was free a moment ago and has nobody listening."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Runner:
    def __init__(self, cli, wine_run):
        self.cli = cli
        self.wine_run = wine_run
        self.env = {}  # set for the program's runs, beside the test's own

    def path(self, path):
        return "Z:" + path.replace("/", "\\") if self.wine_run else path

    def run(self, args, stdin=b""):
        command = ([self.wine_run] if self.wine_run else []) + [self.cli] + args
        env = {k: v for k, v in os.environ.items()
               if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy", "codex_home")}
        env["WINEDEBUG"] = "-all"
        env.update(self.env)
        done = subprocess.run(command, input=stdin, capture_output=True, env=env, timeout=RUN_TIMEOUT_S)
        return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def lay_out_home(runner, root, base_url, model):
    home = os.path.join(root, "codex-home")
    os.makedirs(home)
    with open(os.path.join(home, "config.toml"), "w", encoding="utf-8") as f:
        f.write('model = "%s"\n' % model if model else "")
    code, out, err = runner.run(["apply", "--yes", "--home", runner.path(home), "--base-url", base_url],
                                stdin=KEY.encode())
    if code != 0:
        raise AssertionError("apply failed (%d): %s %s" % (code, out, err))
    return home


def check_row(runner, name, mode, model, expected_codes, expected_exit, probed, models=LISTED, codex=None):
    """codex: (the stand-in program, the default model its catalogue names), or None."""
    failures = []
    root = tempfile.mkdtemp(prefix="keywright-online-")
    gateway = Gateway(mode=mode, models=models) if mode else None
    asked = []
    if codex:
        # Named codex, as the doctor asks a program of that name.
        program = os.path.join(root, "codex" + os.path.splitext(codex[0])[1])
        shutil.copy(codex[0], program)
        asked = ["--codex", runner.path(program)]
        runner.env = {"KEYWRIGHT_FAKE_CODEX_VERSION": "codex-cli 0.177.3",
                      "KEYWRIGHT_FAKE_CODEX_MODELS": fake_catalogue(codex[1])}
    try:
        base = (gateway.url if gateway else "http://127.0.0.1:%d" % closed_port()) + "/v1"
        home = lay_out_home(runner, root, base, model)
        for as_json in (True, False):
            args = ["doctor", "--online", "--home", runner.path(home)] + asked + (["--json"] if as_json else [])
            code, out, err = runner.run(args)
            where = "%s (%s)" % (name, "json" if as_json else "text")
            if code != expected_exit:
                failures.append("%s: exit %d, expected %d\n%s%s" % (where, code, expected_exit, out, err))
            if KEY in out or KEY in err:
                failures.append("%s: the whole key was printed" % where)
            if as_json:
                findings = json.loads(out)["findings"]
                codes = [f["code"] for f in findings if f["code"].startswith("online-")]
                if codes != expected_codes:
                    failures.append("%s: online findings %r, expected %r" % (where, codes, expected_codes))
                if codex and not any(f["code"] == "codex-default-model" and codex[1] in f["message"]
                                     for f in findings):
                    failures.append("%s: Codex's default %s is not named: %r" % (where, codex[1], findings))
                if "online-default-model-missing" in codes:
                    # What the gateway does list, and how to pick one of them.
                    missing = findings[[f["code"] for f in findings].index("online-default-model-missing")]
                    if not all(m in missing["message"] for m in (codex[1], "gpt-5", "/model")):
                        failures.append("%s: the missing default is not explained: %r" % (where, missing))
                if "online-models" in codes:
                    # Right after the note that no model is set, naming what the gateway lists.
                    order = [f["code"] for f in findings]
                    at = order.index("online-models")
                    if at == 0 or order[at - 1] != "no-model" or "gpt-5-codex" not in findings[at]["message"]:
                        failures.append("%s: the listed models do not follow the no-model note: %r" % (where, findings))
            elif expected_codes and "online-models" not in expected_codes:
                named = "/responses" if expected_codes == ["online-responses-missing"] else "/models"
                if base + named not in out:
                    failures.append("%s: the report does not name %s%s:\n%s" % (where, base, named, out))
            if models == HOSTILE_IDS and not as_json:
                if any(c in out + err for c in ("\x1b", "\x07", "\x00", "\x9b", "\u009b")):
                    failures.append("%s: a control character reached the terminal:\n%r" % (where, out))
                if "\\x1B]0;pwned\\x07" not in out:
                    failures.append("%s: the model id is not shown escaped:\n%r" % (where, out))
        if gateway:
            sent = [(r["method"], r["path"], r["authorization"], r["model"]) for r in gateway.requests()]
            one_run = [("GET", "/v1/models", "Bearer " + KEY, None)]
            if probed:
                one_run.append(("POST", "/v1/responses", "Bearer " + KEY, probed))
            if sent != one_run * 2:
                failures.append("%s: expected %r twice, got %r" % (name, one_run, sent))
            bodies = [r.get("body") for r in gateway.requests() if r["method"] == "POST"]
            if any(b != {"model": probed} for b in bodies):
                failures.append("%s: the POST must name the model and hold nothing that runs it: %r" % (name, bodies))
    finally:
        runner.env = {}
        if gateway:
            gateway.stop()
        shutil.rmtree(root, ignore_errors=True)
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--wine-run", help="run the program under Wine through this script")
    parser.add_argument("--fake-codex", help="the tests' stand-in program, which answers as Codex")
    args = parser.parse_args()
    runner = Runner(os.path.abspath(args.cli), args.wine_run and os.path.abspath(args.wine_run))
    failures = []
    for name, mode, model, codes, status, probed, *models in ROWS:
        row_failures = check_row(runner, name, mode, model, codes, status, probed, *models)
        print("%s %s" % ("FAIL" if row_failures else "ok  ", name), flush=True)
        failures += row_failures
    if args.fake_codex:
        for name, mode, default, codes, status, probed in DEFAULT_ROWS:
            row_failures = check_row(runner, name, mode, None, codes, status, probed,
                                     codex=(os.path.abspath(args.fake_codex), default))
            print("%s %s" % ("FAIL" if row_failures else "ok  ", name), flush=True)
            failures += row_failures
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
