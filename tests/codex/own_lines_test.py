#!/usr/bin/env python3
"""Codex rewrites or cuts Keywright's own lines; the next apply, and remove, still do the right thing.

Each row runs keywright-cli and the real Codex in turn on one Codex home, and
after every step checks the disk: config.toml parses, every value the user or
Codex put there is still there, and no key given to Keywright is in any file
but config.toml (only the one just applied) and Keywright's backups.

  import    apply; Codex's `config/value/write` adds request_max_retries to the
            provider's table; Codex's import from another agent
            (`externalAgentConfig/import`) re-serialises the whole file, every
            comment and marker gone; apply with a new key: one copy of Keywright's
            lines, the provider's key kept, Codex sends the new key; a second
            apply writes nothing
  marker    Codex writes `notify` (the user's file), apply puts the root block
            right above it; Codex deletes `notify` (`config/value/write` null) and
            with it the root block's end marker; apply: one copy of Keywright's
            lines, no stray comment, the doctor finds no lone marker, Codex
            reaches the gateway
  new_id    apply; Codex's `config/value/write` adds the provider's http_headers;
            `apply --provider-id gw2`: Codex loads the file and sends the header
            with the new key (or the apply refuses, writes nothing and says why)
  remove    apply; `codex mcp add` and the model through Codex's app-server;
            `preview --remove` and `remove` without --yes write nothing;
            `remove --yes`: a backup of the file, none of Keywright's lines or
            keys left, Codex still lists the server and reads the model, and no
            longer uses the gateway; a second remove writes nothing

A row whose writer the version lacks is skipped (printed as SKIP).

  own_lines_test.py --cli build/native/cli/keywright-cli --version 0.177.3 [--row import]

Runs in a network namespace of its own: only the loopback address exists.
wine_test.py runs the import row with the Windows build (`--scenario import`).
"""

import json
import os
import secrets
import select
import subprocess
import sys
import time
import tomllib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import codexrun  # noqa: E402
import writers_test  # noqa: E402
from codexrun import Failure  # noqa: E402
from fake_gateway import REPLY_TEXT  # noqa: E402

MARKERS = ("# >>> keywright:root >>>", "# <<< keywright:root <<<", "# >>> keywright:provider >>>",
           "# <<< keywright:provider <<<")
OWN_COMMENT = "# Written by Keywright"
PROVIDER_KEYS = ("name", "base_url", "experimental_bearer_token", "wire_api")
USER_FILE = b"# my settings\napproval_policy = \"on-request\"\n\n[tui]\nnotifications = false\n"
USER_VALUES = {("approval_policy",): "on-request", ("tui", "notifications"): False}
RETRIES = 7
IMPORTED_VARIABLE = ("KEYWRIGHT_IMPORTED", "from-the-other-agent")
NOTIFY = ["notify-send", "Codex"]
HEADER = ("X-Team", "alpha")
NEW_ID = "gw2"
MODEL = "gpt-5.1"
MISSING = object()


def version_tuple(version):
    return tuple(int(p) for p in version.split("."))


def lookup(document, path):
    for part in path:
        if not isinstance(document, dict) or part not in document:
            return MISSING
        document = document[part]
    return document


