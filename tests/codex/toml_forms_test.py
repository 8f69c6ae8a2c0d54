#!/usr/bin/env python3
"""Keywright's TOML against Codex's: the forms of TOML 1.1 and their edges.

Codex reads TOML 1.1 as its Rust parser has it (0.79.0 and later; 0.77.0 and
older read TOML 1.0). Each row is a user's config.toml. For each row:

- `keywright-cli apply --yes --home` writes Keywright's blocks into it;
- the newest pinned Codex loads the result or refuses it (`codex features
  list`, which reads the whole configuration and sends nothing). The row's
  `loads` column must match, so that a Codex that reads otherwise shows here;
- Keywright must agree with it: the apply exits 3 and says Codex will refuse
  the file ("会拒绝加载") exactly where Codex refuses, and exits 0 where it
  loads; `keywright-cli doctor --json` has a toml-error exactly there;
- the older pinned Codex (--older, 0.50.0) loads the result too, except where
  the doctor gave its note for older versions (toml-newer-syntax): there it
  refuses, as the note says.

  toml_forms_test.py --cli build/native/cli/keywright-cli --version 0.177.3 --older 0.50.0 [--row NAME]
"""

import json
import os
import secrets
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import codexrun  # noqa: E402
from codexrun import Failure  # noqa: E402

LOAD_TIMEOUT_S = 60
ROW_SECONDS = 2 * LOAD_TIMEOUT_S + 20
# Codex loads arrays and inline tables nested this deep, and refuses one more;
# the same for the parts of a dotted key or header.
NESTING_LIMIT = 80
KEY_PART_LIMIT = 80


class Row:
    def __init__(self, name, text, loads):
        self.name, self.text, self.loads = name, text, loads


def nested(open_, inner, close, depth):
    return open_ * depth + inner + close * depth


MCP = "model = \"m\"\n[mcp_servers.x]\ncommand = \"a\"\n"
ROWS = [
    # TOML 1.1, which the newest Codex reads.
    Row("inline table over lines", MCP + "env = {\n  A = \"1\",\n  B = \"2\"\n}\n", True),
    Row("inline table over lines, comment and trailing comma",
        MCP + "env = {\n  A = \"1\", # c\n  B = \"2\",\n}\n", True),
    Row("trailing comma on one line", MCP + "env = { A = \"1\", }\n", True),
    Row("comment inside an inline table", MCP + "env = { A = \"1\" # c\n}\n", True),
    Row("\\e escape", "model = \"m\"\n[x]\ns = \"x\\ey\"\n", True),
    Row("\\e in a multi-line string", "model = \"m\"\n[x]\ns = \"\"\"x\\ey\"\"\"\n", True),
    Row("\\x41 escape", "model = \"m\"\n[x]\ns = \"\\x41\"\n", True),
    Row("\\x00 escape", "model = \"m\"\n[x]\ns = \"\\x00\"\n", True),
    Row("\\xff escape", "model = \"m\"\n[x]\ns = \"\\xff\"\n", True),
    Row("\\x in a quoted key", "model = \"m\"\n[x]\n\"k\\x41\" = 1\n", True),
    Row("time without seconds", "model = \"m\"\n[x]\nt = 07:32\n", True),
    Row("local date-time without seconds", "model = \"m\"\n[x]\nd = 1979-05-27T07:32\n", True),
    Row("date-time with a blank and Z, without seconds", "model = \"m\"\n[x]\nd = 1979-05-27 07:32Z\n", True),
    Row("arrays nested at the limit", "model = \"m\"\n[x]\na = %s\n" % nested("[", "1", "]", NESTING_LIMIT), True),
    Row("inline tables nested at the limit",
        "model = \"m\"\n[x]\na = %s\n" % nested("{a=", "1", "}", NESTING_LIMIT), True),
    Row("header of as many parts as the limit", "model = \"m\"\n[%s]\nx = 1\n" % ".".join(["a"] * KEY_PART_LIMIT),
        True),
    # TOML 1.0, read by every version.
    Row("one-line inline table and an array over lines",
        MCP + "env = { A = \"1\" }\nargs = [\n  \"a\", # c\n  \"b\",\n]\n", True),
    Row("times and escapes of TOML 1.0",
        "model = \"m\"\n[x]\nt = 07:32:00\nd = 1979-05-27T07:32:00Z\ns = \"\\u0041\\t\"\nl = 'x\\ey'\n", True),
    # What the newest Codex refuses.
    Row("arrays nested one past the limit",
        "model = \"m\"\n[x]\na = %s\n" % nested("[", "1", "]", NESTING_LIMIT + 1), False),
    Row("inline tables nested one past the limit",
        "model = \"m\"\n[x]\na = %s\n" % nested("{a=", "1", "}", NESTING_LIMIT + 1), False),
    Row("header of one part more", "model = \"m\"\n[%s]\nx = 1\n" % ".".join(["a"] * (KEY_PART_LIMIT + 1)),
        False),
    Row("dotted key in an inline table, one part more",
        "model = \"m\"\n[x]\nt = {%s = 1}\n" % ".".join(["a"] * (KEY_PART_LIMIT + 1)), False),
    Row("hexadecimal float", "model = \"m\"\n[x]\nf = 0x1p3\n", False),
    Row("bare key beyond ASCII", "model = \"m\"\n[x]\nключ = 1\n", False),
    Row("+ in a bare key", "model = \"m\"\n[x]\na+b = 1\n", False),
    Row("\\x with one digit", "model = \"m\"\n[x]\ns = \"\\x1\"\n", False),
    Row("two commas in an inline table", "model = \"m\"\n[x]\nt = {a=1,,}\n", False),
]


