#!/usr/bin/env python3
"""The release zip, built twice from the same sources, must be the same bytes.

    reproducible_test.py SOURCE_DIR

Copies the source tree (the files git knows, as they are in the work tree) into
two folders of different names and depths and runs tools/release.sh in each,
one after the other, with a different time zone, umask and language, for a
plain-http gateway with a port. The two zips and their .sha256 files must be
identical. Then it checks what an operator relies on: the entries and their
order, SHA256SUMS against the unpacked files, the user note (byte-order mark,
CR LF, the gateway and console addresses), fixed entry times, and exes with no
link time, no debug sections and (keywright.exe) no imports beyond KERNEL32 and
the C runtime and a size under the release script's limit, and both carrying
the manifest, the icon and a version record that names the gateway. Last, an address
with a scheme it cannot use is refused and leaves no zip.
"""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

GATEWAY = "http://127.0.0.1:8080"
CONSOLE_PATH = "/panel/keys"
NAME = "测试 网关"
ENTRIES = ["keywright.exe", "keywright-cli.exe", "使用说明.txt", "命令行说明.txt", "SHA256SUMS"]
FAILURES = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        FAILURES.append(what)


def copy_tree(source, dest):
    listing = subprocess.run(["git", "-C", source, "ls-files", "-z", "--cached", "--others",
                              "--exclude-standard"], check=True, capture_output=True).stdout
    for rel in filter(None, listing.decode("utf-8").split("\0")):
        src = os.path.join(source, rel)
        if not os.path.isfile(src):  # deleted in the work tree, not yet committed
            continue
        os.makedirs(os.path.dirname(os.path.join(dest, rel)), exist_ok=True)
        shutil.copy2(src, os.path.join(dest, rel))


def release(tree, epoch, env_changes, umask, *args):
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch), KEYWRIGHT_JOBS="2", **env_changes)
    old = os.umask(umask)
    try:
        return subprocess.run(["bash", os.path.join(tree, "tools", "release.sh"), *args],
                              cwd=tree, env=env, capture_output=True, text=True)
    finally:
        os.umask(old)


def zips_in(tree):
    dist = os.path.join(tree, "dist")
    if not os.path.isdir(dist):
        return []
    return sorted(f for f in os.listdir(dist) if f.endswith(".zip"))


def describe_difference(a, b):
    with zipfile.ZipFile(a) as za, zipfile.ZipFile(b) as zb:
        for x, y in zip(za.infolist(), zb.infolist()):
            if (x.filename, x.date_time, x.external_attr, x.CRC) != \
               (y.filename, y.date_time, y.external_attr, y.CRC):
                print("  differs: %s %s / %s %s" % (x.filename, x.date_time, y.filename,
                                                    y.date_time))


def pe_facts(objdump, path):
    headers = subprocess.run([objdump, "-p", "-h", path], check=True, capture_output=True,
                             text=True).stdout
    stamp = re.search(r"^Time/Date\s+(.*)$", headers, re.M)
    dlls = sorted(set(re.findall(r"DLL Name: (\S+)", headers)))
    return {"stamp": stamp.group(1).strip() if stamp else "?",
            "debug": ".debug" in headers, "dlls": dlls}


