#!/usr/bin/env python3
"""The packaging step on its own, without a build: the zip's ASCII name for a
table of builds (two builds that differ in gateway, name or key page never get
the same name), --slug and --contact accepted and refused (nothing left
behind), the reminder without --contact, and the two guides in the zip as a
user reads them.

    package_test.py SOURCE_DIR
"""

import hashlib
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

    defaults = package.gateway_defaults()
    check(defaults == ("/console/token", "NewAPI"), "the defaults read from gateway.h: %r"
          % (defaults,))

    # name | gateway | console url | expected slug. Every row is a build of its
    # own, and the old names (name, host and path in the file name) told them
    # all apart: so must the new ones.
    rows = [
        ("NewAPI", "https://newapi.example.com", "https://newapi.example.com/console/token",
         "newapi-example-com"),
        ("NewAPI", "https://api.example.com", "https://api.example.com/console/token",
         "api-example-com"),
        ("NewAPI", "https://api.example.org", "https://api.example.org/console/token",
         "api-example-org"),
        ("NewAPI", "https://www.example.com", "https://www.example.com/console/token",
         "www-example-com"),
        ("NewAPI", "https://API.Example-GW.com", "https://API.Example-GW.com/console/token",
         "api-example-gw-com"),
        ("NewAPI", "http://192.168.1.5:3000", "http://192.168.1.5:3000/console/token",
         "192-168-1-5-3000"),
        ("NewAPI", "http://192.168.1.5:3001", "http://192.168.1.5:3001/console/token",
         "192-168-1-5-3001"),
        ("NewAPI", "http://[::1]:8080", "http://[::1]:8080/console/token", "1-8080"),
        ("NewAPI", "https://[fd00::2]", "https://[fd00::2]/console/token", "fd00-2"),
        # Another key page or name: the host, then the first digits of a digest of both.
        ("NewAPI", "https://newapi.example.com", "https://newapi.example.com/panel/keys",
         "newapi-example-com-" + hashlib.sha256(b"/panel/keys\nNewAPI").hexdigest()[:8]),
        ("NewAPI", "https://newapi.example.com", "https://newapi.example.com/",
         "newapi-example-com-" + hashlib.sha256(b"/\nNewAPI").hexdigest()[:8]),
        ("星河网关", "https://newapi.example.com", "https://newapi.example.com/console/token",
         "newapi-example-com-" +
         hashlib.sha256("/console/token\n星河网关".encode()).hexdigest()[:8]),
        ("Example GW", "https://newapi.example.com", "https://newapi.example.com/console/token",
         "newapi-example-com-" +
         hashlib.sha256(b"/console/token\nExample GW").hexdigest()[:8]),
        ("Example_GW", "https://newapi.example.com", "https://newapi.example.com/console/token",
         "newapi-example-com-" +
         hashlib.sha256(b"/console/token\nExample_GW").hexdigest()[:8]),
        ("星河网关", "http://192.168.1.5:3000", "http://192.168.1.5:3000/panel/keys",
         "192-168-1-5-3000-" +
         hashlib.sha256("/panel/keys\n星河网关".encode()).hexdigest()[:8]),
    ]
    names = []
    for name, gateway, console, expected in rows:
        slug = package.derived_slug(gateway, console, name)
        got = package.zip_name("1.0.0", slug)
        check(slug == expected and got == "keywright-1.0.0-%s-win64.zip" % expected,
              "zip name for %s, %s: %s" % (name, console, got))
        check(got.isascii() and package.slug_error(slug) is None,
              "%s is ASCII and passes the --slug rule" % got)
        names.append(got)
    check(len(set(names)) == len(names), "every build of the table has a zip name of its own")

    # --slug: what is taken as it is, and what is refused with its reason.
    for slug, reason in [
        ("xinghe", None), ("XingHe-2", None), ("a", None), ("a" * 40, None), ("1-2-3", None),
        ("", "only ASCII letters"), ("-xinghe", "not starting or ending"),
        ("xinghe-", "not starting or ending"), ("xing he", "only ASCII letters"),
        ("xing_he", "only ASCII letters"), ("xing.he", "only ASCII letters"),
        ("星河", "only ASCII letters"), ("../x", "only ASCII letters"),
        ("a/b", "only ASCII letters"), ("a" * 41, "at most 40"),
    ]:
        error = package.slug_error(slug)
        check((error is None) if reason is None else (error is not None and reason in error),
              "--slug %r: %s" % (slug, error or "accepted"))

    work = tempfile.mkdtemp(prefix="keywright-package-")
    try:
        programs = {"keywright.exe": b"MZ window", "keywright-cli.exe": b"MZ cli",
                    "keywright-cli": b"\x7fELF cli"}
        for program, data in programs.items():
            with open(os.path.join(work, program), "wb") as f:
                f.write(data)

        def pack(dist, *extra):
            os.makedirs(dist, exist_ok=True)
            return subprocess.run(
                [sys.executable, os.path.join(source, "tools", "release", "package.py"),
                 "--dist", dist, "--exe", os.path.join(work, "keywright.exe"),
                 "--cli", os.path.join(work, "keywright-cli.exe"),
                 "--linux-cli", os.path.join(work, "keywright-cli"), "--version", "1.0.0",
                 "--gateway", "https://api.example-gw.com",
                 "--console-url", "https://api.example-gw.com/console/token", "--name", "星河网关",
                 "--cli-guide", os.path.join(source, "docs", "cli.md"), "--date", "1700000000",
                 *extra], capture_output=True, text=True)

        contact = "support@example-gw.com，QQ 群 123456（工作日 9:00-18:00）"
        run = pack(os.path.join(work, "given"), "--slug", "xinghe", "--contact", "  " + contact + " ")
        check(run.returncode == 0, "package.py runs: " + run.stderr.strip())
        check(run.stderr == "", "with --contact there is no reminder: %r" % run.stderr)
        out = run.stdout.strip()
        check(os.path.basename(out) == "keywright-1.0.0-xinghe-win64.zip",
              "--slug names the zip, and it prints the zip's path: %s" % out)
        with zipfile.ZipFile(out) as z:
            check(z.namelist() == ["keywright.exe", "keywright-cli.exe", "linux/keywright-cli",
                                   "使用说明.txt", "命令行说明.txt", "SHA256SUMS"],
                  "entries: %s" % z.namelist())
            check(z.read("linux/keywright-cli") == programs["keywright-cli"] and
                  z.getinfo("linux/keywright-cli").external_attr >> 16 == 0o100755,
                  "the Linux program is packed as it is, executable")
            sums = z.read("SHA256SUMS").decode()
            check("%s *linux/keywright-cli\n" % hashlib.sha256(programs["keywright-cli"]).hexdigest()
                  in sums, "SHA256SUMS lists the Linux program: %r" % sums)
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
            ("where help comes from", "需要帮助？\r\n  请联系 星河网关 的管理员：" + contact + "\r\n"),
            ("where help comes from, in English",
             "Help: ask the administrators of 星河网关: " + contact + "\r\n"),
            ("what keywright-cli.exe is for", "一次配置很多台电脑"),
            ("the blocked apply's first line", "已写入，但 Codex 还不能用："),
            ("what to run inside WSL", "在 WSL 里运行 keywright-cli apply"),
            ("where WSL finds the Windows drive", "/mnt/c"),
            ("how to copy the Linux program into WSL", "linux/keywright-cli ~/.local/bin/"),
            ("how to make it executable", "chmod +x ~/.local/bin/keywright-cli"),
            ("the oldest Ubuntu it runs on", "Ubuntu 22.04"),
            ("libcurl for the online check", "sudo apt install libcurl4"),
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

        # Without --contact: the guide's help line as before, and a reminder on
        # standard error; the zip is still made. A contact that looks like a
        # placeholder is put in as it is.
        run = pack(os.path.join(work, "plain"))
        check(run.returncode == 0 and "--contact" in run.stderr and "提醒" in run.stderr,
              "without --contact the zip is made and a reminder goes to stderr: %r" % run.stderr)
        check(os.path.basename(run.stdout.strip()) ==
              "keywright-1.0.0-api-example-gw-com-%s-win64.zip"
              % hashlib.sha256("/console/token\n星河网关".encode()).hexdigest()[:8],
              "without --slug the name is made from the host: %s" % run.stdout.strip())
        if run.returncode == 0:
            with zipfile.ZipFile(run.stdout.strip()) as z:
                plain = z.read("使用说明.txt")[3:].decode("utf-8")
            check("需要帮助？\r\n  请联系 星河网关 的管理员。\r\n" in plain and
                  "Help: ask the administrators of 星河网关.\r\n" in plain,
                  "without --contact the help line only says to ask the administrators")
        run = pack(os.path.join(work, "placeholder"), "--contact", "@NAME@ @VERSION@ @FOO@")
        check(run.returncode == 0, "a contact holding @...@ is packed: " + run.stderr.strip())
        if run.returncode == 0:
            with zipfile.ZipFile(run.stdout.strip()) as z:
                text = z.read("使用说明.txt")[3:].decode("utf-8")
            check("的管理员：@NAME@ @VERSION@ @FOO@\r\n" in text,
                  "and stands in the guide as it was given")

        # Refused: a clear message, exit status 2, and nothing in the folder.
        refused = [
            (["--contact", ""], "must not be empty"),
            (["--contact", " \u3000 "], "must not be empty"),
            (["--contact", "a\nb"], "U+000A"),
            (["--contact", "mail\rme"], "U+000D"),
            (["--contact", "tab\there"], "U+0009"),
            (["--contact", "\x1b[2Jx"], "U+001B"),
            (["--contact", "x\x7f"], "U+007F"),
            (["--contact", "x\u0085y"], "U+0085"),
            (["--contact", "x\u2028y"], "U+2028"),
            (["--contact", "长" * 201], "at most 200"),
            (["--contact", "x\u00a0" * 101], "at most 200"),
            (["--slug", "星河网关"], "only ASCII letters"),
            (["--slug", "-rf"], "not starting or ending"),
            (["--slug", "a" * 41], "at most 40"),
        ]
        for (option, value), reason in refused:
            # As the release script hands them on: one argument, so that a
            # value beginning with "-" is a value.
            extra = ["%s=%s" % (option, value)]
            dist = os.path.join(work, "refused")
            shutil.rmtree(dist, ignore_errors=True)
            run = pack(dist, *extra)
            check(run.returncode == 2 and reason in run.stderr and os.listdir(dist) == [],
                  "%r is refused (%s) and leaves nothing: %r" % (extra, reason, run.stderr.strip()))
            checked = subprocess.run([sys.executable, os.path.join(source, "tools", "release",
                                                                   "package.py"), "--check-inputs",
                                      *extra], capture_output=True, text=True)
            check(checked.returncode == 2 and reason in checked.stderr,
                  "and --check-inputs refuses it the same way")
        long_enough = "长" * 200
        checked = subprocess.run([sys.executable, os.path.join(source, "tools", "release",
                                                               "package.py"), "--check-inputs",
                                  "--contact=" + long_enough, "--slug=" + "a" * 40],
                                 capture_output=True, text=True)
        check(checked.returncode == 0 and checked.stderr == "",
              "a contact of 200 characters and a slug of 40 pass: %r" % checked.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print("%d failed" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
