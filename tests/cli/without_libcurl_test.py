#!/usr/bin/env python3
"""keywright-cli on a Linux system without libcurl, as a fresh WSL distribution
may be: it starts, applies and judges the file, and doctor --online says that
libcurl is missing (online-no-client, exit status 1) and sends nothing. The
same program with libcurl in place reaches the fake gateway, so it is the
missing library that made the difference.

libcurl is taken away for real: the program runs in a mount namespace of its
own (unshare -rm) where every libcurl file the dynamic linker knows
(ldconfig -p) has /dev/null mounted over it, so dlopen fails as it does where
the package is not installed. LD_LIBRARY_PATH cannot hide a system library.

    python3 without_libcurl_test.py --cli build/native/cli/keywright-cli

tests/release/reproducible_test.py runs check() on the Linux program in the zip.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "codex"))
from fake_gateway import Gateway  # noqa: E402

KEY = "sk-without-libcurl-0123456789abcdef"
MODEL = "gpt-5-codex"
RUN_TIMEOUT_S = 120
# Runs "$0" with the arguments after it once every libcurl file is hidden.
HIDE_LIBCURL = ('for f in $(ldconfig -p | sed -n "s/^\\s*libcurl[^ ]* .* => //p"); do '
                'mount --bind /dev/null "$f" || exit 97; done; exec "$0" "$@"')


def libcurl_files():
    listing = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True).stdout
    return [line.split(" => ")[-1] for line in listing.splitlines()
            if line.strip().startswith("libcurl")]


def run(cli, args, stdin=b"", without_libcurl=False):
    env = {k: v for k, v in os.environ.items()
           if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy", "codex_home")}
    command = [cli] + args
    if without_libcurl:
        command = ["unshare", "-rm", "sh", "-c", HIDE_LIBCURL] + command
    done = subprocess.run(command, input=stdin, capture_output=True, env=env,
                          timeout=RUN_TIMEOUT_S)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8",
                                                                                     "replace")


def check(cli, say):
    """Runs the rows on `cli`; `say(ok, what)` records each."""
    if not any(os.path.basename(f).startswith("libcurl.so.4") for f in libcurl_files()):
        say(False, "this machine has libcurl.so.4 to take away (Debian: libcurl4)")
        return
    probe = subprocess.run(["unshare", "-rm", "sh", "-c", HIDE_LIBCURL, "true"],
                           capture_output=True, text=True)
    if probe.returncode != 0:
        say(False, "a mount namespace can hide libcurl here (unshare -rm): %s"
            % probe.stderr.strip())
        return
    root = tempfile.mkdtemp(prefix="keywright-no-libcurl-")
    gateway = Gateway(mode="ok", models=("gpt-5", MODEL))
    try:
        home = os.path.join(root, "home with blanks")
        os.makedirs(home)
        with open(os.path.join(home, "config.toml"), "w", encoding="utf-8") as f:
            f.write('model = "%s"\n' % MODEL)
        base = gateway.url + "/v1"
        code, out, err = run(cli, ["apply", "--yes", "--home", home, "--base-url", base],
                             KEY.encode(), without_libcurl=True)
        say(code == 0 and "配置完成" in out, "apply without libcurl: exit %d %s" % (code, err.strip()))
        with open(os.path.join(home, "config.toml"), encoding="utf-8") as f:
            written = f.read()
        say('base_url = "%s"' % base in written and KEY in written and
            'model = "%s"' % MODEL in written, "the file holds the address, the key and the model")

        code, out, err = run(cli, ["doctor", "--home", home], without_libcurl=True)
        say(code == 0 and "Codex 会加载这份配置" in out,
            "doctor without libcurl: exit %d\n%s%s" % (code, out, err))

        code, out, err = run(cli, ["doctor", "--online", "--json", "--home", home],
                             without_libcurl=True)
        codes = [f["code"] for f in json.loads(out)["findings"]] if out.startswith("{") else []
        online = [c for c in codes if c.startswith("online-")]
        say(code == 1 and online == ["online-no-client"],
            "doctor --online without libcurl: exit %d, online findings %r %s" % (code, online, err))
        code, out, err = run(cli, ["doctor", "--online", "--home", home], without_libcurl=True)
        say(code == 1 and "libcurl.so.4" in out and "sudo apt install libcurl4" in out and
            KEY not in out + err, "the report names libcurl.so.4 and how to install it:\n" + out)
        say(gateway.requests() == [], "nothing reached the gateway: %r" % gateway.requests())

        code, out, err = run(cli, ["doctor", "--online", "--json", "--home", home])
        codes = [f["code"] for f in json.loads(out)["findings"]] if out.startswith("{") else []
        sent = [(r["method"], r["path"]) for r in gateway.requests()]
        say(code == 0 and not [c for c in codes if c.startswith("online-")] and
            sent == [("GET", "/v1/models"), ("POST", "/v1/responses")],
            "with libcurl the same program asks the gateway: exit %d, %r, %r" % (code, codes, sent))
    finally:
        gateway.stop()
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", required=True)
    args = parser.parse_args()
    failures = []

    def say(ok, what):
        print(("ok    " if ok else "FAIL  ") + what, flush=True)
        if not ok:
            failures.append(what)
    check(os.path.abspath(args.cli), say)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
