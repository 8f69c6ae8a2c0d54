#!/usr/bin/env python3
"""`keywright-cli doctor` asking the Codex installed on the machine (Linux builds).

The doctor runs `codex` from the search path (or `--codex PATH`) on a copy of
config.toml. Rows with each pinned Codex on a PATH set by the test:

- a file Codex refuses for a reason no offline rule knows (a typo in a root
  enumeration, an unknown value in a table): error finding with Codex's words
  and its version, exit 1, though the offline rules see nothing wrong;
- a file it loads: a note that it loaded, exit 0;
- a config.toml that cannot be read: Codex is not asked, the offline error stands;
- a root `profile` line, which Keywright's rule says Codex refuses: Codex since
  0.140 refuses it (both errors); an older one loads it, and then the rule is a
  note naming itself (`codex-loaded-anyway`), exit 0. No report where Codex
  loaded the file foretells a refusal.
- a file that sets no model: Codex names the first model of its catalogue
  (`codex-default-model`, the model measured for that version); 0.50.0 has no
  `debug models` and names none.

Rows with stand-ins for Codex (shell scripts), once: none on PATH; one that
hangs and leaves a child behind (the time bound; both are gone afterwards); one
that prints escape sequences (none reaches the output raw, the JSON stays valid);
one that rewrites config.toml and adds files in the home it is given (the user's
home stays as it was); a `--codex` that does not exist, and `--codex /bin/false`
(no Codex): a note of their own, the verdict on the good file stays (exit 0);
one that prints a catalogue: its first model named when no model is set, and
not asked at all when one is.

After every row the home's files are byte-identical, no scratch folder is left
in the temporary folder, and the fake gateway saw no request.

  doctor_codex_test.py --cli build/native/cli/keywright-cli [--version V ...] [--row NAME]
"""

import argparse
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import codexrun  # noqa: E402
from codexrun import Failure  # noqa: E402
from doctor_test import managed  # noqa: E402
from fake_gateway import Gateway  # noqa: E402

# The doctor's own bound is 20 s; a run that has not ended well after it failed.
DOCTOR_TIMEOUT_S = 60
SYSTEM_PATH = "/usr/local/bin:/usr/bin:/bin"
# The findings of the Codex asked, one of which every report holds.
CODEX_CODES = ("codex-refused", "codex-loaded", "codex-timed-out", "codex-not-found", "codex-not-started",
               "codex-unknown-program", "codex-not-asked")


class Row:
    def __init__(self, name, text, code, result, codes=(), words=(), fake=None, given=None, unreadable=False,
                 absent=(), before=None, default_model=None):
        self.name = name
        self.text = text  # config.toml (@BASE_URL@, @KEY@ filled in); None: no file
        self.code = code  # the doctor's exit status
        self.result = result  # the JSON's codex.result
        self.codes = codes  # finding codes that must be there
        self.words = words  # texts that must be in the codex finding's message
        self.fake = fake  # a stand-in's script body; None: the pinned Codex
        self.given = given  # "--codex" value: "fake" for the stand-in itself, or a path
        self.unreadable = unreadable  # config.toml is a folder: nothing can read it
        self.absent = absent  # finding codes that must not be there
        # (version, row): what a Codex older than that version gives instead
        self.before = before
        # The model the codex-default-model note names: a text, DEFAULT_MODELS
        # for the pinned Codex's own, None for no such note.
        self.default_model = default_model


def version_key(version):
    return tuple(int(p) for p in version.split("."))


def row_for(row, version):
    """The row as the Codex of `version` answers it."""
    if row.before and version and version_key(version) < version_key(row.before[0]):
        return row.before[1]
    return row


# The first model of each pinned Codex's catalogue, as measured; a version
# not here has no `debug models` (0.50.0).
DEFAULT_MODELS = {"0.125.0": "gpt-5.5", "0.177.3": "gpt-6.3-astra"}
PINNED_DEFAULT = "pinned default"

