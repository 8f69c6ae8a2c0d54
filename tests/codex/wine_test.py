#!/usr/bin/env python3
"""The Windows build of Codex under Wine, reading what the Windows builds of Keywright write.

  cli     keywright-cli.exe writes the config into a Codex home with a Chinese
          name; codex.exe with that CODEX_HOME reaches the fake gateway with the key.
  mcp     codex.exe mcp add between two applies of keywright-cli.exe: the
          server Codex added (inside Keywright's provider block) is still
          listed, and codex.exe reaches the gateway with the second key.
  home    where codex.exe looks without CODEX_HOME: the profile folder the
          system reports for the user, not the USERPROFILE variable. Two homes
          hold two keys; codex.exe started with USERPROFILE (and HOME) pointing
          at the second still sends the first key.
  layers  Codex's other layers on Windows: requirements.toml in the prefix's
          program-data folder (C:\\ProgramData\\OpenAI\\Codex) that does not allow
          the provider: codex.exe does not reach the gateway, and keywright-cli.exe
          doctor exits 1 naming the file. managed_config.toml in the Codex home
          that selects another provider: the newest codex.exe ignores it and
          reaches the gateway, and the doctor exits 0. The prefix is the tests'
          own and locked; the files are removed after.
  import  own_lines_test.py's import row with the Windows builds: keywright-cli.exe
          applies, codex.exe's app-server adds request_max_retries to the
          provider's table, codex.exe imports another agent's settings (which
          drops every comment, Keywright's markers included), keywright-cli.exe
          applies a new key: one copy of Keywright's lines, nothing of Codex's
          lost, codex.exe sends the new key; a second apply writes nothing.
  doctor  keywright-cli.exe doctor asks codex.exe, found as npm installs it:
          a codex.cmd shim on PATH, codex.exe in the per-system package below
          it. A file with a typo in a root enumeration (no offline rule knows
          it): Codex's refusal, with its version, exit 1; the same file
          without the typo: Codex loaded it, exit 0. The home stays
          byte-identical and the gateway sees no request.
  window  keywright.exe, built for the loopback gateway, is started as a user
          starts it (no CODEX_HOME, the profile Wine gives the user); the key is
          typed with real keystrokes and the apply button clicked; then codex.exe,
          started with the same environment, reaches the gateway with that key.

  wine_test.py --version 0.177.3 --scenario cli --cli keywright-cli.exe \
      --driver keywright_wine_driver.exe --prng bcryptprimitives.dll
  wine_test.py ... --scenario window --exe keywright.exe --gateway-port 47813

Runs in a network namespace of its own (only the loopback address exists), on
a private X display, in the locked Wine prefix of the window tests.
"""

import argparse
import json
import os
import secrets
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "wine"))
import codexrun  # noqa: E402
import own_lines_test  # noqa: E402
import winegui  # noqa: E402
from codexrun import Failure  # noqa: E402
from fake_gateway import REPLY_TEXT, Gateway  # noqa: E402

APPLY = "一键配置 Codex"
HOME_NAME = "测试用户的代码"
WINE_CODEX_TIMEOUT_S = 240  # the first Codex run in a prefix takes the longest


def check(condition, message):
    if not condition:
        raise Failure(message)


def gateway_summary(gateway):
    return "\n".join("%s %s auth=%r model=%r" % (r["method"], r["path"], r["authorization"], r["model"])
                     for r in gateway.requests())


def check_reached(gateway, run, key, written, what):
    context = "\n--- config.toml ---\n%s\n--- Codex ---\n%s\n--- gateway saw ---\n%s" % (
        written.decode("utf-8", "replace"), run.describe(), gateway_summary(gateway))
    check(not run.timed_out and run.returncode == 0, what + ": Codex did not finish its turn" + context)
    check(REPLY_TEXT in run.stdout, what + ": Codex did not print the gateway's answer" + context)
    turns = [r for r in gateway.requests() if r["method"] == "POST" and r["path"] == "/v1/responses"]
    check(turns, what + ": the gateway saw no POST /v1/responses" + context)
    for r in turns:
        check(r["authorization"] == "Bearer " + key, what + ": a request did not carry the key" + context)


