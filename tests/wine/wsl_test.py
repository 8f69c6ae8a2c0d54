#!/usr/bin/env python3
"""Codex inside WSL, under Wine: the window's apply and detect boxes and
keywright-cli's doctor and apply name the WSL distributions the registry lists
and a VS Code settings.json (with comments) that runs Codex in WSL; without
them they say nothing of WSL.

The registry entries are written with `wine reg add` into a copy of the
window tests' prefix made for this run alone, and the settings file into that
copy's own AppData folder, so nothing of it reaches another test.

  wsl_test.py --exe keywright.exe --cli keywright-cli.exe --driver keywright_wine_driver.exe \
      --tasklist fake_tasklist.exe
"""

import argparse
import fcntl
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winegui  # noqa: E402
import window_test  # noqa: E402
from winegui import OK, Failure  # noqa: E402
from window_test import APPLY, DETECT, FIRST_NOTE, Home, Runner, check, check_equal  # noqa: E402

LXSS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Lxss"
# What WSL writes for a distribution (its subkey a GUID), and a subkey of its
# own without a name, which is no distribution.
DISTRIBUTIONS = [
    ("{0283592d-be56-40d4-b935-3fc18c3aa007}", "Ubuntu-22.04"),
    ("{7f3c8b0e-1c2d-4e5f-8a9b-0c1d2e3f4a5b}", "Debian"),
]
SETTINGS = b"""// Place your settings in this file to overwrite the default settings
{
  "editor.fontSize": 14, // bigger
  /* The Codex extension */
  "chatgpt.runCodexInWindowsSubsystemForLinux": true,
  "files.exclude": { "**/.git": true, },
}
"""
WSL_LEAD = "另外，这台电脑上在 WSL 里运行的 Codex 读的是 Linux 用户的 ~/.codex/config.toml，Keywright 没有改它：\n"
WSL_ACTION = "要让它也通过网关工作：在 WSL 里运行 keywright-cli apply。"


def copy_prefix(scratch):
    """A private copy of the window tests' prefix, made while no other run uses it."""
    shared = winegui.prefix_path()
    setup = subprocess.run(["bash", "-c", 'source "$1" && keywright_gui_prefix test', "bash",
                            os.path.join(winegui.REPO, "tools", "wine-gui-prefix.sh")],
                           env=dict(os.environ, KEYWRIGHT_GUI_WINEPREFIX=shared))
    if setup.returncode != 0:
        raise Failure("setting up the Wine prefix %s failed" % shared)
    private = os.path.join(scratch, "prefix")
    with open(shared + ".run.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        shutil.copytree(shared, private, symlinks=True)
    return private


def reg_add(session, key, *value):
    subprocess.run(["wine", "reg", "add", key] + list(value) + ["/f"], env=session.wine_env(), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def place_wsl(session):
    """Two distributions as WSL registers them, an entry without a name, and VS Code's settings."""
    reg_add(session, LXSS, "/v", "DefaultDistribution", "/t", "REG_SZ", "/d", DISTRIBUTIONS[0][0])
    for guid, name in DISTRIBUTIONS:
        key = LXSS + "\\" + guid
        reg_add(session, key, "/v", "DistributionName", "/t", "REG_SZ", "/d", name)
        reg_add(session, key, "/v", "BasePath", "/t", "REG_SZ", "/d", r"C:\wsl\%s" % name)
        reg_add(session, key, "/v", "State", "/t", "REG_DWORD", "/d", "1")
        reg_add(session, key, "/v", "Version", "/t", "REG_DWORD", "/d", "2")
        reg_add(session, key, "/v", "DefaultUid", "/t", "REG_DWORD", "/d", "1000")
    reg_add(session, LXSS + "\\AppxInstallerCache", "/v", "Placeholder", "/t", "REG_DWORD", "/d", "0")
    users = [u for u in os.listdir(os.path.join(session.prefix, "drive_c", "users")) if u != "Public"]
    check_equal(len(users), 1, "users of the prefix")
    folder = os.path.join(session.prefix, "drive_c", "users", users[0], "AppData", "Roaming", "Code", "User")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "settings.json"), "wb") as f:
        f.write(SETTINGS)
    return "C:\\users\\%s\\AppData\\Roaming\\Code\\User\\settings.json" % users[0]


def wsl_paragraph(settings_path):
    return ("\n\n" + WSL_LEAD + "WSL 发行版 “Ubuntu-22.04”、“Debian”\n"
            "VS Code 设置让 Codex 在 WSL 里运行：" + settings_path + "\n" + WSL_ACTION)