# The offline rules know neither setting, so only Codex can tell.
REAL_ROWS = [
    Row("typo_in_a_root_enumeration", managed('approval_policy = "sometimes"\n'), 1, "refused",
        codes=("codex-refused",), words=("sometimes",)),
    Row("unknown_value_in_a_table", managed('[history]\npersistence = "forever"\n'), 1, "refused",
        codes=("codex-refused",), words=("forever",)),
    Row("loads", managed('model = "gpt-5"\n\n[tui]\nnotifications = false\n'), 0, "loaded", codes=("codex-loaded",)),
    Row("no_model_names_the_default", managed('[tui]\nnotifications = false\n'), 0, "loaded",
        codes=("no-model", "codex-loaded"), default_model=PINNED_DEFAULT),
    Row("config_cannot_be_read", None, 1, "not-asked", codes=("unreadable-config", "codex-not-asked"),
        unreadable=True),
    # Keywright's rule says Codex refuses a root `profile` line, as Codex does
    # since 0.140; an older Codex loads it, and its answer decides: the rule is
    # a note naming itself, never an error beside "loaded".
    Row("root_profile_line", managed('profile = "work"\n\n[profiles.work]\nmodel = "gpt-5"\n'), 1, "refused",
        codes=("root-profile", "codex-refused"),
        before=("0.140.0", Row("root_profile_line", None, 0, "loaded", codes=("codex-loaded-anyway", "codex-loaded"),
                               absent=("root-profile",)))),
]

# Each writes where it may: its pid into $CODEX_HOME/../ would be the real home's
# parent, so markers go to KEYWRIGHT_TEST_MARKS, a folder of the test.
VERSION_THEN = 'if [ "$1" = --version ]; then echo "codex-cli 9.9.9"; exit 0; fi\n'
HANG = VERSION_THEN + (
    '(sleep 300) &\necho $! > "$KEYWRIGHT_TEST_MARKS/child"\necho $$ > "$KEYWRIGHT_TEST_MARKS/parent"\n'
    'exec sleep 300\n')
ESCAPES = VERSION_THEN + (
    "printf 'Error: \\033]0;owned\\007\\033[2J\\033[31mred\\033[0m \\302\\233 bad\\r\\n' >&2\nexit 1\n")
WRITES_HOME = VERSION_THEN + (
    'echo "$CODEX_HOME" > "$KEYWRIGHT_TEST_MARKS/home"\n'
    'printf \'model_provider = "openai"\\n\' > "$CODEX_HOME/config.toml"\n'
    'mkdir -p "$CODEX_HOME/sessions" && echo x > "$CODEX_HOME/sessions/new.jsonl"\n'
    'echo x > "$CODEX_HOME/auth.json"\nexit 0\n')

# Loads any file; asked for its catalogue, leaves a mark and prints one after a
# warning, as Codex does in a home under the temporary folder.
CATALOGUE = VERSION_THEN + (
    'if [ "$1 $2 $3" = "debug models --bundled" ]; then\n'
    '  touch "$KEYWRIGHT_TEST_MARKS/models"\n'
    '  echo "WARNING: proceeding, even though we could not create PATH aliases" >&2\n'
    '  printf \'{"models":[{"slug":"stand-in-default","display_name":"S"},{"slug":"other"}]}\\n\'\n'
    'fi\nexit 0\n')

FAKE_ROWS = [
    Row("no_codex_on_path", managed(), 0, "not-found", codes=("codex-not-found",), fake=""),
    Row("hangs_and_leaves_a_child", managed(), 0, "timed-out", codes=("codex-timed-out",), fake=HANG),
    Row("prints_escape_sequences", managed(), 1, "refused", codes=("codex-refused",), words=("owned", "red"),
        fake=ESCAPES),
    Row("writes_into_the_home_it_is_given", managed(), 0, "loaded", codes=("codex-loaded",), fake=WRITES_HOME,
        given="fake"),
    # Another program called codex (it gives no version) is not taken for Codex.
    Row("not_a_codex", managed(), 0, "unknown-program", codes=("codex-unknown-program",),
        fake='echo "usage: codex FILE" >&2\nexit 2\n'),
    # A program named by hand that cannot be asked is a note of its own: the
    # verdict on a good file stays.
    Row("given_program_missing", managed(), 0, "not-started", codes=("codex-not-started",), fake="",
        given="/nonexistent/codex"),
    Row("given_program_is_false", managed(), 0, "unknown-program", codes=("codex-unknown-program",), fake="",
        given="/bin/false"),
    Row("names_the_default_of_its_catalogue", managed(), 0, "loaded", codes=("no-model", "codex-loaded"),
        fake=CATALOGUE, default_model="stand-in-default"),
    # A model set anywhere: Codex is not asked for its default.
    Row("model_set_asks_no_default", managed('model = "gpt-5"\n'), 0, "loaded", codes=("codex-loaded",),
        absent=("no-model", "codex-default-model"), fake=CATALOGUE),
]