class Bench:
    """The Wine session, the Codex build with its random-source DLL beside it, the gateway."""

    def __init__(self, args, session, program):
        self.args = args
        self.s = session
        # Wine 8 lacks bcryptprimitives.dll; the stand-in goes beside codex.exe.
        shutil.copyfile(args.prng, os.path.join(os.path.dirname(program), "bcryptprimitives.dll"))
        self.program = program
        self.codex = winegui.windows_path(program)
        self.env = dict(session.env, LC_ALL="C.UTF-8")
        self.env.pop("CODEX_HOME", None)
        for name in codexrun.CLEARED:
            self.env.pop(name, None)

    def run_codex(self, codex_home=None, userprofile=None):
        env = dict(self.env)
        if codex_home:
            env["CODEX_HOME"] = codex_home
        if userprofile is None:
            return codexrun.run_codex(self.codex, env, self.s.tmp, prefix=["wine"], timeout=WINE_CODEX_TIMEOUT_S)
        # Wine rebuilds USERPROFILE for every program it starts from Linux: the
        # change has to be made inside Windows, by the command shell.
        # One argument for cmd, so no quotes inside: a one-word prompt.
        line = "set USERPROFILE=%s&& set HOME=%s&& %s exec --skip-git-repo-check Reply." % (
            userprofile, userprofile, self.codex)
        return codexrun.run_bounded(["wine", "cmd", "/c", line], env, self.s.tmp, WINE_CODEX_TIMEOUT_S)

    def profile_codex_home(self):
        """The Codex home of the prefix's user, on the Linux side: C:\\users\\<name>\\.codex."""
        users = os.path.join(self.s.prefix, "drive_c", "users")
        names = [n for n in os.listdir(users) if n not in ("Public", "public")]
        check(len(names) == 1, "expected one user profile in %s, found %r" % (users, names))
        return os.path.join(users, names[0], ".codex")


def scenario_cli(bench, gateway):
    home = os.path.join(bench.s.tmp, "cli", HOME_NAME, ".codex")
    codexrun.lay_out_home(home)
    home_windows = winegui.windows_path(home)
    key = "sk-kw%s" % secrets.token_hex(12)
    out = apply_with_cli(bench, gateway, home_windows, key)
    check(home_windows + "\\config.toml" in out, "keywright-cli.exe names another file:\n" + out)
    with open(os.path.join(home, "config.toml"), "rb") as f:
        written = f.read()
    gateway.clear()
    run = bench.run_codex(home_windows)
    check_reached(gateway, run, key, written, "codex.exe with CODEX_HOME=" + home_windows)


def apply_with_cli(bench, gateway, home_windows, key):
    result = subprocess.run(["wine", bench.args.cli, "apply", "--home", home_windows, "--base-url",
                             gateway.url + "/v1", "--yes"], input=key.encode(), capture_output=True,
                            env=bench.env, timeout=120)
    out = result.stdout.decode("utf-8", "replace") + result.stderr.decode("utf-8", "replace")
    check(result.returncode == 0, "keywright-cli.exe apply failed with %d:\n%s" % (result.returncode, out))
    return out


def scenario_credentials(bench, gateway):
    """A table left with a guide's env_key (its variable set to another key) and
    an auth command: the apply names and takes them out, codex.exe sends the pasted key."""
    home = os.path.join(bench.s.tmp, "credentials", HOME_NAME, ".codex")
    codexrun.lay_out_home(home)
    home_windows = winegui.windows_path(home)
    variable, other = "KEYWRIGHT_TEST_GUIDE_KEY", "sk-from-the-environment-7777"
    with open(os.path.join(home, "config.toml"), "w", encoding="utf-8", newline="") as f:
        f.write("[model_providers.newapi]\nname = \"NewAPI\"\nbase_url = \"https://old.example.com/v1\"\n"
                "env_key = \"%s\"\n\n[model_providers.newapi.auth]\ncommand = \"cmd\"\n" % variable)
    key = "sk-kw%s" % secrets.token_hex(12)
    saved = dict(bench.env)
    bench.env[variable] = other
    try:
        out = apply_with_cli(bench, gateway, home_windows, key)
        for word in ("env_key", variable, "auth", "已删除；备份里还有它"):
            check(word in out, "keywright-cli.exe does not name %r:\n%s" % (word, out))
        with open(os.path.join(home, "config.toml"), "rb") as f:
            written = f.read()
        gateway.clear()
        run = bench.run_codex(home_windows)
        check_reached(gateway, run, key, written, "codex.exe with the variable set to another key")
    finally:
        bench.env = saved


