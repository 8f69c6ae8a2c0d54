#!/usr/bin/env python3
"""`keywright-cli doctor` against the truth: the newest pinned Codex CLI (Linux build).

Every row is a config.toml that holds Keywright's two blocks, pointed at the fake
gateway, plus what a user might have added by hand. For each row:

- the real Codex runs one turn, and the verdict is whether it loaded the file and
  reached the gateway (printed the gateway's answer, the gateway saw
  POST /v1/responses with the file's bearer token). The row's `codex` column
  must match: a newer Codex that behaves otherwise fails here and the table is
  updated with care.
- `keywright-cli doctor --home` must agree: exit 0 exactly when Codex reached the
  gateway, 1 when not.

Rows with `layers` also put files into Codex's system folder /etc/codex (its
config.toml, requirements.toml, managed_config.toml): Codex and the doctor then
run in a mount namespace of their own, with an overlay on /etc whose upper
layer is a folder of the test, so the real /etc is never written.

  doctor_test.py --cli build/native/cli/keywright-cli [--version 0.177.3] [--row NAME]
"""

import argparse
import os
import secrets
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import codexrun  # noqa: E402
from codexrun import Failure  # noqa: E402
from fake_gateway import REPLY_TEXT  # noqa: E402

DOCTOR_TIMEOUT_S = 30
# A Codex that does not reach the gateway retries elsewhere; it has had its chance by then.
CODEX_TIMEOUT_S = 60
# The address of the rows that send Codex elsewhere than the gateway: nothing listens there.
CLOSED_PORT = "127.0.0.1:9"

ROOT_BLOCK = (
    "# >>> keywright:root >>>\n"
    "# Written by Keywright. This only selects the NewAPI provider; model choice stays in Codex.\n"
    "model_provider = \"newapi\"\n"
    "# <<< keywright:root <<<\n")


def provider_block(extra="", name="NewAPI", token="@KEY@", wire_api="responses"):
    return (
        "# >>> keywright:provider >>>\n"
        "# Written by Keywright. Re-running the tool safely replaces this managed block.\n"
        "[model_providers.newapi]\n"
        "name = \"%s\"\n"
        "base_url = \"@BASE_URL@\"\n"
        "experimental_bearer_token = \"%s\"\n"
        "wire_api = \"%s\"\n"
        "%s"
        "# <<< keywright:provider <<<\n" % (name, token, wire_api, extra))


def managed(user="", **provider):
    """Keywright's file: the root block, the user's lines, the provider block."""
    return ROOT_BLOCK + user + ("\n" if user else "") + provider_block(**provider)


class Row:
    def __init__(self, name, text, codex, layers=None, env=None, doctor=None):
        self.name = name
        self.text = text  # @BASE_URL@ and @KEY@ are filled in per run
        self.codex = codex  # True: the newest Codex loads the file and reaches the gateway
        self.layers = layers or {}  # file name in /etc/codex -> its text
        self.env = env or {}  # variables of Codex's (and the doctor's) environment
        # The doctor's verdict where it judges more than one `codex exec` turn shows.
        self.doctor = codex if doctor is None else doctor


# A variable no machine sets, for env_key rows.
UNSET_VARIABLE = "KEYWRIGHT_TEST_UNSET_VARIABLE"
OTHER_CREDENTIAL = {"KEYWRIGHT_TEST_GATEWAY_KEY": "sk-from-the-environment-0000"}


