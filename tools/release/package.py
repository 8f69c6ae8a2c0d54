#!/usr/bin/env python3
"""Packs the release zip so that the same inputs always give the same bytes.

    package.py --dist DIR --exe keywright.exe --cli keywright-cli.exe
               --version V --gateway ADDRESS --console-url URL --name NAME
               --cli-guide docs/cli.md --date EPOCH

The zip holds keywright.exe, keywright-cli.exe, 使用说明.txt (readme-template.txt
filled in), 命令行说明.txt (the Windows section of the command line's guide) and
SHA256SUMS, in that order. Nothing from the machine that packs it gets in: every entry has the
time EPOCH (SOURCE_DATE_EPOCH), fixed permission bits, a fixed "made by" system
and the same compression level; file names are stored as UTF-8. The zip goes
into DIR under the name zip_name gives, which it prints; beside it goes
ZIP.sha256, the zip's own checksum in the form `sha256sum -c` reads.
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
CLI_NOTE_NAME = "命令行说明.txt"
# The part of the command line's guide that is shipped: between these two lines.
CLI_GUIDE_START = "<!-- shipped: 命令行说明.txt -->"
CLI_GUIDE_END = "<!-- end of 命令行说明.txt -->"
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


def zip_name(version, name, gateway, console_url):
    """keywright-<version>-<name>-<host>-<path>-win64.zip: builds for different
    gateways, names or key pages get different names. The name's blanks become
    "_" (the build option refuses what a file name cannot hold); the host loses
    its scheme and its port follows "_" (":" cannot stand in a Windows file
    name); the key page's path loses its first "/" and its other "/" become "_"
    ("root" for "/")."""
    host = gateway.split("://", 1)[-1]
    path = console_url[len(gateway):] if console_url.startswith(gateway) else console_url
    path = path[1:] if path.startswith("/") else path
    parts = [version, name.replace(" ", "_"), host.replace(":", "_"),
             path.replace("/", "_") or "root"]
    return "keywright-%s-win64.zip" % "-".join(parts)


def windows_text(text):
    """CR LF line ends and a byte-order mark, so that Notepad on every Windows
    version shows the Chinese text."""
    return UTF8_BOM + text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


def user_note(version, gateway, console_url, name):
    """The note for users: the template filled in."""
    with open(NOTE_TEMPLATE, encoding="utf-8") as f:
        text = f.read()
    for placeholder, value in (("@VERSION@", version), ("@GATEWAY@", gateway),
                               ("@CONSOLE_URL@", console_url), ("@NAME@", name)):
        text = text.replace(placeholder, value)
    leftover = re.search(r"@[A-Z_]+@", text)
    if leftover:
        raise SystemExit("readme-template.txt: unfilled placeholder " + leftover.group(0))
    return windows_text(text)


def cli_note(guide):
    """The Windows section of the command line's guide, as plain text: the lines
    between its two markers, without the Markdown fences of its examples."""
    with open(guide, encoding="utf-8") as f:
        lines = f.read().splitlines()
    try:
        start = lines.index(CLI_GUIDE_START)
        end = lines.index(CLI_GUIDE_END)
    except ValueError:
        raise SystemExit("%s: the section between %r and %r is missing" % (guide, CLI_GUIDE_START,
                                                                           CLI_GUIDE_END))
    kept = [line for line in lines[start + 1:end] if not line.startswith("```")]
    text = "\n".join(kept).strip("\n") + "\n"
    return windows_text(text.replace("`", ""))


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
    parser.add_argument("--dist", required=True, help="the folder the zip goes into")
    parser.add_argument("--exe", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--gateway", required=True, help="base address the exes were built for")
    parser.add_argument("--console-url", required=True)
    parser.add_argument("--name", required=True, help="the gateway's name the exes were built with")
    parser.add_argument("--cli-guide", required=True, help="docs/cli.md")
    parser.add_argument("--date", required=True, type=int, help="SOURCE_DATE_EPOCH")
    args = parser.parse_args()

    entries = []
    for name, source in (("keywright.exe", args.exe), ("keywright-cli.exe", args.cli)):
        with open(source, "rb") as f:
            entries.append((name, f.read(), EXE_MODE))
    entries.append((NOTE_NAME, user_note(args.version, args.gateway, args.console_url, args.name),
                    TEXT_MODE))
    entries.append((CLI_NOTE_NAME, cli_note(args.cli_guide), TEXT_MODE))
    entries.append((SUMS_NAME, sha256sums(entries), TEXT_MODE))

    out = os.path.join(args.dist, zip_name(args.version, args.name, args.gateway, args.console_url))
    write_zip(out, entries, zip_time(args.date))
    with open(out, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    with open(out + ".sha256", "w", encoding="utf-8", newline="\n") as f:
        f.write("%s *%s\n" % (digest, os.path.basename(out)))
    print(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
