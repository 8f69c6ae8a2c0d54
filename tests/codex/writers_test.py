#!/usr/bin/env python3
"""Codex writes into config.toml between two applies; nothing it wrote is lost.

For each row: keywright-cli applies key A; then Codex itself writes, with its
own commands and its own config-writing path (what its model picker, its IDE
extension and `codex mcp add` use):

  mcp      `codex mcp add docs --env KEYWRIGHT_MCP_LOG=... -- python3 mcp_server.py`
           (a new table, which Codex's editor puts at the end of the file:
           inside Keywright's provider block)
  model    the model and its reasoning effort, through the app-server
           (`config/value/write`; `setDefaultModel` where the version has no
           config/value/write): root keys, inside the root block of a fresh file
  provider a key and a header table of the provider, through `config/value/write`
           (inside the provider's table; versions without it skip this writer)

then keywright-cli applies key B, and the real Codex must still see all of it:
`codex mcp list --json` names the server, Codex's own config read gives the
model, and one `codex exec` turn reaches the fake gateway with key B, the
chosen model and the provider's header, and starts the MCP server.

  writers_test.py --cli build/native/cli/keywright-cli --version 0.177.3

Runs in a network namespace of its own: only the loopback address exists.
"""

import json
import os
import secrets
import select
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import codexrun  # noqa: E402
from codexrun import Failure  # noqa: E402
from fake_gateway import REPLY_TEXT  # noqa: E402

MCP_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mcp_server.py")
MODEL = "gpt-5.1"
EFFORT = "high"
HEADER = ("X-Team", "alpha")
RETRIES = 3
APP_SERVER_TIMEOUT_S = 60
APP_SERVER_EXIT_S = 1

# The user's file before the first apply. `None`: no file, so the root block
# has no root key after it and Codex puts the model inside it.
class Row:
    def __init__(self, name, text):
        self.name = name
        self.text = text


ROWS = [
    Row("fresh_home", None),
    Row("user_file", b"# my settings\napproval_policy = \"on-request\"\n\n[tui]\nnotifications = false\n"),
    Row("user_file_crlf", b"approval_policy = \"on-request\"\r\n\r\n[history]\r\npersistence = \"none\"\r\n"),
]


def check(condition, message):
    if not condition:
        raise Failure(message)