def scenario_mcp(bench, gateway):
    """codex.exe adds an MCP server between two applies; the second apply keeps it."""
    home = os.path.join(bench.s.tmp, "mcp", HOME_NAME, ".codex")
    codexrun.lay_out_home(home)
    home_windows = winegui.windows_path(home)
    env = dict(bench.env, CODEX_HOME=home_windows)
    keys = ["sk-kw%s" % secrets.token_hex(12) for _ in range(2)]
    apply_with_cli(bench, gateway, home_windows, keys[0])
    add = codexrun.run_bounded(["wine", bench.codex, "mcp", "add", "docs", "--", "cmd", "/c", "echo"], env,
                               bench.s.tmp, WINE_CODEX_TIMEOUT_S)
    check(add.returncode == 0, "codex.exe mcp add failed:\n" + add.describe())
    config = os.path.join(home, "config.toml")
    with open(config, "rb") as f:
        codex_wrote = f.read()
    apply_with_cli(bench, gateway, home_windows, keys[1])
    with open(config, "rb") as f:
        written = f.read()
    context = "\n--- after codex.exe wrote ---\n%s\n--- after the second apply ---\n%s" % (
        codex_wrote.decode("utf-8", "replace"), written.decode("utf-8", "replace"))
    listed = codexrun.run_bounded(["wine", bench.codex, "mcp", "list", "--json"], env, bench.s.tmp,
                                  WINE_CODEX_TIMEOUT_S)
    check(listed.returncode == 0, "codex.exe mcp list failed:\n" + listed.describe() + context)
    check('"docs"' in listed.stdout, "codex.exe mcp list no longer names the server it added:\n%s%s"
          % (listed.stdout, context))
    gateway.clear()
    run = bench.run_codex(home_windows)
    check_reached(gateway, run, keys[1], written, "codex.exe after mcp add and a second apply")


def scenario_home(bench, gateway):
    profile_home = bench.profile_codex_home()
    variable_dir = os.path.join(bench.s.tmp, "home", "other-profile")
    shutil.rmtree(profile_home, ignore_errors=True)
    try:
        keys = {}
        for where, home in (("profile folder", profile_home), ("USERPROFILE", os.path.join(variable_dir, ".codex"))):
            codexrun.lay_out_home(home)
            keys[where] = "sk-kw%s" % secrets.token_hex(12)
            apply_with_cli(bench, gateway, winegui.windows_path(home), keys[where])
        with open(os.path.join(profile_home, "config.toml"), "rb") as f:
            written = f.read()
        gateway.clear()
        run = bench.run_codex(None, userprofile=winegui.windows_path(variable_dir))
        check_reached(gateway, run, keys["profile folder"], written,
                      "codex.exe without CODEX_HOME, USERPROFILE elsewhere")
    finally:
        shutil.rmtree(profile_home, ignore_errors=True)


def scenario_layers(bench, gateway):
    home = os.path.join(bench.s.tmp, "layers", HOME_NAME, ".codex")
    codexrun.lay_out_home(home)
    home_windows = winegui.windows_path(home)
    key = "sk-kw%s" % secrets.token_hex(12)
    apply_with_cli(bench, gateway, home_windows, key)
    with open(os.path.join(home, "config.toml"), "rb") as f:
        written = f.read()
    program_data = os.path.join(bench.s.prefix, "drive_c", "ProgramData")
    check(os.path.isdir(program_data), "the prefix has no %s" % program_data)
    system = os.path.join(program_data, "OpenAI", "Codex")
    rows = [  # what, file, its name as Windows programs see it (None: Codex ignores it), its text, the finding
        ("requirements.toml that does not allow the provider", os.path.join(system, "requirements.toml"),
         "C:\\ProgramData\\OpenAI\\Codex\\requirements.toml", "allowed_model_providers = [\"openai\"]\n",
         "requirements-provider-not-allowed"),
        ("managed_config.toml in the Codex home selecting another provider",
         os.path.join(home, "managed_config.toml"), None, "model_provider = \"openai\"\n",
         "managed-model-provider"),
    ]
    try:
        for what, path, shown, text, code in rows:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            try:
                gateway.clear()
                run = bench.run_codex(home_windows)
                if shown is None:
                    check_reached(gateway, run, key, written, what)
                else:
                    turns = [r for r in gateway.requests() if r["method"] == "POST" and r["path"] == "/v1/responses"]
                    check(not (run.returncode == 0 and REPLY_TEXT in run.stdout) and not turns,
                          "%s: codex.exe still reached the gateway\n%s" % (what, run.describe()))
                doctor = subprocess.run(["wine", bench.args.cli, "doctor", "--json", "--home", home_windows],
                                        capture_output=True, env=bench.env, timeout=120)
                out = doctor.stdout.decode("utf-8", "replace")
                named = [f["file"] for f in json.loads(out)["findings"] if f["code"] == code] if out else []
                expected = (1, [shown.lower()]) if shown else (0, [])
                check((doctor.returncode, [n.lower() for n in named]) == expected,
                      "%s: keywright-cli.exe doctor exited %d with %r for %s, expected %r:\n%s%s" % (
                          what, doctor.returncode, named, code, expected, out,
                          doctor.stderr.decode("utf-8", "replace")))
            finally:
                os.remove(path)
    finally:
        shutil.rmtree(os.path.join(program_data, "OpenAI"), ignore_errors=True)
    gateway.clear()
    check_reached(gateway, bench.run_codex(home_windows), key, written, "codex.exe once the layers are gone")