class Seat:
    """One Codex home in a scratch folder, the programs run on it, what must stay in it.

    `expected` maps a dotted path of config.toml to the value the user or Codex
    put there; `keys` are every key given to Keywright. The Wine scenario makes
    one with `prefix=("wine",)` and Windows paths in `home_arg`.
    """

    def __init__(self, cli, program, gateway, base, prefix=(), home_arg=None, env=None, cli_env=None,
                 timeout=codexrun.CODEX_TIMEOUT_S):
        self.cli_command = list(prefix) + [cli]
        self.program, self.prefix, self.gateway, self.timeout = program, tuple(prefix), gateway, timeout
        self.base = base
        self.home = os.path.join(base, "codex-home")
        self.project = os.path.join(base, "project")
        self.config = os.path.join(self.home, "config.toml")
        self.backup_dir = os.path.join(self.home, "backups", "keywright")
        codexrun.lay_out_home(self.home)
        os.makedirs(self.project, exist_ok=True)
        self.home_arg = home_arg or self.home
        self.env = env or codexrun.codex_env(self.home, {"HOME": base})
        self.cli_env = cli_env or codexrun.codex_env(None, {"HOME": base})
        self.base_url = gateway.url + "/v1"
        # Where Codex's import looks for the other agent's settings ($HOME/.claude).
        self.other_agent_home = os.path.join(base, ".claude")
        self.expected = {}
        self.keys = []
        self.states = []  # (step, the file after it), for the failure message

    # --- what is on disk ---

    def text(self):
        with open(self.config, "rb") as f:
            return f.read().decode("utf-8")

    def state(self):
        """What a write would change: the file's bytes and time, the backups."""
        st = os.stat(self.config)
        return self.text(), st.st_mtime_ns, self.backups()

    def backups(self):
        return sorted(os.listdir(self.backup_dir)) if os.path.isdir(self.backup_dir) else []

    def fail(self, message):
        shown = "".join("\n--- after %s ---\n%s" % (step, text) for step, text in self.states[-4:])
        raise Failure(message + shown)

    def check(self, condition, message):
        if not condition:
            self.fail(message)

    def write_user_file(self, data):
        with open(self.config, "wb") as f:
            f.write(data)

    def expect(self, values):
        self.expected.update(values)

    def checked(self, step, key):
        """The disk after `step`: the file parses, keeps every expected value, holds `key` only.

        `key` is the one key config.toml must hold (None: no key at all). No key
        is in any other file of the scratch folder but Keywright's backups.
        Returns the parsed file.
        """
        text = self.text()
        self.states.append((step, text))
        try:
            document = tomllib.loads(text)
        except tomllib.TOMLDecodeError as e:
            self.fail("after %s config.toml is no longer TOML: %s" % (step, e))
        for path, value in self.expected.items():
            found = lookup(document, path)
            self.check(found == value, "after %s %s is %s, expected %r" % (
                step, ".".join(path), "gone" if found is MISSING else repr(found), value))
        for k in self.keys:
            if k != key:
                self.check(k not in text, "after %s config.toml still holds an old key" % step)
        if key is not None:
            self.check(text.count(key) == 1, "after %s config.toml holds the key %d times" % (step, text.count(key)))
        for folder, _, files in os.walk(self.base):
            if os.path.abspath(folder).startswith(os.path.abspath(self.backup_dir)):
                continue
            for name in files:
                path = os.path.join(folder, name)
                # Links are Codex's helper names for its own program, outside this folder.
                if path == self.config or os.path.islink(path) or not os.path.isfile(path):
                    continue
                with open(path, "rb") as f:
                    data = f.read()
                leaked = [k for k in self.keys if k.encode() in data]
                self.check(not leaked, "after %s a key given to Keywright is in %s" % (step, path))
        return document

    def one_copy(self, step, provider_id, key):
        """After an apply: exactly one copy of each of Keywright's lines, its provider as written."""
        document = self.checked(step, key)
        lines = [line.strip() for line in self.text().splitlines()]
        for marker in MARKERS:
            self.check(lines.count(marker) == 1, "after %s the file holds %d lines %r" % (
                step, lines.count(marker), marker))
        comments = [line for line in lines if line.startswith(OWN_COMMENT)]
        self.check(len(comments) == 2, "after %s the file holds %d of Keywright's comment lines, not 2" % (
            step, len(comments)))
        stray = [line for line in lines if "keywright:" in line and line not in MARKERS]
        self.check(not stray, "after %s stray marker lines: %r" % (step, stray))
        selecting = 'model_provider = "%s"' % provider_id
        self.check(lines.count(selecting) == 1, "after %s %d lines %r" % (step, lines.count(selecting), selecting))
        header = "[model_providers.%s]" % provider_id
        self.check(lines.count(header) == 1, "after %s %d headers %s" % (step, lines.count(header), header))
        self.check(document.get("model_provider") == provider_id,
                   "after %s model_provider is %r" % (step, document.get("model_provider")))
        table = lookup(document, ("model_providers", provider_id))
        self.check(isinstance(table, dict) and all(k in table for k in PROVIDER_KEYS),
                   "after %s [model_providers.%s] lacks Keywright's keys" % (step, provider_id))
        self.check((table["base_url"], table["experimental_bearer_token"], table["wire_api"]) ==
                   (self.base_url, key, "responses"), "after %s the provider's table is not the one applied" % step)
        return document

    def none_of_ours(self, step, provider_id):
        """After remove: no line of Keywright's, no provider it defined, no key."""
        document = self.checked(step, None)
        lines = [line.strip() for line in self.text().splitlines()]
        ours = [line for line in lines if "keywright:" in line or line.startswith(OWN_COMMENT)]
        self.check(not ours, "after %s Keywright's lines are left: %r" % (step, ours))
        self.check(document.get("model_provider") in (None, "openai"),
                   "after %s model_provider is still %r" % (step, document.get("model_provider")))
        self.check(lookup(document, ("model_providers", provider_id)) is MISSING,
                   "after %s [model_providers.%s] is still there" % (step, provider_id))
        return document

    # --- keywright-cli ---

    def cli(self, args, key=None):
        command = self.cli_command + list(args)
        result = subprocess.run(command, input=(key or "").encode(), capture_output=True, env=self.cli_env,
                                timeout=120)
        return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")

    def apply(self, key, *extra, expect_code=0):
        if key not in self.keys:
            self.keys.append(key)
        code, out, err = self.cli(["apply", "--home", self.home_arg, "--base-url", self.base_url, "--yes"] +
                                  list(extra), key=key)
        if expect_code is not None:
            self.check(code == expect_code, "keywright-cli apply %s exited %d:\n%s%s" % (
                " ".join(extra), code, out, err))
        return code, out, err

    def writes_nothing(self, step, run):
        """`run()` leaves config.toml and the backups as they were."""
        before = self.state()
        result = run()
        after = self.state()
        self.check(after[0] == before[0], "%s changed config.toml" % step)
        self.check(after[1] == before[1], "%s wrote config.toml again (same bytes)" % step)
        self.check(after[2] == before[2], "%s made a backup: %r" % (step, sorted(set(after[2]) - set(before[2]))))
        return result

    # --- Codex ---

    def server(self):
        return writers_test.AppServer(self.program, self.env, self.project, prefix=self.prefix,
                                      timeout=self.timeout)

    def write_values(self, *pairs):
        """config/value/write of each (key path, value) in one app-server session; None deletes the key."""
        with self.server() as server:
            for key_path, value in pairs:
                result = server.request("config/value/write", {"keyPath": key_path, "value": value,
                                                               "mergeStrategy": "replace"})
                self.check(result.get("status") == "ok", "config/value/write %s answered %r" % (key_path, result))

    def codex_config(self):
        """The configuration as Codex's own config read gives it (the saved one on older versions)."""
        with self.server() as server:
            result = server.request("config/read", {"includeLayers": False})
            if "error" not in result:
                return result.get("config", {})
            result = server.request("getUserSavedConfig")
        self.check("error" not in result, "Codex answered neither config/read nor getUserSavedConfig: %r" % result)
        return result.get("config", {})

    def codex(self, args, timeout=None):
        return codexrun.run_bounded(list(self.prefix) + [self.program] + list(args), self.env, self.project,
                                    timeout or self.timeout)

    def reaches_gateway(self, step, key, header=None):
        """One `codex exec` turn reaches the fake gateway with `key` (and the header)."""
        self.gateway.clear()
        run = codexrun.run_codex(self.program, self.env, self.project, prefix=self.prefix, timeout=self.timeout)
        requests = self.gateway.requests()
        seen = "\n--- Codex ---\n%s\n--- gateway saw ---\n%s" % (run.describe(), "\n".join(
            "%s %s auth=%r" % (r["method"], r["path"], r["authorization"]) for r in requests))
        self.check(not run.timed_out and run.returncode == 0 and REPLY_TEXT in run.stdout,
                   "after %s Codex did not finish its turn with the gateway's answer%s" % (step, seen))
        turns = [r for r in requests if r["method"] == "POST" and r["path"] == "/v1/responses"]
        self.check(turns, "after %s the gateway saw no POST /v1/responses%s" % (step, seen))
        for r in turns:
            self.check(r["authorization"] == "Bearer " + key, "after %s a request did not carry the key%s" % (
                step, seen))
            if header:
                self.check(r["headers"].get(header[0].lower()) == header[1],
                           "after %s the provider's header did not arrive%s" % (step, seen))
        # Codex's run wrote its session files: the key is in none of them.
        self.checked(step + " and a Codex run", key)

    def provider_of_a_run(self):
        """The provider a `codex exec` turn uses, as Codex names it, without waiting for its retries.

        Reads Codex's standard error until its banner names the provider
        ("provider: openai") or Codex ends; the newest versions end at once with
        "Not logged in" for OpenAI's own provider. Returns (provider or None, the
        error text read).
        """
        command = list(self.prefix) + [self.program, "exec", "--skip-git-repo-check", codexrun.PROMPT]
        proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, env=self.env, cwd=self.project, start_new_session=True)
        deadline = time.monotonic() + self.timeout
        read = b""
        provider = None
        try:
            while provider is None and time.monotonic() < deadline:
                ready, _, _ = select.select([proc.stderr], [], [], max(deadline - time.monotonic(), 0))
                if not ready:
                    break
                chunk = os.read(proc.stderr.fileno(), 65536)
                if not chunk:
                    break
                read += chunk
                # Whole lines only: a chunk may end inside the banner's line.
                for line in read.decode("utf-8", "replace").split("\n")[:-1]:
                    if line.startswith("provider: "):
                        provider = line[len("provider: "):].strip()
        finally:
            try:
                os.killpg(proc.pid, 9)
            except ProcessLookupError:
                pass
            proc.wait()
        return provider, read.decode("utf-8", "replace")


