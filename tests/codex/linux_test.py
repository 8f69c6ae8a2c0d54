#!/usr/bin/env python3
"""keywright-cli applied to realistic config.toml files, then the real Codex CLI (Linux build)
run against the fake gateway.

For every row: lay out a Codex home holding the user's file, apply with
keywright-cli (key on standard input, --base-url at the fake gateway), run
`codex exec` once, and check what a user cares about: Codex printed the
gateway's answer, the gateway saw POST /v1/responses with the key as a bearer
token, the request names the user's own `model` when the file has one, and a
header from the user's [model_providers.newapi.http_headers] arrives.

  linux_test.py --cli build/native/cli/keywright-cli --version 0.177.3 [--row NAME]

Runs in a network namespace of its own: only the loopback address exists.
"""

import os
import secrets
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import codexrun  # noqa: E402
from codexrun import Failure  # noqa: E402
from fake_gateway import REPLY_TEXT  # noqa: E402


MCP_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mcp_server.py")


def toml_path(path):
    """A path as the inside of a TOML basic string."""
    return path.replace("\\", "\\\\").replace('"', '\\"').encode()


class Row:
    def __init__(self, name, text, model=None, headers=None, applies=1, mcp=False, query="", refusable=False):
        self.name = name
        self.text = text  # bytes of the user's config.toml, or None: no file
        self.model = model  # the model the user's file names, if any
        self.headers = headers or {}  # headers the user's provider table adds
        self.applies = applies
        self.mcp = mcp  # the file starts the test MCP server, which must be asked to initialize
        self.query = query  # the query string the user's provider table adds to each request
        # Keywright may refuse this file (naming the clash) instead of writing;
        # then nothing on disk may change. If it writes, Codex must work.
        self.refusable = refusable


# The user's files. Every one must still lead Codex to the gateway after an apply.
ROWS = [
    Row("no_file", None),
    Row("comments_crlf",
        b"# My Codex settings\r\n# edited by hand\r\nmodel = \"gpt-5\"  # the default for work\r\n"
        b"approval_policy = \"on-request\"\r\n\r\n[tui]\r\n# quiet please\r\nnotifications = false\r\n",
        model="gpt-5"),
    Row("byte_order_mark",
        "\ufeff# 我的设置\nmodel = \"gpt-4.1\"\nmodel_reasoning_effort = \"high\"\n".encode(),
        model="gpt-4.1"),
    Row("own_model_and_openai_provider",
        b"model = \"o3\"\nmodel_provider = \"openai\"\n\n[history]\npersistence = \"save-all\"\n",
        model="o3"),
    Row("mcp_servers",
        b"model = \"gpt-5-codex\"\n\n[mcp_servers.docs]\ncommand = \"@PYTHON@\"\nargs = [\"@MCP_SERVER@\"]\n\n"
        b"[mcp_servers.docs.env]\nKEYWRIGHT_MCP_LOG = \"@MCP_LOG@\"\n",
        model="gpt-5-codex", mcp=True),
    Row("other_providers_and_profiles",
        b"model_provider = \"ollama-local\"\nmodel = \"qwen2.5-coder\"\n\n"
        b"[model_providers.ollama-local]\nname = \"Ollama\"\nbase_url = \"http://localhost:11434/v1\"\n"
        b"wire_api = \"responses\"\n\n[model_providers.azure]\nname = \"Azure\"\n"
        b"base_url = \"https://example.openai.azure.com/openai\"\nenv_key = \"AZURE_OPENAI_API_KEY\"\n"
        b"wire_api = \"responses\"\nquery_params = { api-version = \"2025-04-01-preview\" }\n\n"
        b"[profiles.fast]\nmodel = \"gpt-4.1-mini\"\nmodel_provider = \"azure\"\n",
        model="qwen2.5-coder"),
    Row("hand_written_newapi",
        b"model = \"gpt-5\"\nmodel_provider = \"newapi\"\n\n[model_providers.newapi]\nname = \"my gateway\"\n"
        b"base_url = \"https://old-gateway.example.com/v1\"\nrequest_max_retries = 2\nwire_api = \"responses\"\n",
        model="gpt-5"),

    Row("newapi_http_headers",
        b"model = \"gpt-5\"\n\n[model_providers.newapi]\nname = \"NewAPI\"\n"
        b"base_url = \"https://old-gateway.example.com/v1\"\nwire_api = \"responses\"\n\n"
        b"[model_providers.newapi.http_headers]\nX-Team = \"alpha\"\n",
        model="gpt-5", headers={"x-team": "alpha"}),
    Row("newapi_query_params",
        b"[model_providers.newapi.query_params]\napi-version = \"2025-04-01-preview\"\n",
        query="api-version=2025-04-01-preview"),
    Row("windows_project_paths",
        b"model = \"gpt-5\"\n\n[projects.'C:\\Users\\zhang\\code\\app']\ntrust_level = \"trusted\"\n\n"
        b"[projects.\"D:\\\\work\\\\\xe9\xa1\xb9\xe7\x9b\xae\"]\ntrust_level = \"trusted\"\n",
        model="gpt-5"),
    Row("no_final_newline",
        b"[tui]\nnotifications = true", model=None),
    Row("applied_twice",
        b"model = \"gpt-5\"\n\n[sandbox_workspace_write]\nnetwork_access = false\n",
        model="gpt-5", applies=2),
]