def check(condition, message):
    if not condition:
        raise Failure(message)


def snapshot(folder):
    """Every entry below `folder`: its kind, mode and (for files) bytes."""
    found = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            st = os.lstat(path)
            data = None
            if stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    data = f.read()
            found[os.path.relpath(path, folder)] = (stat.S_IFMT(st.st_mode), stat.S_IMODE(st.st_mode), data)
    return found


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie has ended; only its parent has not collected it yet.
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def run_row(row, args, program, gateway, work):
    where = os.path.join(work, row.name)
    home, bin_dir, marks, scratch = (os.path.join(where, n) for n in ("home", "bin", "marks", "tmp"))
    for folder in (bin_dir, marks, scratch):
        os.makedirs(folder)
    codexrun.lay_out_home(home)
    if row.unreadable:
        os.makedirs(os.path.join(home, "config.toml"))
    elif row.text is not None:
        with open(os.path.join(home, "config.toml"), "w", encoding="utf-8", newline="") as f:
            f.write(row.text.replace("@BASE_URL@", gateway.url + "/v1").replace("@KEY@", "sk-kwdoctorcodex"))
    if row.fake is None:
        os.symlink(program, os.path.join(bin_dir, "codex"))
    elif row.fake:
        fake = os.path.join(bin_dir, "codex" if row.given is None else "fake-codex")
        with open(fake, "w") as f:
            f.write("#!/bin/sh\n" + row.fake)
        os.chmod(fake, 0o755)
    before = snapshot(home)
    env = codexrun.codex_env(home, {"HOME": where, "PATH": bin_dir + ":" + SYSTEM_PATH, "TMPDIR": scratch,
                                    "KEYWRIGHT_TEST_MARKS": marks})
    command = [args.cli, "doctor", "--home", home]
    if row.given == "fake":
        command += ["--codex", os.path.join(bin_dir, "fake-codex")]
    elif row.given:
        command += ["--codex", row.given]
    gateway.clear()
    reports = []
    # The stand-in that hangs costs the whole bound each time: it runs once, with --json.
    for extra in ([], ["--json"]) if row.fake != HANG else (["--json"], ["--json"]):
        if reports and row.fake == HANG:
            reports.append(reports[0])
            break
        done = subprocess.run(command + extra, stdin=subprocess.DEVNULL, capture_output=True, env=env,
                              timeout=DOCTOR_TIMEOUT_S)
        reports.append((done.returncode, done.stdout, done.stderr))
    (code, out, err), (json_code, json_out, _) = reports
    context = "\n--- doctor ---\n%s%s" % (out.decode("utf-8", "replace"), err.decode("utf-8", "replace"))
    check(code == row.code and json_code == row.code,
          "exit %d (JSON %d), expected %d%s" % (code, json_code, row.code, context))
    for raw in (b"\x1b", b"\x07", b"\r", b"\xc2\x9b"):
        check(raw not in out and raw not in err and raw not in json_out, "raw %r in the output%s" % (raw, context))
    document = json.loads(json_out.decode("utf-8"))
    asked = document["codex"]
    check(asked["result"] == row.result, "codex.result %r, expected %r%s" % (asked["result"], row.result, context))
    codes = [f["code"] for f in document["findings"]]
    for wanted in row.codes:
        check(wanted in codes, "no finding %s (found %s)%s" % (wanted, codes, context))
    for unwanted in row.absent:
        check(unwanted not in codes, "a finding %s (found %s)%s" % (unwanted, codes, context))
    if asked["result"] == "loaded":
        # Never "Codex will refuse" next to "Codex loaded it".
        foretold = [f["code"] for f in document["findings"] if "拒绝加载" in f["message"] or "拒绝启动" in f["message"]]
        check(not foretold, "a refusal foretold by %s beside Codex's loading%s" % (foretold, context))
    codex_findings = [f for f in document["findings"] if f["code"] in CODEX_CODES]
    check(len(codex_findings) == 1, "%d findings about Codex%s" % (len(codex_findings), context))
    message = codex_findings[0]["message"]
    for word in row.words:
        check(word in message and word in asked["message"], "%r not in %r%s" % (word, message, context))
    if row.fake is None and row.result != "not-asked":
        check(asked["version"] == args.current and args.current in message,
              "version %r, expected %s%s" % (asked["version"], args.current, context))
        # Codex's words name the user's file, never the copy it was given.
        check(scratch not in message, "the scratch folder is named%s" % context)

    expected_model = row.default_model
    if expected_model == PINNED_DEFAULT:
        expected_model = DEFAULT_MODELS.get(args.current)
    named = [f["message"] for f in document["findings"] if f["code"] == "codex-default-model"]
    if expected_model is None:
        check(not named, "a default model named: %s%s" % (named, context))
    else:
        check(len(named) == 1 and "Codex 默认会请求 “%s”" % expected_model in named[0],
              "the default %s not named: %s%s" % (expected_model, named, context))
    if row.fake == CATALOGUE:
        asked_models = os.path.exists(os.path.join(marks, "models"))
        check(asked_models == (expected_model is not None),
              "asked for its catalogue: %s%s" % (asked_models, context))

    after = snapshot(home)
    changed = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))
    check(not changed, "the home changed: %s%s" % (changed, context))
    check(os.listdir(scratch) == [], "left in the temporary folder: %s%s" % (os.listdir(scratch), context))
    check(gateway.requests() == [], "the gateway saw %s%s" % (gateway.requests(), context))
    if row.fake == HANG:
        for mark in ("parent", "child"):
            with open(os.path.join(marks, mark)) as f:
                pid = int(f.read())
            check(not alive(pid), "the stand-in's %s (%d) still runs%s" % (mark, pid, context))
    if row.fake == WRITES_HOME:
        with open(os.path.join(marks, "home")) as f:
            given = f.read().strip()
        check(not os.path.exists(given), "the stand-in's home %s is left%s" % (given, context))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", required=True, help="keywright-cli (native build)")
    parser.add_argument("--version", action="append", help="Codex version (repeatable; default: every pinned one)")
    parser.add_argument("--row", action="append", help="run only this row (repeatable)")
    parser.add_argument("--work-dir", default=os.getcwd(), help="where the test homes go")
    args = parser.parse_args()
    args.cli = os.path.abspath(args.cli)
    args.work_dir = os.path.abspath(args.work_dir)
    versions = args.version or codexrun.pinned_versions("linux")
    plan = [(v, r) for v in versions for r in REAL_ROWS] + [(None, r) for r in FAKE_ROWS]
    for row in REAL_ROWS:
        if row.before:
            row.before[1].text = row.text
    plan = [(v, r) for v, r in plan if not args.row or r.name in args.row]
    if not plan:
        print("FAIL: no row named %s" % args.row)
        return 1
    programs = {}
    try:
        for version in sorted({v for v, _ in plan if v}):
            programs[version] = codexrun.codex_program(version, "linux")
    except Failure as e:
        print("FAIL: %s" % e, flush=True)
        return 1
    codexrun.isolate_network()
    work = tempfile.mkdtemp(prefix="doctor-codex-", dir=args.work_dir)
    failed = []
    try:
        with Gateway(mode="ok", lifetime_s=len(plan) * 2 * DOCTOR_TIMEOUT_S) as gateway:
            for version, row in plan:
                name = "%s %s" % (version or "stand-in", row.name)
                args.current = version
                started = time.monotonic()
                try:
                    run_row(row_for(row, version), args, programs.get(version), gateway,
                            os.path.join(work, version or "fake"))
                    print("PASS %s (%.1f s)" % (name, time.monotonic() - started), flush=True)
                except Failure as e:
                    failed.append(name)
                    print("FAIL %s: %s" % (name, e), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("doctor asking Codex (%s): %d passed, %d failed" % (", ".join(versions), len(plan) - len(failed),
                                                                len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