ROWS = [
    Row("blocks_only", managed(), True),
    Row("user_model_and_tables", managed("model = \"gpt-5\"\n\n[tui]\nnotifications = false\n"), True),
    Row("crlf_line_ends", managed("model = \"gpt-5\"\n").replace("\n", "\r\n"), True),
    Row("chat_wire_api_elsewhere",
        managed("[model_providers.legacy]\nname = \"Legacy\"\nbase_url = \"http://127.0.0.1:9/v1\"\n"
                "wire_api = \"chat\"\n"), False),
    Row("root_profile_line", managed("profile = \"work\"\n\n[profiles.work]\nmodel = \"gpt-5\"\n"), False),
    Row("duplicate_key", managed("model = \"gpt-5\"\nmodel = \"o3\"\n"), False),
    Row("duplicate_table", managed("[tui]\nnotifications = true\n\n[tui]\nanimations = false\n"), False),
    Row("windows_path_single_backslashes",
        managed("[projects.\"C:\\Users\\me\\code\"]\ntrust_level = \"trusted\"\n"), False),
    Row("empty_provider_name", managed(name=""), False),
    Row("reserved_provider_id",
        managed("[model_providers.openai]\nname = \"OpenAI\"\nbase_url = \"http://127.0.0.1:9/v1\"\n"), False),
    # `codex exec` still sends the bearer token, but an interactive start first
    # asks for an OpenAI sign-in: the doctor calls it an error all the same.
    Row("requires_openai_auth", managed(extra="requires_openai_auth = true\n"), True, doctor=False),
    # Keys that make Codex authenticate otherwise, written after the apply.
    Row("env_key_unset", managed(extra="env_key = \"%s\"\n" % UNSET_VARIABLE), False),
    Row("env_key_set_to_another_key", managed(extra="env_key = \"KEYWRIGHT_TEST_GATEWAY_KEY\"\n"), False,
        env=OTHER_CREDENTIAL),
    Row("auth_command_sub_table",
        managed(extra="\n[model_providers.newapi.auth]\ncommand = \"echo\"\nargs = [\"sk-x\"]\n"), False),
    Row("aws_sub_table", managed(extra="\n[model_providers.newapi.aws]\nregion = \"us-east-1\"\n"), False),
    Row("gateway_oauth", managed(extra="gateway_oauth = true\n"), False),
    Row("named_like_codexs_amazon_bedrock", managed(name="Amazon Bedrock"), False),
    Row("named_amazon_bedrock_in_lower_case", managed(name="amazon bedrock"), True),
    Row("requirements_define_it_with_env_key", managed(), False,
        {"requirements.toml": "allowed_model_providers = [\"newapi\"]\n" +
                              provider_block(extra="env_key = \"%s\"\n" % UNSET_VARIABLE)}),
    Row("empty_bearer_token", managed(token=""), False),
    Row("root_block_missing", provider_block(), False),
    Row("model_provider_stated_twice", managed("model_provider = \"openai\"\n"), False),
    Row("toml_syntax_error", managed("model = \"gpt-5\n"), False),
    # Codex's other layers, one row each.
    Row("system_config_selects_openai", managed(), True,
        {"config.toml": "model_provider = \"openai\"\nmodel = \"o3\"\n"}),
    Row("system_config_not_toml", managed(), False, {"config.toml": "model = \n"}),
    Row("requirements_other_settings_only", managed(), True,
        {"requirements.toml": "allowed_approval_policies = [\"never\", \"on-request\", \"on-failure\", "
                              "\"untrusted\"]\n"}),
    Row("requirements_provider_not_allowed", managed(), False,
        {"requirements.toml": "allowed_model_providers = [\"openai\"]\n"}),
    Row("requirements_provider_allowed_not_defined", managed(), False,
        {"requirements.toml": "allowed_model_providers = [\"openai\", \"newapi\"]\n"}),
    # Codex then uses the requirements' own definition, address and token, not the user's.
    Row("requirements_provider_allowed_and_defined", managed(), True,
        {"requirements.toml": "allowed_model_providers = [\"newapi\"]\n" +
                              provider_block().replace("NewAPI", "Managed")}),
    Row("requirements_select_another_provider", managed(), False,
        {"requirements.toml": "model_provider = \"corp\"\n[model_providers.corp]\nname = \"Corp\"\n"
                              "base_url = \"http://127.0.0.1:9/v1\"\n"}),
    Row("managed_config_selects_openai", managed(), False,
        {"managed_config.toml": "model_provider = \"openai\"\n"}),
    Row("managed_config_changes_base_url", managed(), False,
        {"managed_config.toml": "[model_providers.newapi]\nbase_url = \"http://127.0.0.1:9/v1\"\n"}),
    # Codex appends "/responses" to base_url as text: an endpoint's address or
    # a query sends the request astray.
    Row("base_url_is_the_responses_endpoint",
        managed().replace("@BASE_URL@\"", "@BASE_URL@/responses\""), False),
    Row("base_url_is_the_chat_endpoint",
        managed().replace("@BASE_URL@\"", "@BASE_URL@/chat/completions\""), False),
    Row("base_url_with_a_query", managed().replace("@BASE_URL@\"", "@BASE_URL@?x=1\""), False),
]

# Mounts an overlay on /etc in the namespace `unshare` made, then runs the rest.
OVERLAY_ETC = 'mount -t overlay overlay -o "lowerdir=/etc,upperdir=$1,workdir=$2" /etc && shift 2 && exec "$@"'