def scenario_import(bench, gateway):
    base = os.path.join(bench.s.tmp, "import", HOME_NAME)
    home = os.path.join(base, "codex-home")
    env = dict(bench.env, CODEX_HOME=winegui.windows_path(home))
    seat = own_lines_test.Seat(bench.args.cli, bench.codex, gateway, base, prefix=("wine",),
                               home_arg=winegui.windows_path(home), env=env, cli_env=bench.env,
                               timeout=WINE_CODEX_TIMEOUT_S)
    # Without HOME (Wine passes none on, and Windows has none as a rule) Codex
    # looks for the other agent's settings in the user's profile folder.
    seat.other_agent_home = os.path.join(os.path.dirname(bench.profile_codex_home()), ".claude")
    shutil.rmtree(seat.other_agent_home, ignore_errors=True)
    try:
        own_lines_test.row_import(seat)
    finally:
        shutil.rmtree(seat.other_agent_home, ignore_errors=True)


def scenario_doctor(bench, gateway):
    from doctor_codex_test import snapshot
    from doctor_test import managed

    npm = os.path.join(bench.s.tmp, "doctor", "npm")
    package = os.path.join(npm, "node_modules", "@openai", "codex", "node_modules", "@openai", "codex-win32-x64",
                           "vendor", "x86_64-pc-windows-msvc", "bin")
    os.makedirs(package, exist_ok=True)
    with open(os.path.join(npm, "codex.cmd"), "w", newline="") as f:
        f.write('@ECHO off\r\nnode "%~dp0\\node_modules\\@openai\\codex\\bin\\codex.js" %*\r\n')
    os.symlink(bench.program, os.path.join(package, "codex.exe"))
    shutil.copyfile(bench.args.prng, os.path.join(package, "bcryptprimitives.dll"))
    home = os.path.join(bench.s.tmp, "doctor", HOME_NAME, ".codex")
    codexrun.lay_out_home(home)
    home_windows = winegui.windows_path(home)
    env = dict(bench.env, WINEPATH=winegui.windows_path(npm))
    rows = [  # what, the user's lines, exit status, codex.result, a word of Codex's
        ("a typo in a root enumeration", 'approval_policy = "sometimes"\n', 1, "refused", "sometimes"),
        ("a file Codex loads", 'model = "gpt-5"\n', 0, "loaded", None),
    ]
    for what, user, code, result, word in rows:
        text = managed(user).replace("@BASE_URL@", gateway.url + "/v1").replace("@KEY@", "sk-kwwinedoctor")
        with open(os.path.join(home, "config.toml"), "w", encoding="utf-8", newline="") as f:
            f.write(text)
        before = snapshot(home)
        gateway.clear()
        doctor = subprocess.run(["wine", bench.args.cli, "doctor", "--json", "--home", home_windows],
                                capture_output=True, env=env, timeout=180)
        out = doctor.stdout.decode("utf-8", "replace")
        context = "\n--- doctor ---\n%s%s" % (out, doctor.stderr.decode("utf-8", "replace"))
        check(doctor.returncode == code, "%s: doctor exited %d, expected %d%s" % (what, doctor.returncode, code,
                                                                                  context))
        asked = json.loads(out)["codex"]
        check(asked["result"] == result and asked["version"] == bench.args.version,
              "%s: Codex %r %r, expected %s %s%s" % (what, asked["version"], asked["result"], bench.args.version,
                                                     result, context))
        check(asked["program"].lower().endswith("\\bin\\codex.exe"), "%s: ran %r%s" % (what, asked["program"],
                                                                                      context))
        if word:
            check(word in asked["message"], "%s: %r not in Codex's words%s" % (what, word, context))
        check(snapshot(home) == before, "%s: the home changed%s" % (what, context))
        check(gateway.requests() == [], "%s: the gateway saw %s" % (what, gateway_summary(gateway)))