class AppServer:
    """`codex app-server` spoken to over its standard input and output, one JSON message a line."""

    def __init__(self, program, env, cwd, prefix=(), timeout=APP_SERVER_TIMEOUT_S):
        self.proc = subprocess.Popen(list(prefix) + [program, "app-server"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, cwd=cwd,
                                     start_new_session=True)
        self.next_id = 0
        self.buffer = b""
        self.timeout = timeout
        self.deadline = time.monotonic() + timeout
        # Notifications that arrived while a request waited for its answer, oldest first.
        self.notifications = []

    def _line(self):
        while b"\n" not in self.buffer:
            left = self.deadline - time.monotonic()
            ready, _, _ = select.select([self.proc.stdout], [], [], max(left, 0))
            if not ready:
                raise Failure("codex app-server did not answer in %d s" % self.timeout)
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                raise Failure("codex app-server ended (exit %s)" % self.proc.poll())
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line

    def send(self, message):
        self.proc.stdin.write((json.dumps(message) + "\n").encode())
        self.proc.stdin.flush()

    def request(self, method, params=None):
        """The response to one request: its result, or its error as {"error": ...}."""
        self.next_id += 1
        message = {"id": self.next_id, "method": method}
        if params is not None:
            message["params"] = params
        self.send(message)
        while True:
            try:
                answer = json.loads(self._line())
            except ValueError:
                continue
            if answer.get("id") == self.next_id and "method" not in answer:
                return answer.get("result", {}) if "error" not in answer else {"error": answer["error"]}
            if "method" in answer and "id" not in answer:
                self.notifications.append(answer)

    def notification(self, method):
        """The first notification named `method`, waiting for it until the server's deadline."""
        while True:
            for note in self.notifications:
                if note.get("method") == method:
                    return note
            try:
                answer = json.loads(self._line())
            except ValueError:
                continue
            if "method" in answer and "id" not in answer:
                self.notifications.append(answer)

    def __enter__(self):
        init = self.request("initialize", {"clientInfo": {"name": "keywright-test", "version": "1"}})
        check("error" not in init, "codex app-server refused initialize: %r" % init)
        self.send({"method": "initialized"})
        return self

    def __exit__(self, *exc):
        try:
            self.proc.stdin.close()
            # Every write was answered, so it is on disk; some versions (0.125)
            # take seconds to wind down after their input closes.
            self.proc.wait(timeout=APP_SERVER_EXIT_S)
        except (subprocess.TimeoutExpired, OSError):
            os.killpg(self.proc.pid, 9)
            self.proc.wait()


def write_value(server, key_path, value):
    """config/value/write as the model picker and the IDE extension use it; None if the version lacks it."""
    result = server.request("config/value/write", {"keyPath": key_path, "value": value, "mergeStrategy": "replace"})
    if "error" in result:
        return None
    check(result.get("status") == "ok", "config/value/write %s answered %r" % (key_path, result))
    return result


def codex_writes(program, env, cwd, mcp_log):
    """Codex's own writes into the applied file; returns the writers used."""
    used = []
    add = codexrun.run_bounded([program, "mcp", "add", "docs", "--env", "KEYWRIGHT_MCP_LOG=" + mcp_log, "--",
                                sys.executable, MCP_SERVER], env, cwd, 60)
    check(add.returncode == 0, "codex mcp add failed:\n" + add.describe())
    used.append("mcp add")
    with AppServer(program, env, cwd) as server:
        if write_value(server, "model", MODEL) is not None:
            check(write_value(server, "model_reasoning_effort", EFFORT) is not None,
                  "config/value/write took the model but not its effort")
            used.append("config/value/write model")
            check(write_value(server, "model_providers.newapi.request_max_retries", RETRIES) is not None,
                  "config/value/write refused a key of the provider's table")
            check(write_value(server, "model_providers.newapi.http_headers", {HEADER[0]: HEADER[1]}) is not None,
                  "config/value/write refused the provider's header table")
            used.append("config/value/write provider")
        else:
            result = server.request("setDefaultModel", {"model": MODEL, "reasoningEffort": EFFORT})
            check("error" not in result, "neither config/value/write nor setDefaultModel took the model: %r" % result)
            used.append("setDefaultModel")
    return used


def codex_reads(program, env, cwd):
    """The model and provider settings as Codex's own config read gives them."""
    with AppServer(program, env, cwd) as server:
        result = server.request("config/read", {"includeLayers": False})
        if "error" not in result:
            config = result.get("config", {})
            provider = (config.get("model_providers") or {}).get("newapi") or {}
            return config.get("model"), provider.get("request_max_retries"), provider.get("http_headers")
        result = server.request("getUserSavedConfig")
        check("error" not in result, "Codex answered neither config/read nor getUserSavedConfig: %r" % result)
        return result.get("config", {}).get("model"), None, None


def run_row(row, args, program, gateway, work):
    text = row.text
    base = os.path.join(work, row.name)
    home = os.path.join(base, "codex-home")
    project = os.path.join(base, "project")
    codexrun.lay_out_home(home)
    os.makedirs(project)
    config = os.path.join(home, "config.toml")
    mcp_log = os.path.join(base, "mcp.log")
    if text is not None:
        with open(config, "wb") as f:
            f.write(text)
    env = codexrun.codex_env(home, {"HOME": base})
    cli_env = codexrun.codex_env(None, {"HOME": base})
    keys = ["sk-kw%s" % secrets.token_hex(12) for _ in range(2)]

    def apply(key):
        code, out, err = codexrun.run_cli(args.cli, ["apply", "--home", home, "--base-url", gateway.url + "/v1",
                                                     "--yes"], key=key, env=cli_env)
        check(code == 0, "keywright-cli apply failed with %d:\n%s%s" % (code, out, err))

    apply(keys[0])
    used = codex_writes(program, env, project, mcp_log)
    with open(config, "rb") as f:
        codex_wrote = f.read()
    apply(keys[1])
    with open(config, "rb") as f:
        written = f.read()
    context = "\n--- after Codex wrote ---\n%s\n--- after the second apply ---\n%s" % (
        codex_wrote.decode("utf-8", "replace"), written.decode("utf-8", "replace"))

    listed = codexrun.run_bounded([program, "mcp", "list", "--json"], env, project, 60)
    check(listed.returncode == 0, "codex mcp list failed:\n" + listed.describe() + context)
    names = [server.get("name") for server in json.loads(listed.stdout)]
    check("docs" in names, "codex mcp list no longer names the server Codex added: %r%s" % (names, context))

    model, retries, headers = codex_reads(program, env, project)
    check(model == MODEL, "Codex reads model %r, it wrote %r%s" % (model, MODEL, context))
    if "config/value/write provider" in used:
        check(retries == RETRIES, "Codex reads request_max_retries %r, it wrote %r%s" % (retries, RETRIES, context))
        check(headers == {HEADER[0]: HEADER[1]}, "Codex reads http_headers %r%s" % (headers, context))

    gateway.clear()
    run = codexrun.run_codex(program, env, project)
    requests = gateway.requests()
    context += "\n--- Codex ---\n%s\n--- gateway saw ---\n%s" % (run.describe(), "\n".join(
        "%s %s auth=%r model=%r" % (r["method"], r["path"], r["authorization"], r["model"]) for r in requests))
    check(not run.timed_out and run.returncode == 0, "Codex did not finish its turn" + context)
    check(REPLY_TEXT in run.stdout, "Codex did not print the gateway's answer" + context)
    turns = [r for r in requests if r["method"] == "POST" and r["path"] == "/v1/responses"]
    check(turns, "the gateway saw no POST /v1/responses" + context)
    for r in turns:
        check(r["authorization"] == "Bearer " + keys[1], "a request did not carry the new key" + context)
        check(r["model"] == MODEL, "the request names model %r, Codex chose %r%s" % (r["model"], MODEL, context))
        if "config/value/write provider" in used:
            check(r["headers"].get(HEADER[0].lower()) == HEADER[1],
                  "the provider's header Codex wrote did not arrive" + context)
    asked = open(mcp_log, encoding="utf-8").read().split() if os.path.exists(mcp_log) else []
    check("initialize" in asked, "Codex did not start the MCP server it added (asked %r)%s" % (asked, context))
    return "Codex wrote with: " + ", ".join(used)


def main():
    args = codexrun.row_arguments(__doc__)
    rows = [r for r in ROWS if not args.row or r.name in args.row]
    return codexrun.run_linux_rows(args, rows, lambda row, program, gateway, work: run_row(
        row, args, program, gateway, work), " writers", codexrun.CODEX_TIMEOUT_S + 120)


if __name__ == "__main__":
    sys.exit(main())
