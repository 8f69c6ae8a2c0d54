#!/usr/bin/env python3
"""Packs the release zip so that the same inputs always give the same bytes.

    package.py --out ZIP --exe keywright.exe --cli keywright-cli.exe
               --version V --gateway ADDRESS --console-url URL --date EPOCH

The zip holds keywright.exe, keywright-cli.exe, 使用说明.txt and SHA256SUMS, in
that order. Nothing from the machine that packs it gets in: every entry has the
time EPOCH (SOURCE_DATE_EPOCH), fixed permission bits, a fixed "made by" system
and the same compression level; file names are stored as UTF-8. Beside the zip
it writes ZIP.sha256, the zip's own checksum in the form `sha256sum -c` reads.
"""

import argparse
import hashlib
import os
import re
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
NOTE_TEMPLATE = os.path.join(HERE, "readme-template.txt")
NOTE_NAME = "使用说明.txt"
SUMS_NAME = "SHA256SUMS"
UNIX_SYSTEM = 3  # "made by" Unix, so the permission bits below are read
EXE_MODE = 0o100755
TEXT_MODE = 0o100644
ZIP_EPOCH = 315532800  # 1980-01-01T00:00:00Z, the earliest time a zip entry holds
UTF8_BOM = b"\xef\xbb\xbf"


def zip_time(epoch):
    """The entry time for SOURCE_DATE_EPOCH: UTC, clamped to the zip's range, even seconds."""
    epoch = max(int(epoch), ZIP_EPOCH)
    return time.gmtime(epoch)[:6]


def user_note(version, gateway, console_url):
    """The note for users: the template filled in, CR LF line ends and a byte-order
    mark, so that Notepad on every Windows version shows the Chinese text."""
    with open(NOTE_TEMPLATE, encoding="utf-8") as f:
        text = f.read()
    for name, value in (("@VERSION@", version), ("@GATEWAY@", gateway),
                        ("@CONSOLE_URL@", console_url)):
        text = text.replace(name, value)
    leftover = re.search(r"@[A-Z_]+@", text)
    if leftover:
        raise SystemExit("readme-template.txt: unfilled placeholder " + leftover.group(0))
    return UTF8_BOM + text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


def sha256sums(entries):
    """SHA256SUMS in the form `sha256sum -c` reads (binary mode marker '*')."""
    lines = ["%s *%s\n" % (hashlib.sha256(data).hexdigest(), name) for name, data, _ in entries]
    return "".join(lines).encode("utf-8")


def write_zip(path, entries, date_time):
    tmp = path + ".tmp"
    with zipfile.ZipFile(tmp, "w") as zf:
        for name, data, mode in entries:
            info = zipfile.ZipInfo(name, date_time=date_time)
            info.create_system = UNIX_SYSTEM
            info.external_attr = mode << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            zf.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--gateway", required=True, help="base address the exes were built for")
    parser.add_argument("--console-url", required=True)
    parser.add_argument("--date", required=True, type=int, help="SOURCE_DATE_EPOCH")
    args = parser.parse_args()

    entries = []
    for name, source in (("keywright.exe", args.exe), ("keywright-cli.exe", args.cli)):
        with open(source, "rb") as f:
            entries.append((name, f.read(), EXE_MODE))
    entries.append((NOTE_NAME, user_note(args.version, args.gateway, args.console_url), TEXT_MODE))
    entries.append((SUMS_NAME, sha256sums(entries), TEXT_MODE))

    write_zip(args.out, entries, zip_time(args.date))
    with open(args.out, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    with open(args.out + ".sha256", "w", encoding="utf-8", newline="\n") as f:
        f.write("%s *%s\n" % (digest, os.path.basename(args.out)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