def scenario_window(bench, gateway):
    home = bench.profile_codex_home()
    shutil.rmtree(home, ignore_errors=True)
    try:
        codexrun.lay_out_home(home)
        key = "sk-kw%s" % secrets.token_hex(12)
        bench.s.start(bench.args.exe)
        bench.s.click("key")
        bench.s.type(key)
        bench.s.click("button:" + APPLY)
        box = bench.s.box()
        check(box.text.startswith("配置完成！"), "the apply did not succeed: %r" % (box,))
        bench.s.answer(winegui.OK)
        bench.s.close_window()
        check(bench.s.wait_exit() == 0, "keywright.exe did not exit cleanly")
        config = os.path.join(home, "config.toml")
        check(os.path.exists(config), "keywright.exe wrote no %s; the box said %r" % (config, box.text))
        with open(config, "rb") as f:
            written = f.read()
        check(("base_url = \"http://127.0.0.1:%d/v1\"" % gateway.port).encode() in written,
              "keywright.exe was not built for the loopback gateway on port %d:\n%s"
              % (gateway.port, written.decode("utf-8", "replace")))
        gateway.clear()
        run = bench.run_codex(None)
        check_reached(gateway, run, key, written, "codex.exe without CODEX_HOME")
    finally:
        shutil.rmtree(home, ignore_errors=True)


SCENARIOS = {"cli": scenario_cli, "credentials": scenario_credentials, "doctor": scenario_doctor, "home": scenario_home, "import": scenario_import,
             "layers": scenario_layers, "mcp": scenario_mcp, "window": scenario_window}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--version", required=True, help="a pinned Codex version (tools/codex-versions.txt)")
    parser.add_argument("--scenario", action="append", choices=sorted(SCENARIOS), required=True)
    parser.add_argument("--cli", help="keywright-cli.exe (cli scenario)")
    parser.add_argument("--exe", help="keywright.exe built for http://127.0.0.1:PORT (window scenario)")
    parser.add_argument("--gateway-port", type=int, default=0, help="the port keywright.exe was built for")
    parser.add_argument("--driver", required=True, help="keywright_wine_driver.exe")
    parser.add_argument("--opener", help="keywright_wine_opener.exe (default: beside the driver)")
    parser.add_argument("--prng", required=True, help="the test's bcryptprimitives.dll")
    args = parser.parse_args()
    if {"cli", "credentials", "doctor", "home", "import", "layers", "mcp"} & set(args.scenario) and not args.cli:
        parser.error("--cli is needed for every scenario but the window")
    if "window" in args.scenario and not (args.exe and args.gateway_port):
        parser.error("--exe and --gateway-port are needed for the window scenario")
    # Fetched (on a machine's first run) before the network is shut out.
    try:
        program = codexrun.codex_program(args.version, "windows")
    except Failure as e:
        print("FAIL: %s" % e, flush=True)
        return 1
    codexrun.isolate_network()

    failed = []
    session = None
    try:
        session = winegui.Session(args.driver, args.opener, tmp_root=os.getcwd())
        bench = Bench(args, session, program)
        for name in args.scenario:
            started = time.monotonic()
            port = args.gateway_port if name == "window" else 0
            try:
                with Gateway(mode="ok", port=port, lifetime_s=WINE_CODEX_TIMEOUT_S + 300) as gateway:
                    SCENARIOS[name](bench, gateway)
                print("PASS %s (%.1f s)" % (name, time.monotonic() - started), flush=True)
            except Failure as e:
                failed.append(name)
                print("FAIL %s: %s" % (name, e), flush=True)
    except Failure as e:
        print("FAIL: %s" % e, flush=True)
        return 1
    finally:
        if session:
            session.close()
    print("Codex %s (windows): %d passed, %d failed" % (args.version, len(args.scenario) - len(failed), len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
