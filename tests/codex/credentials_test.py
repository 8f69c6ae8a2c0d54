#!/usr/bin/env python3
"""After "配置完成" Codex sends the pasted key, whatever the user's provider table held.

Many gateway guides have users write `env_key = "OPENAI_API_KEY"`, and earlier
setups leave `auth`, `aws` or `requires_openai_auth` in the table: each makes
Codex send another credential, ask for another sign-in or refuse the file. For
every row the user's file holds Keywright's provider table with such a line (in
Codex's environment, every variable a row names is set to another key); then:

- `keywright-cli apply` exits 0 and names the line it took out (the variable's
  name, never a value), and the backup holds the old file byte for byte;
- the real Codex (`codex exec`) reaches the gateway, whose log shows the pasted
  key as the bearer token of every request, never the variable's value;
- `keywright-cli doctor` agrees (exit 0), and `doctor --online` sends the same
  key to the gateway;
- the `env_key_online` row leaves env_key in a file written after the apply:
  `doctor --online` then probes with the variable's value, the credential Codex
  sends, and says so.

  credentials_test.py --cli build/native/cli/keywright-cli --version 0.177.3 [--row NAME]

Runs in a network namespace of its own: only the loopback address exists.
"""

import os
import secrets
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import codexrun  # noqa: E402
from codexrun import Failure  # noqa: E402
from fake_gateway import REPLY_TEXT  # noqa: E402

VARIABLE = "KEYWRIGHT_TEST_GUIDE_KEY"
OTHER_KEY = "sk-from-the-environment-7777"
DOCTOR_TIMEOUT_S = 60


def user_file(lines):
    """A provider table as a gateway guide or an earlier setup leaves it, with `lines` in it."""
    return ("model = \"gpt-5\"\n\n[model_providers.newapi]\nname = \"NewAPI\"\n"
            "base_url = \"https://old.example.com/v1\"\nwire_api = \"responses\"\nrequest_max_retries = 2\n%s"
            "\n[tui]\nnotifications = false\n" % lines)


class Row:
    def __init__(self, name, lines, named, online_after=False):
        self.name = name
        self.text = user_file(lines)
        self.named = named  # what the apply's report must name
        self.online_after = online_after


ROWS = [
    Row("env_key_from_a_guide", "env_key = \"%s\"\n" % VARIABLE, ["env_key", VARIABLE]),
    Row("env_key_unset_variable", "env_key = \"KEYWRIGHT_TEST_NOT_SET\"\n", ["env_key", "KEYWRIGHT_TEST_NOT_SET"]),
    Row("auth_inline", "auth = { command = \"echo\", args = [\"sk-from-a-command\"] }\n", ["auth"]),
    Row("auth_sub_table", "\n[model_providers.newapi.auth]\ncommand = \"echo\"\nargs = [\"sk-from-a-command\"]\n\n"
        "[model_providers.newapi.http_headers]\nX-Team = \"a\"\n", ["auth"]),
    Row("aws_sub_table", "\n[model_providers.newapi.aws]\nregion = \"us-east-1\"\n", ["aws"]),
    Row("gateway_oauth", "gateway_oauth = true\n", ["gateway_oauth"]),
    Row("requires_openai_auth", "requires_openai_auth = true\n", ["requires_openai_auth"]),
    Row("all_at_once", "env_key = \"%s\"\nrequires_openai_auth = true\n\n[model_providers.newapi.auth]\n"
        "command = \"echo\"\n" % VARIABLE, ["env_key", "requires_openai_auth", "auth"]),
    Row("env_key_online", "", [], online_after=True),
]


def check(condition, message):
    if not condition:
        raise Failure(message)