def run_cli(session, cli, args, key=None):
    env = dict(session.wine_env())
    env.pop("CODEX_HOME", None)
    done = subprocess.run(["wine", cli] + args, input=(key + "\n").encode() if key else b"", env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    return done.returncode, done.stdout.decode("utf-8", "replace").replace("\r\n", "\n"), \
        done.stderr.decode("utf-8", "replace")


def window_boxes(r, home, key, extra):
    """Applies `key` in a fresh window and presses detect: both boxes end with `extra`."""
    r.launch(home)
    r.replace_key(paste=key)
    r.s.click("button:" + APPLY)
    box = r.s.box()
    names = home.backup_names()
    note = "旧配置已备份到：\n" + home.backups_windows + "\\" + names[-1] if names else FIRST_NOTE
    check_equal(box.text, window_test.success_text(home.config_windows, note) + extra, "apply's box")
    r.s.answer(OK)
    window_test.settled(r, home)
    r.s.click("button:" + DETECT)
    r.expect_box(window_test.ready_text(key) + extra, [OK], "detect's box")
    r.s.answer(OK)
    r.finish("WM_CLOSE")


def cli_reports(session, cli, home, key, extra, settings_path):
    """keywright-cli under the same prefix: the apply's report, the doctor's note and its JSON."""
    code, out, err = run_cli(session, cli, ["apply", "--home", home.windows + "\\.codex"], key)
    check_equal(code, 0, "apply's exit status (stderr %r)" % err)
    check(out.rstrip("\n").endswith("\n" + extra.lstrip("\n")) if extra else "WSL" not in out,
          "apply's report: %r" % out)
    code, out, err = run_cli(session, cli, ["doctor", "--home", home.windows + "\\.codex", "--json"])
    report = json.loads(out)
    notes = [f for f in report["findings"] if f["code"] == "codex-in-wsl"]
    if not extra:
        check_equal(notes, [], "the doctor's WSL notes without WSL")
        check("WSL" not in out, "the doctor's JSON names no WSL: %r" % out)
        return
    check_equal(len(notes), 1, "the doctor's WSL notes")
    check_equal(notes[0]["severity"], "note", "the WSL finding's level")
    check_equal(notes[0]["message"],
                "在 WSL 里运行的 Codex 读的是 Linux 用户的 ~/.codex/config.toml，不是这个 Codex 目录，"
                "Keywright 不会改它：WSL 发行版 “Ubuntu-22.04”、“Debian”；VS Code 设置让 Codex 在 WSL "
                "里运行：" + settings_path + "。要让它也通过网关工作：在 WSL 里运行 keywright-cli apply。",
                "the WSL finding's text")
    check(report["ok"], "a note changes no verdict: %r" % out)
    code, out, err = run_cli(session, cli, ["doctor", "--home", home.windows + "\\.codex"])
    check("提示：" + notes[0]["message"] in out, "the doctor's text report: %r" % out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--opener")
    parser.add_argument("--tasklist", required=True)
    parser.add_argument("--gateway-address")
    parser.add_argument("--console-url")
    args = parser.parse_args()
    address, console = window_test.default_gateway()
    window_test.GATEWAY["address"] = args.gateway_address or address
    window_test.GATEWAY["console"] = args.console_url or console
    scratch = tempfile.mkdtemp(prefix="keywright-wsl-")
    session = None
    try:
        os.environ["KEYWRIGHT_GUI_WINEPREFIX"] = copy_prefix(scratch)
        session = winegui.Session(args.driver, args.opener)
        r = Runner(session, args)
        # Nothing of WSL here: nothing is said of it anywhere.
        home = Home(session, "without")
        window_boxes(r, home, "sk-withoutwsl1234ABCD", "")
        cli_reports(session, args.cli, home, "sk-withoutwsl1234EFGH", "", "")
        # Two distributions and VS Code running Codex in WSL: every report names them.
        settings_path = place_wsl(session)
        extra = wsl_paragraph(settings_path)
        home = Home(session, "with")
        window_boxes(r, home, "sk-withwsl123456IJKL", extra)
        cli_reports(session, args.cli, home, "sk-withwsl123456MNOP", extra, settings_path)
        print("PASS wsl", flush=True)
        return 0
    except Failure as e:
        print("FAIL wsl: %s" % e, flush=True)
        return 1
    finally:
        if session:
            session.close()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