# --- the rows ---


def import_items(seat):
    """Codex's import of another agent's settings, as its first start offers it.

    The other agent's settings.json (in `seat.other_agent_home`) sets one
    variable, which Codex's import turns into [shell_environment_policy]. Codex
    answers with an import id from 0.177 on and writes the file before it sends
    externalAgentConfig/import/completed.
    """
    os.makedirs(seat.other_agent_home, exist_ok=True)
    with open(os.path.join(seat.other_agent_home, "settings.json"), "w", encoding="utf-8") as f:
        json.dump({"env": {IMPORTED_VARIABLE[0]: IMPORTED_VARIABLE[1]}}, f)
    with seat.server() as server:
        detected = server.request("externalAgentConfig/detect", {"includeHome": True})
        seat.check("error" not in detected, "externalAgentConfig/detect answered %r" % detected)
        items = [i for i in detected.get("items", []) if i.get("itemType") == "CONFIG"]
        seat.check(items, "Codex offers no settings to import: %r" % detected)
        result = server.request("externalAgentConfig/import", {"migrationItems": items})
        seat.check("error" not in result, "externalAgentConfig/import answered %r" % result)
        if result.get("importId"):
            server.notification("externalAgentConfig/import/completed")


def row_import(seat):
    seat.write_user_file(USER_FILE)
    seat.expect(USER_VALUES)
    keys = ["sk-kw%s" % secrets.token_hex(12) for _ in range(2)]
    seat.apply(keys[0])
    seat.one_copy("the first apply", "newapi", keys[0])
    seat.write_values(("model_providers.newapi.request_max_retries", RETRIES))
    seat.expect({("model_providers", "newapi", "request_max_retries"): RETRIES})
    seat.checked("Codex wrote request_max_retries", keys[0])
    import_items(seat)
    seat.expect({("shell_environment_policy", "set", IMPORTED_VARIABLE[0]): IMPORTED_VARIABLE[1]})
    seat.checked("Codex's import", keys[0])
    left = [line for line in seat.text().splitlines() if line.startswith("#")]
    seat.check(not left, "Codex's import kept comment lines %r: this row no longer shows a file without "
               "markers" % left)
    seat.apply(keys[1])
    seat.one_copy("the apply after the import", "newapi", keys[1])
    config = seat.codex_config()
    seen = lookup(config, ("model_providers", "newapi", "request_max_retries"))
    seat.check(seen == RETRIES, "Codex reads request_max_retries %r, it wrote %r" % (seen, RETRIES))
    imported = lookup(config, ("shell_environment_policy", "set", IMPORTED_VARIABLE[0]))
    seat.check(imported == IMPORTED_VARIABLE[1], "Codex reads the imported variable as %r" % (
        None if imported is MISSING else imported,))
    seat.reaches_gateway("the apply after the import", keys[1])
    seat.writes_nothing("a second apply", lambda: seat.apply(keys[1]))