def run_row(row, args, program, gateway, work):
    root = os.path.join(work, row.name)
    home = os.path.join(root, "codex-home")
    project = os.path.join(root, "project")
    codexrun.lay_out_home(home)
    os.makedirs(project)
    config = os.path.join(home, "config.toml")
    with open(config, "w", encoding="utf-8", newline="") as f:
        f.write(row.text)
    key = "sk-kw%s" % secrets.token_hex(12)
    env = codexrun.codex_env(home, {"HOME": root, VARIABLE: OTHER_KEY})
    code, out, err = codexrun.run_cli(args.cli, ["apply", "--home", home, "--base-url", gateway.url + "/v1", "--yes"],
                                      key=key, env=env)
    check(code == 0, "apply exited %d:\n%s%s" % (code, out, err))
    for word in row.named:
        check(word in out, "the apply's report does not name %r:\n%s" % (word, out))
    if row.named:
        check("已删除；备份里还有它" in out, "the report does not say the line went to the backup:\n%s" % out)
        backups = os.path.join(home, "backups", "keywright")
        saved = [open(os.path.join(backups, n), encoding="utf-8").read() for n in os.listdir(backups)]
        check(row.text in saved, "no backup holds the old file")
    check(OTHER_KEY not in out + err, "the apply printed the variable's value")
    with open(config, encoding="utf-8") as f:
        written = f.read()
    if row.online_after:
        # Written back by hand after the apply, as a guide would have it.
        written = written.replace("wire_api = \"responses\"\n", "wire_api = \"responses\"\nenv_key = \"%s\"\n"
                                  % VARIABLE, 1)
        with open(config, "w", encoding="utf-8", newline="") as f:
            f.write(written)
    expected = OTHER_KEY if row.online_after else key

    gateway.clear()
    run = codexrun.run_codex(program, env, project)
    turns = [r for r in gateway.requests() if r["method"] == "POST" and r["path"] == "/v1/responses"]
    context = "\n--- config.toml ---\n%s\n--- Codex ---\n%s\n--- gateway saw ---\n%s" % (
        written, run.describe(), "\n".join("%s %s auth=%r" % (r["method"], r["path"], r["authorization"])
                                           for r in gateway.requests()))
    check(not run.timed_out and run.returncode == 0 and REPLY_TEXT in run.stdout, "Codex did not finish" + context)
    check(turns and all(r["authorization"] == "Bearer " + expected for r in turns),
          "Codex did not send %s" % ("the variable's value" if row.online_after else "the pasted key") + context)

    gateway.clear()
    doctor = subprocess.run([args.cli, "doctor", "--online", "--home", home], stdin=subprocess.DEVNULL,
                            capture_output=True, env=env, timeout=DOCTOR_TIMEOUT_S)
    said = doctor.stdout.decode("utf-8", "replace") + doctor.stderr.decode("utf-8", "replace")
    check(OTHER_KEY not in said and key not in said, "the doctor printed a key:\n" + said)
    probes = gateway.requests()
    check(probes and all(r["authorization"] == "Bearer " + expected for r in probes),
          "doctor --online did not send what Codex sends: %r\n%s" % ([r["authorization"] for r in probes], said))
    if row.online_after:
        check(doctor.returncode == 1, "doctor passed a file whose env_key sends another key:\n" + said)
        check(VARIABLE in said, "the doctor does not name the variable:\n" + said)
    else:
        check(doctor.returncode == 0, "doctor exited %d after the apply:\n%s" % (doctor.returncode, said))


def main():
    args = codexrun.row_arguments(__doc__)
    rows = [r for r in ROWS if not args.row or r.name in args.row]
    # The doctor judges env_key as the newest Codex uses it; an older one (0.50.0)
    # ignores it beside a bearer token and sends the file's key.
    skipped = []
    if args.version != codexrun.newest_version("linux"):
        skipped = [(r.name, "Codex %s sends the file's key despite env_key; the doctor follows the newest"
                    % args.version) for r in rows if r.online_after]
        rows = [r for r in rows if not r.online_after]
    return codexrun.run_linux_rows(args, rows, lambda row, program, gateway, work: run_row(
        row, args, program, gateway, work), ", credentials", codexrun.CODEX_TIMEOUT_S + 60, skipped)


if __name__ == "__main__":
    sys.exit(main())