def check(condition, message):
    if not condition:
        raise Failure(message)


def loads(program, home, env, cwd):
    """Whether this Codex loads the configuration in `home`, and what it said."""
    run = codexrun.run_bounded([program, "features", "list"], env, cwd, LOAD_TIMEOUT_S)
    check(not run.timed_out, "codex features list did not end:\n" + run.describe())
    return run.returncode == 0, run.describe()


def run_row(row, args, newest, older, work):
    folder = os.path.join(work, "row-%d" % ROWS.index(row))
    home = os.path.join(folder, "codex-home")
    codexrun.lay_out_home(home)
    with open(os.path.join(home, "config.toml"), "w", encoding="utf-8", newline="") as f:
        f.write(row.text)
    env = codexrun.codex_env(home, {"HOME": folder})
    cli_env = codexrun.codex_env(None, {"HOME": folder})
    key = "sk-kw%s" % secrets.token_hex(12)

    code, out, err = codexrun.run_cli(args.cli, ["apply", "--yes", "--home", home], key, cli_env)
    with open(os.path.join(home, "config.toml"), encoding="utf-8") as f:
        written = f.read()
    context = "\n--- the user's file ---\n%s\n--- apply (exit %d) ---\n%s%s" % (row.text, code, out, err)
    check(code in (0, 3), "apply ended with %d%s" % (code, context))
    check(key in written, "apply did not write the key%s" % context)

    loaded, said = loads(newest, home, env, folder)
    context += "\n--- Codex %s ---\n%s" % (args.version, said)
    check(loaded == row.loads, "Codex %s %s the file; the table says it %s%s" % (
        args.version, "loads" if loaded else "refuses", "loads" if row.loads else "refuses", context))
    refused_said = code == 3 and "会拒绝加载" in err
    check(refused_said == (not loaded), "apply says %s, but Codex %s the file%s" % (
        "it will be refused" if refused_said else "nothing of a refusal", "loads" if loaded else "refuses",
        context))
    check("不是有效的 TOML" not in out + err or not loaded, "apply calls a file Codex loads no TOML%s" % context)

    doctor = subprocess.run([args.cli, "doctor", "--json", "--home", home], stdin=subprocess.DEVNULL,
                            capture_output=True, env=cli_env, timeout=30)
    report = json.loads(doctor.stdout.decode())
    codes = [f["code"] for f in report["findings"] if f["file"] == os.path.join(home, "config.toml")]
    context += "\n--- doctor ---\n%s" % doctor.stdout.decode()
    check(("toml-error" in codes) == (not loaded), "doctor's findings %s, but Codex %s the file%s" % (
        codes, "loads" if loaded else "refuses", context))
    if not loaded or not older:
        return None
    noted = "toml-newer-syntax" in codes
    older_loaded, older_said = loads(older, home, env, folder)
    check(older_loaded == (not noted), "Codex %s %s the file, and the doctor %s%s\n--- Codex %s ---\n%s" % (
        args.older, "loads" if older_loaded else "refuses", "notes it" if noted else "has no note",
        context, args.older, older_said))
    return "noted for older Codex" if noted else None


def main():
    args = codexrun.row_arguments(__doc__, lambda p: p.add_argument(
        "--older", help="an older pinned Codex that reads TOML 1.0 only (default: none)"))
    rows = [r for r in ROWS if not args.row or r.name in args.row]
    if not rows:
        print("FAIL: no row named %s" % args.row)
        return 1
    try:
        older = codexrun.codex_program(args.older, "linux") if args.older else None
    except Failure as e:
        print("FAIL: %s" % e, flush=True)
        return 1
    return codexrun.run_linux_rows(
        args, rows, lambda row, program, gateway, work: run_row(row, args, program, older, work),
        ", TOML forms", ROW_SECONDS)


if __name__ == "__main__":
    sys.exit(main())