def row_marker(seat):
    keys = ["sk-kw%s" % secrets.token_hex(12) for _ in range(2)]
    seat.write_values(("notify", NOTIFY), ("tui.notifications", False))
    seat.expect({("notify",): NOTIFY, ("tui", "notifications"): False})
    seat.checked("Codex wrote notify", None)
    seat.apply(keys[0])
    seat.one_copy("the first apply", "newapi", keys[0])
    lines = seat.text().splitlines()
    after_block = lines[lines.index(MARKERS[1]) + 1] if MARKERS[1] in lines else ""
    seat.check(after_block.startswith("notify"), "notify is not right after the root block: %r" % after_block)
    seat.write_values(("notify", None))
    del seat.expected[("notify",)]
    seat.checked("Codex deleted notify", keys[0])
    seat.check(MARKERS[1] not in seat.text().splitlines(),
               "Codex kept the root block's end marker: this row no longer shows a deleted marker")
    seat.apply(keys[1])
    seat.one_copy("the apply after the delete", "newapi", keys[1])
    code, out, err = seat.cli(["doctor", "--json", "--home", seat.home_arg])
    codes = [f.get("code") for f in json.loads(out).get("findings", [])] if out.strip() else []
    seat.check(code == 0 and "unpaired-marker" not in codes, "keywright-cli doctor exited %d with %r:\n%s%s" % (
        code, codes, out, err))
    seat.reaches_gateway("the apply after the delete", keys[1])
    seat.writes_nothing("a second apply", lambda: seat.apply(keys[1]))


