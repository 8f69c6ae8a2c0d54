#!/usr/bin/env python3
"""The packaging step on its own, without a Windows build: the zip's name for a
table of builds (two builds that differ in gateway, name or key page never get
the same name), and the two guides in the zip as a user reads them.

    package_test.py SOURCE_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

FAILURES = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        FAILURES.append(what)


def main():
    source = os.path.abspath(sys.argv[1])
    sys.path.insert(0, os.path.join(source, "tools", "release"))
    import package  # noqa: E402

    # name | gateway | console url | expected zip name
    rows = [
        ("NewAPI", "https://newapi.example.com", "https://newapi.example.com/console/token",
         "keywright-1.0.0-NewAPI-newapi.example.com-console_token-win64.zip"),
        ("NewAPI", "https://newapi.example.com", "https://newapi.example.com/panel/keys",
         "keywright-1.0.0-NewAPI-newapi.example.com-panel_keys-win64.zip"),
        ("Example GW", "https://newapi.example.com", "https://newapi.example.com/console/token",
         "keywright-1.0.0-Example_GW-newapi.example.com-console_token-win64.zip"),
        ("星河网关", "http://192.168.1.5:3000", "http://192.168.1.5:3000/console/token",
         "keywright-1.0.0-星河网关-192.168.1.5_3000-console_token-win64.zip"),
        ("NewAPI", "http://192.168.1.5:3000", "http://192.168.1.5:3000/",
         "keywright-1.0.0-NewAPI-192.168.1.5_3000-root-win64.zip"),
        ("NewAPI", "https://api.example-gw.com", "https://api.example-gw.com/console/token",
         "keywright-1.0.0-NewAPI-api.example-gw.com-console_token-win64.zip"),
    ]
    names = []
    for name, gateway, console, expected in rows:
        got = package.zip_name("1.0.0", name, gateway, console)
        check(got == expected, "zip name for %s, %s: %s" % (name, console, got))
        names.append(got)
    check(len(set(names)) == len(names), "every build of the table has a zip name of its own")

    work = tempfile.mkdtemp(prefix="keywright-package-")
    try:
        for exe in ("keywright.exe", "keywright-cli.exe"):
            with open(os.path.join(work, exe), "wb") as f:
                f.write(b"MZ" + exe.encode())
        run = subprocess.run(
            [sys.executable, os.path.join(source, "tools", "release", "package.py"),
             "--dist", work, "--exe", os.path.join(work, "keywright.exe"),
             "--cli", os.path.join(work, "keywright-cli.exe"), "--version", "1.0.0",
             "--gateway", "https://api.example-gw.com",
             "--console-url", "https://api.example-gw.com/console/token", "--name", "星河网关",
             "--cli-guide", os.path.join(source, "docs", "cli.md"), "--date", "1700000000"],
            capture_output=True, text=True)
        check(run.returncode == 0, "package.py runs: " + run.stderr.strip())
        out = run.stdout.strip()
        check(os.path.basename(out) ==
              "keywright-1.0.0-星河网关-api.example-gw.com-console_token-win64.zip",
              "it prints the zip's path: %s" % out)
        with zipfile.ZipFile(out) as z:
            check(z.namelist() == ["keywright.exe", "keywright-cli.exe", "使用说明.txt", "命令行说明.txt",
                                   "SHA256SUMS"], "entries: %s" % z.namelist())
            guide = z.read("使用说明.txt")
            cli = z.read("命令行说明.txt")
        for title, data in (("使用说明.txt", guide), ("命令行说明.txt", cli)):
            check(data.startswith(b"\xef\xbb\xbf") and b"\n" not in data.replace(b"\r\n", b""),
                  title + ": byte-order mark and CR LF")
        guide = guide[3:].decode("utf-8")
        cli = cli[3:].decode("utf-8")
        wanted = [
            ("the gateway's name", "星河网关"),
            ("the token page", "https://api.example-gw.com/console/token"),
            ("how a model is picked", "/model"),
            ("Get-FileHash and its upper case", "Get-FileHash"),
            ("upper case does not matter", "大写字母"),
            ("where help comes from", "需要帮助？"),
            ("what keywright-cli.exe is for", "一次配置很多台电脑"),
            ("the blocked apply's first line", "已写入，但 Codex 还不能用："),
        ]
        for what, piece in wanted:
            check(piece in guide, "使用说明.txt names " + what)
        check("给管理员用" not in guide and "for administrators" not in guide,
              "使用说明.txt does not call keywright-cli.exe a tool for administrators")
        for piece in ("keywright-cli.exe apply --yes < key.txt", "Get-Content key.txt",
                      "$LASTEXITCODE", "doctor --online", "restore"):
            check(piece in cli, "命令行说明.txt shows " + piece)
        for word in ("writeConfig", "slug", "```", "`", "<!--"):
            check(word not in cli, "命令行说明.txt has no %r" % word)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print("%d failed" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