# Files whose plain merge clashes with what Keywright writes (TOML sees the same
# key or table twice). They run with --guard-rows: Keywright must refuse them
# with nothing written, or write a file Codex loads.
GUARD_ROWS = [
    Row("quoted_root_model_provider", b"\"model_provider\" = \"openai\"\nmodel = \"gpt-5\"\n", model="gpt-5",
        refusable=True),
    Row("single_quoted_root_model_provider", b"'model_provider' = 'openai'\n", refusable=True),
    Row("model_providers_table_with_inline_newapi",
        b"[model_providers]\nnewapi = { name = \"x\", base_url = \"http://127.0.0.1:9/v1\" }\n", refusable=True),
    Row("dotted_root_newapi_key", b"model_providers.newapi.name = \"x\"\n", refusable=True),
    Row("inline_root_model_providers",
        b"model_providers = { other = { name = \"o\", base_url = \"http://127.0.0.1:9/v1\" } }\n", refusable=True),
    Row("provider_header_in_multiline_string", b"notes = \"\"\"\n[model_providers.newapi]\n\"\"\"\n",
        refusable=True),
]


def check(condition, message):
    if not condition:
        raise Failure(message)


def tree(folder):
    """Every file below `folder` with its bytes: what a refused apply must leave alone."""
    found = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


def run_row(row, args, program, gateway, work):
    home = os.path.join(work, row.name, "codex-home")
    project = os.path.join(work, row.name, "project")
    codexrun.lay_out_home(home)
    os.makedirs(project)
    config = os.path.join(home, "config.toml")
    mcp_log = os.path.join(work, row.name, "mcp.log")
    if row.text is not None:
        with open(config, "wb") as f:
            f.write(row.text.replace(b"@PYTHON@", toml_path(sys.executable))
                    .replace(b"@MCP_SERVER@", toml_path(MCP_SERVER)).replace(b"@MCP_LOG@", toml_path(mcp_log)))

    keys = ["sk-kw%s" % secrets.token_hex(12) for _ in range(row.applies)]
    cli_env = codexrun.codex_env(None, {"HOME": os.path.join(work, row.name)})
    before = tree(home)
    for key in keys:
        code, out, err = codexrun.run_cli(args.cli, ["apply", "--home", home, "--base-url", gateway.url + "/v1",
                                                     "--yes"], key=key, env=cli_env)
        if code == 1 and row.refusable:
            check(tree(home) == before, "keywright-cli refused the file but changed the home:\n%s%s" % (out, err))
            return "refused: " + err.strip().replace("\n", " ")[:200]
        check(code == 0, "keywright-cli apply failed with %d:\n%s%s" % (code, out, err))
    with open(config, "rb") as f:
        written = f.read()

    gateway.clear()
    run = codexrun.run_codex(program, codexrun.codex_env(home, {"HOME": os.path.join(work, row.name)}), project)
    requests = gateway.requests()
    context = "\n--- config.toml ---\n%s\n--- Codex ---\n%s\n--- gateway saw ---\n%s" % (
        written.decode("utf-8", "replace"), run.describe(),
        "\n".join("%s %s auth=%r model=%r" % (r["method"], r["path"], r["authorization"], r["model"])
                  for r in requests))
    check(not run.timed_out and run.returncode == 0, "Codex did not finish its turn" + context)
    check(REPLY_TEXT in run.stdout, "Codex did not print the gateway's answer" + context)
    turns = [r for r in requests if r["method"] == "POST" and r["path"] == "/v1/responses"]
    check(turns, "the gateway saw no POST /v1/responses" + context)
    for r in turns:
        check(r["authorization"] == "Bearer " + keys[-1],
              "a request did not carry the key last applied as its bearer token" + context)
        if row.model:
            check(r["model"] == row.model, "the request names model %r, the user's file says %r%s"
                  % (r["model"], row.model, context))
        else:
            check(r["model"], "the request names no model" + context)
        check(r["query"] == row.query, "the request's query is %r, the user's provider table asks for %r%s"
              % (r["query"], row.query, context))
        for name, value in row.headers.items():
            check(r["headers"].get(name) == value, "the user's provider header %s: %s did not arrive%s"
                  % (name, value, context))
    if row.mcp:
        asked = open(mcp_log, encoding="utf-8").read().split() if os.path.exists(mcp_log) else []
        check("initialize" in asked, "Codex did not start the user's MCP server (it was asked %r)%s" % (asked, context))


def main():
    args = codexrun.row_arguments(__doc__, lambda parser: parser.add_argument(
        "--guard-rows", action="store_true", help="also the files whose plain merge clashes with Keywright's blocks"))
    table = ROWS + (GUARD_ROWS if args.guard_rows else [])
    rows = [r for r in table if not args.row or r.name in args.row]
    return codexrun.run_linux_rows(args, rows, lambda row, program, gateway, work: run_row(
        row, args, program, gateway, work), "", codexrun.CODEX_TIMEOUT_S + 30)


if __name__ == "__main__":
    sys.exit(main())