def private_etc(layers, where, fill):
    """The command prefix that runs a program with /etc/codex holding `layers` (each through `fill`)."""
    if not layers:
        return []
    upper, scratch = os.path.join(where, "etc-upper"), os.path.join(where, "etc-work")
    os.makedirs(os.path.join(upper, "codex"), exist_ok=True)
    os.makedirs(scratch, exist_ok=True)
    for name, text in layers.items():
        with open(os.path.join(upper, "codex", name), "w", encoding="utf-8") as f:
            f.write(fill(text))
    return ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c", OVERLAY_ETC, "sh", upper, scratch]


def sends_codex_astray(row):
    """A row whose file Codex may load and then retry against a closed port until
    CODEX_TIMEOUT_S: these are started first."""
    return CLOSED_PORT in row.text or any(CLOSED_PORT in layer for layer in row.layers.values())


def check(condition, message):
    if not condition:
        raise Failure(message)


def run_row(row, args, program, gateway, work):
    home = os.path.join(work, row.name, "codex-home")
    project = os.path.join(work, row.name, "project")
    codexrun.lay_out_home(home)
    os.makedirs(project)
    key = "sk-kw%s" % secrets.token_hex(12)
    def fill(template):
        return template.replace("@BASE_URL@", gateway.url + "/v1").replace("@KEY@", key)

    text = fill(row.text)
    with open(os.path.join(home, "config.toml"), "w", encoding="utf-8", newline="") as f:
        f.write(text)
    env = codexrun.codex_env(home, dict({"HOME": os.path.join(work, row.name)}, **row.env))

    prefix = private_etc(row.layers, os.path.join(work, row.name), fill)
    gateway.clear()
    run = codexrun.run_codex(program, env, project, prefix=prefix, timeout=CODEX_TIMEOUT_S)
    turns = [r for r in gateway.requests() if r["method"] == "POST" and r["path"] == "/v1/responses"]
    reached = (not run.timed_out and run.returncode == 0 and REPLY_TEXT in run.stdout and bool(turns)
               and all(r["authorization"] == "Bearer " + key for r in turns))
    layers = "".join("\n--- /etc/codex/%s ---\n%s" % (name, fill(layer)) for name, layer in row.layers.items())
    context = "\n--- config.toml ---\n%s%s\n--- Codex ---\n%s" % (text, layers, run.describe())
    check(reached == row.codex, "Codex %s the gateway; the table says it %s%s" % (
        "reached" if reached else "did not reach", "does" if row.codex else "does not", context))
    doctor = subprocess.run(prefix + [args.cli, "doctor", "--home", home], stdin=subprocess.DEVNULL,
                            capture_output=True, env=env, timeout=DOCTOR_TIMEOUT_S)
    code, out, err = doctor.returncode, doctor.stdout.decode(), doctor.stderr.decode()
    check(code in (0, 1), "doctor ended with %d:\n%s%s%s" % (code, out, err, context))
    check((code == 0) == row.doctor, "doctor says %d, but Codex %s the gateway\n--- doctor ---\n%s%s%s" % (
        code, "reached" if reached else "did not reach", out, err, context))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", required=True, help="keywright-cli (native build)")
    parser.add_argument("--version", help="Codex version (default: the newest pinned for linux)")
    parser.add_argument("--row", action="append", help="run only this row (repeatable)")
    parser.add_argument("--work-dir", default=os.getcwd(), help="where the test homes go (not the temp folder)")
    args = parser.parse_args()
    args.cli = os.path.abspath(args.cli)
    version = args.version or codexrun.newest_version("linux")
    rows = [r for r in ROWS if not args.row or r.name in args.row]
    if not rows:
        print("FAIL: no row named %s" % args.row)
        return 1
    # Fetched (on a machine's first run) before the network is shut out.
    try:
        program = codexrun.codex_program(version, "linux")
    except Failure as e:
        print("FAIL: %s" % e, flush=True)
        return 1
    codexrun.isolate_network()
    work = tempfile.mkdtemp(prefix="doctor-%s-" % version, dir=args.work_dir)
    failed = []
    try:
        for row, seconds, _, failure in codexrun.run_rows(
                rows, lambda row, gateway: run_row(row, args, program, gateway, work),
                len(rows) * (CODEX_TIMEOUT_S + 40), slow=sends_codex_astray):
            if failure:
                failed.append(row.name)
                print("FAIL %s: %s" % (row.name, failure), flush=True)
            else:
                print("PASS %s (%.1f s)" % (row.name, seconds), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("Codex %s, doctor table: %d passed, %d failed" % (version, len(rows) - len(failed), len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