def row_new_id(seat):
    seat.write_user_file(USER_FILE)
    seat.expect(USER_VALUES)
    keys = ["sk-kw%s" % secrets.token_hex(12) for _ in range(2)]
    seat.apply(keys[0])
    seat.one_copy("the first apply", "newapi", keys[0])
    seat.write_values(("model_providers.newapi.http_headers", {HEADER[0]: HEADER[1]}))
    seat.expect({("model_providers", "newapi", "http_headers"): {HEADER[0]: HEADER[1]}})
    seat.checked("Codex wrote http_headers", keys[0])
    before = seat.state()
    code, out, err = seat.apply(keys[1], "--provider-id", NEW_ID, expect_code=None)
    if code not in (0, 3):
        # A refusal: nothing written, and a reason given.
        seat.check(seat.state() == before, "the refused apply (exit %d) changed the disk:\n%s%s" % (code, out, err))
        seat.check(err.strip(), "the refused apply (exit %d) says nothing on standard error" % code)
        return "apply --provider-id refused (exit %d): %s" % (code, err.strip().splitlines()[0])
    seat.check(code == 0, "apply --provider-id %s exited %d (Codex will refuse the file):\n%s%s" % (
        NEW_ID, code, out, err))
    del seat.expected[("model_providers", "newapi", "http_headers")]
    seat.expect({("model_providers", NEW_ID, "http_headers"): {HEADER[0]: HEADER[1]}})
    document = seat.one_copy("apply --provider-id " + NEW_ID, NEW_ID, keys[1])
    old = lookup(document, ("model_providers", "newapi"))
    seat.check(old is MISSING, "[model_providers.newapi] is left behind: %r" % old)
    config = seat.codex_config()
    seat.check(config.get("model_provider") == NEW_ID, "Codex reads model_provider %r" % config.get("model_provider"))
    seat.reaches_gateway("apply --provider-id " + NEW_ID, keys[1], header=HEADER)


def add_model(seat):
    """The model through the picker's path: config/value/write, setDefaultModel before it existed."""
    with seat.server() as server:
        result = server.request("config/value/write", {"keyPath": "model", "value": MODEL,
                                                       "mergeStrategy": "replace"})
        if "error" in result:
            result = server.request("setDefaultModel", {"model": MODEL})
            seat.check("error" not in result, "neither config/value/write nor setDefaultModel took the model: %r"
                       % result)
            return "setDefaultModel"
    seat.check(result.get("status") == "ok", "config/value/write model answered %r" % result)
    return "config/value/write"