def main():
    source = os.path.abspath(sys.argv[1])
    epoch = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"],
                           capture_output=True, text=True).stdout.strip() or "1700000000"
    work = tempfile.mkdtemp(prefix="keywright-release-")
    try:
        first = os.path.join(work, "a", "keywright")
        second = os.path.join(work, "another", "copy", "of-the-sources")
        copy_tree(source, first)
        copy_tree(source, second)

        args = ["--host", GATEWAY, "--console-path", CONSOLE_PATH, "--name", NAME]
        started = time.time()
        one = release(first, epoch, {"TZ": "UTC", "LANG": "C.UTF-8"}, 0o022, *args)
        # Zip times have two-second steps: the second build starts on another
        # step than the first did (a build takes longer, so this rarely waits).
        time.sleep(max(0.0, started + 2 - time.time()))
        two = release(second, epoch, {"TZ": "Asia/Shanghai", "LANG": "zh_CN.UTF-8"}, 0o077, *args)
        for name, run in (("first", one), ("second", two)):
            check(run.returncode == 0, "%s build succeeds" % name)
            if run.returncode != 0:
                print(run.stdout[-4000:], run.stderr[-4000:])
                return 1

        expected = "keywright-%s-测试_网关-127.0.0.1_8080-panel_keys-win64.zip"
        names = zips_in(first)
        check(len(names) == 1 and re.fullmatch(expected % r"\d+\.\d+\.\d+", names[0]) is not None,
              "one zip named for the version, name, host:port and key page: %s" % names)
        if len(names) != 1:
            return 1
        zip_a = os.path.join(first, "dist", names[0])
        zip_b = os.path.join(second, "dist", names[0])
        same = os.path.exists(zip_b) and open(zip_a, "rb").read() == open(zip_b, "rb").read()
        check(same, "the two zips are byte-identical")
        if not same and os.path.exists(zip_b):
            describe_difference(zip_a, zip_b)
        check(open(zip_a + ".sha256", "rb").read() == open(zip_b + ".sha256", "rb").read(),
              "the two .sha256 files are identical")
        digest = hashlib.sha256(open(zip_a, "rb").read()).hexdigest()
        check(open(zip_a + ".sha256").read() == "%s *%s\n" % (digest, names[0]),
              ".sha256 holds the zip's checksum in sha256sum form")

        with zipfile.ZipFile(zip_a) as z:
            infos = z.infolist()
            check([i.filename for i in infos] == ENTRIES, "entries in order: %s" %
                  [i.filename for i in infos])
            stamp = time.gmtime(max(int(epoch), 315532800))[:6]
            stamp = stamp[:5] + (stamp[5] // 2 * 2,)
            check(all(i.date_time == stamp for i in infos),
                  "every entry carries the commit time %s" % (stamp,))
            check(all(i.flag_bits & 0x800 for i in infos if not i.filename.isascii()),
                  "the Chinese file name is marked as UTF-8")
            unpacked = os.path.join(work, "unpacked")
            z.extractall(unpacked)

        sums = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=unpacked,
                              capture_output=True, text=True)
        check(sums.returncode == 0 and sums.stdout.count(": OK") == 4,
              "SHA256SUMS matches the four files: " + sums.stdout.strip().replace("\n", "; "))

        note = open(os.path.join(unpacked, "使用说明.txt"), "rb").read()
        check(note.startswith(b"\xef\xbb\xbf"), "the note starts with a UTF-8 byte-order mark")
        check(b"\n" not in note.replace(b"\r\n", b""), "the note's lines end in CR LF")
        text = note[3:].decode("utf-8")
        check(text.lstrip().startswith("Keywright") and "使用说明" in text.splitlines()[0],
              "the note starts in Chinese")
        check(GATEWAY in text and GATEWAY + CONSOLE_PATH in text and NAME in text,
              "the note names the gateway, its console page and its name")
        check(re.search(r"@[A-Z_]+@", text) is None, "no unfilled placeholder in the note")

        objdump = "x86_64-w64-mingw32-objdump"
        for exe in ENTRIES[:2]:
            facts = pe_facts(objdump, os.path.join(unpacked, exe))
            check(not facts["debug"], "%s has no debug sections" % exe)
            check(facts["stamp"].endswith(" 1970"),
                  "%s has no link time in its header (%s)" % (exe, facts["stamp"]))
        # The limit is the release script's own; the figure is printed on every run.
        limit = re.search(r"^window_size_limit=(\d+)$",
                          open(os.path.join(source, "tools", "release.sh")).read(), re.M)
        size = os.path.getsize(os.path.join(unpacked, "keywright.exe"))
        check(limit is not None and size < int(limit.group(1)),
              "keywright.exe is %d bytes, under the release script's limit (%s)"
              % (size, limit.group(1) if limit else "not found"))
        facts = pe_facts(objdump, os.path.join(unpacked, "keywright.exe"))
        check(facts["dlls"] == ["KERNEL32.dll", "msvcrt.dll"],
              "keywright.exe imports KERNEL32 and the C runtime only: %s" % facts["dlls"])

        # The name reaches the programs: the window's step label and the provider's name.
        exe = open(os.path.join(unpacked, "keywright.exe"), "rb").read()
        check(("1. 从 " + NAME + " 获取 API Key").encode("utf-8") in exe,
              "keywright.exe holds the step label with the name")
        # And Windows shows it: both programs' version records name this gateway, beside
        # the manifest and the icon (tests/resources checks the default build's).
        sys.path.insert(0, os.path.join(source, "tests", "resources"))
        import pe_resources  # noqa: E402
        version = re.match(r"keywright-(\d+\.\d+\.\d+)-", names[0]).group(1)
        for program in ENTRIES[:2]:
            failures = pe_resources.check_program(
                os.path.join(unpacked, program), program, version, NAME,
                os.path.join(source, "resources", "keywright.ico"))
            check(not failures, "%s carries the manifest, the icon and a version record naming %s%s"
                  % (program, NAME, ": %s" % failures if failures else ""))

        shutil.rmtree(os.path.join(first, "dist"))
        for bad_args, option in ((["--host", "ftp://127.0.0.1"], "KEYWRIGHT_GATEWAY_HOST"),
                                 (["--host", GATEWAY, "--name", "a/b"], "KEYWRIGHT_GATEWAY_NAME")):
            bad = release(first, epoch, {}, 0o022, *bad_args)
            check(bad.returncode != 0 and option in bad.stderr,
                  "%s is refused with the option's name" % bad_args)
            check(zips_in(first) == [], "and leaves no zip")
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print("%d failed" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