def row_remove(seat):
    seat.write_user_file(USER_FILE)
    seat.expect(USER_VALUES)
    key = "sk-kw%s" % secrets.token_hex(12)
    seat.apply(key)
    seat.one_copy("the apply", "newapi", key)
    add = seat.codex(["mcp", "add", "docs", "--", sys.executable, writers_test.MCP_SERVER], timeout=60)
    seat.check(add.returncode == 0, "codex mcp add failed:\n" + add.describe())
    seat.expect({("mcp_servers", "docs", "command"): sys.executable})
    seat.checked("codex mcp add", key)
    writer = add_model(seat)
    seat.expect({("model",): MODEL})
    seat.checked("Codex wrote the model", key)
    before = seat.text()
    code, out, err = seat.writes_nothing("preview --remove", lambda: seat.cli(["preview", "--remove", "--home",
                                                                               seat.home_arg]))
    seat.check(code == 0 and "[model_providers.newapi]" in out and key not in out + err,
               "preview --remove exited %d, or showed no provider table, or the whole key:\n%s%s" % (code, out, err))
    code, out, err = seat.writes_nothing("remove without --yes and without a terminal",
                                         lambda: seat.cli(["remove", "--home", seat.home_arg]))
    seat.check(code != 0, "remove without --yes and without a terminal exited 0:\n%s%s" % (out, err))
    backups = seat.backups()
    code, out, err = seat.cli(["remove", "--yes", "--home", seat.home_arg])
    seat.check(code == 0 and out.strip() and key not in out + err, "remove --yes exited %d:\n%s%s" % (code, out, err))
    made = sorted(set(seat.backups()) - set(backups))
    seat.check(len(made) == 1, "remove --yes made %d backups, not one: %r" % (len(made), made))
    with open(os.path.join(seat.backup_dir, made[0]), "rb") as f:
        seat.check(f.read().decode("utf-8") == before, "the backup remove made is not the file before it")
    seat.none_of_ours("remove --yes", "newapi")
    code, out, err = seat.writes_nothing("a second remove", lambda: seat.cli(["remove", "--yes", "--home",
                                                                               seat.home_arg]))
    seat.check(code == 0, "a second remove exited %d:\n%s%s" % (code, out, err))

    listed = seat.codex(["mcp", "list", "--json"], timeout=60)
    seat.check(listed.returncode == 0, "codex mcp list failed after remove:\n" + listed.describe())
    names = [server.get("name") for server in json.loads(listed.stdout)]
    seat.check("docs" in names, "codex mcp list no longer names the server Codex added: %r" % names)
    config = seat.codex_config()
    seat.check(config.get("model") == MODEL, "Codex reads model %r after remove" % config.get("model"))
    chosen = config.get("model_provider", config.get("modelProvider"))
    seat.check(chosen in (None, "openai"), "Codex reads model_provider %r after remove" % chosen)
    seat.gateway.clear()
    provider, said = seat.provider_of_a_run()
    seat.check(provider == "openai" or "Not logged in" in said,
               "a Codex run after remove does not name OpenAI's provider (it named %r):\n%s" % (provider, said[-2000:]))
    seat.check(not seat.gateway.requests(), "Codex still reached the gateway after remove")
    seat.checked("Codex's runs after remove", None)
    return "model through " + writer


class Row:
    def __init__(self, name, run, since, writer):
        self.name, self.run, self.since, self.writer = name, run, since, writer


ROWS = [
    Row("import", row_import, "0.125.0", "externalAgentConfig/import"),
    Row("marker", row_marker, "0.125.0", "config/value/write"),
    Row("new_id", row_new_id, "0.125.0", "config/value/write"),
    Row("remove", row_remove, "0.50.0", "codex mcp add"),
]


def main():
    args = codexrun.row_arguments(__doc__)
    rows, skipped = [], []
    for row in ROWS:
        if args.row and row.name not in args.row:
            continue
        if version_tuple(args.version) < version_tuple(row.since):
            skipped.append((row.name, "Codex %s has no %s (from %s)" % (args.version, row.writer, row.since)))
            continue
        rows.append(row)

    def run_row(row, program, gateway, work):
        return row.run(Seat(args.cli, program, gateway, os.path.join(work, row.name)))

    return codexrun.run_linux_rows(args, rows, run_row, " own lines", codexrun.CODEX_TIMEOUT_S + 120, skipped)


if __name__ == "__main__":
    sys.exit(main())
