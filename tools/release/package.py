#!/usr/bin/env python3
"""Packs the release zip so that the same inputs always give the same bytes.

    package.py --dist DIR --exe keywright.exe --cli keywright-cli.exe
               --linux-cli keywright-cli --version V --gateway ADDRESS
               --console-url URL --name NAME --cli-guide docs/cli.md --date EPOCH
               [--slug SLUG] [--contact TEXT]
    package.py --check-inputs [--slug SLUG] [--contact TEXT]

The zip holds keywright.exe, keywright-cli.exe, linux/keywright-cli (for use
inside WSL), 使用说明.txt (readme-template.txt filled in), 命令行说明.txt (the
Windows section of the command line's guide) and SHA256SUMS, in that order.
Nothing from the machine that packs it gets in: every entry has the
time EPOCH (SOURCE_DATE_EPOCH), fixed permission bits, a fixed "made by" system
and the same compression level; file names are stored as UTF-8. The zip goes
into DIR under the name zip_name gives (SLUG, else one made from the gateway),
which it prints; beside it goes ZIP.sha256, the zip's own checksum in the form
`sha256sum -c` reads. TEXT, the operator's contact, goes into the guide's help
line. --check-inputs only checks SLUG and TEXT (exit status 2 and a message on
standard error when one is refused), so the release script can refuse them
before it builds anything.
"""

import argparse
import hashlib
import os
import re
import sys
import time
import unicodedata
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
NOTE_TEMPLATE = os.path.join(HERE, "readme-template.txt")
# The defaults a build falls back on: a gateway built with them needs nothing
# of them in its zip's name.
GATEWAY_HEADER = os.path.join(HERE, "..", "..", "config", "catalogue", "gateway.h")
LINUX_CLI_NAME = "linux/keywright-cli"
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
# A slug is one token of a file name and a download address: ASCII letters,
# digits and dashes, not starting with a dash (a command line would read it as
# an option) nor ending with one.
SLUG_RULE = re.compile(r"[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")
SLUG_MAX = 40
# The contact stands on one line of a text guide: whatever a user can read,
# a mail address, a group, a web page, but no control character (a line break
# would start a line of its own, an escape would reach the user's terminal
# when the guide is printed) and no essay.
CONTACT_MAX = 200
LINE_SEPARATORS = "\u2028\u2029"
# How many hex digits of the name's and key page's digest tell builds apart.
DIGEST_DIGITS = 8
CONTACT_REMINDER = ("提醒：没有给出 --contact，使用说明.txt 的“需要帮助？”只写“请联系 {name} 的管理员。”；"
                    "请用 --contact 写上用户怎样找到你（邮箱、群、网页）再构建一次。\n"
                    "Reminder: no --contact given, so the guide tells users only to ask the "
                    "administrators of {name}; build again with --contact and how users reach you "
                    "(a mail address, a group, a web page).")
HELP_LINES = {  # (with a contact, without one)
    "HELP": ("请联系 {name} 的管理员：{contact}", "请联系 {name} 的管理员。"),
    "HELP_EN": ("ask the administrators of {name}: {contact}", "ask the administrators of {name}."),
}


class InputError(Exception):
    """An operator's value refused, with the message to show."""


def slug_error(slug):
    """The reason a --slug is refused, or None."""
    if len(slug) > SLUG_MAX:
        return "--slug 最多 %d 个字符 / at most %d characters (got %d)" % (SLUG_MAX, SLUG_MAX,
                                                                          len(slug))
    if not SLUG_RULE.fullmatch(slug):
        return ("--slug 只能含英文字母、数字和连字符 -，且不能以 - 开头或结尾 / only ASCII letters, "
                "digits and dashes, not starting or ending with a dash (got %r)" % slug)
    return None


def checked_contact(contact):
    """The contact without blanks at its ends; InputError when it cannot stand in the guide."""
    text = contact.strip()
    if not text:
        raise InputError("--contact 不能为空 / must not be empty")
    if len(text) > CONTACT_MAX:
        raise InputError("--contact 最多 %d 个字符 / at most %d characters (got %d)"
                         % (CONTACT_MAX, CONTACT_MAX, len(text)))
    for at, c in enumerate(text):
        if unicodedata.category(c) == "Cc" or c in LINE_SEPARATORS:
            raise InputError("--contact 第 %d 个字符是控制字符 U+%04X / character %d is a control "
                             "character (U+%04X): give one line of text" % (at + 1, ord(c), at + 1,
                                                                             ord(c)))
    return text


def gateway_defaults():
    """The default key page and name of config/catalogue/gateway.h."""
    with open(GATEWAY_HEADER, encoding="utf-8") as f:
        header = f.read()
    values = dict(re.findall(r'^#define KEYWRIGHT_(CONSOLE_PATH|GATEWAY_NAME) "([^"]*)"', header,
                             re.M))
    return values["CONSOLE_PATH"], values["GATEWAY_NAME"]


def zip_time(epoch):
    """The entry time for SOURCE_DATE_EPOCH: UTC, clamped to the zip's range, even seconds."""
    epoch = max(int(epoch), ZIP_EPOCH)
    return time.gmtime(epoch)[:6]


def derived_slug(gateway, console_url, name, defaults=None):
    """The zip's short name when no --slug is given, ASCII only: the host in
    lower case with each run of dots, colons and brackets as one dash
    (api.example.com -> api-example-com, 192.168.1.5:3000 -> 192-168-1-5-3000,
    [::1]:8080 -> 1-8080). Every label is kept: dropping some (api.example.com
    -> example) would give a.example.com and b.example.com, or example.com and
    example.org, one name, and telling a site's own part from its suffix
    (example.com.cn) takes the public suffix list. A build with another key
    page or name than the defaults adds DIGEST_DIGITS hex digits of their
    SHA-256, so builds for one host never overwrite each other; the name is
    often Chinese, which is what the file name must not hold."""
    default_path, default_name = defaults or gateway_defaults()
    host = gateway.split("://", 1)[-1].lower()
    slug = re.sub(r"[^a-z0-9]+", "-", host).strip("-")
    path = console_url[len(gateway):] if console_url.startswith(gateway) else console_url
    if path != default_path or name != default_name:
        digest = hashlib.sha256(("%s\n%s" % (path, name)).encode("utf-8")).hexdigest()
        slug += "-" + digest[:DIGEST_DIGITS]
    return slug


def zip_name(version, slug):
    """keywright-<version>-<slug>-win64.zip."""
    return "keywright-%s-%s-win64.zip" % (version, slug)


def windows_text(text):
    """CR LF line ends and a byte-order mark, so that Notepad on every Windows
    version shows the Chinese text."""
    return UTF8_BOM + text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


def user_note(version, gateway, console_url, name, contact=None):
    """The note for users: the template filled in, in one pass, so that a
    value holding something like a placeholder stays as it is."""
    with open(NOTE_TEMPLATE, encoding="utf-8") as f:
        template = f.read()
    values = {"VERSION": version, "GATEWAY": gateway, "CONSOLE_URL": console_url, "NAME": name}
    for placeholder, (with_contact, without) in HELP_LINES.items():
        values[placeholder] = (with_contact if contact else without).format(name=name,
                                                                           contact=contact)

    def fill(match):
        if match.group(1) not in values:
            raise SystemExit("readme-template.txt: unknown placeholder " + match.group(0))
        return values[match.group(1)]
    return windows_text(re.sub(r"@([A-Z_]+)@", fill, template))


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
    parser.add_argument("--check-inputs", action="store_true",
                        help="check --slug and --contact only, and pack nothing")
    parser.add_argument("--slug", help="the zip's short name (ASCII letters, digits, dashes)")
    parser.add_argument("--contact", help="the operator's contact, for the guide's help line")
    packing = ("--dist", "--exe", "--cli", "--linux-cli", "--version", "--gateway", "--console-url",
               "--name", "--cli-guide", "--date")
    for option in packing:
        parser.add_argument(option, type=int if option == "--date" else str)
    args = parser.parse_args()

    try:
        if args.slug is not None and slug_error(args.slug):
            raise InputError(slug_error(args.slug))
        contact = checked_contact(args.contact) if args.contact is not None else None
    except InputError as refused:
        print(refused, file=sys.stderr)
        return 2
    if args.check_inputs:
        return 0
    missing = [o for o in packing if getattr(args, o[2:].replace("-", "_")) is None]
    if missing:
        parser.error("missing " + ", ".join(missing))

    entries = []
    for name, source, mode in (("keywright.exe", args.exe, EXE_MODE),
                               ("keywright-cli.exe", args.cli, EXE_MODE),
                               (LINUX_CLI_NAME, args.linux_cli, EXE_MODE)):
        with open(source, "rb") as f:
            entries.append((name, f.read(), mode))
    entries.append((NOTE_NAME, user_note(args.version, args.gateway, args.console_url, args.name,
                                         contact), TEXT_MODE))
    entries.append((CLI_NOTE_NAME, cli_note(args.cli_guide), TEXT_MODE))
    entries.append((SUMS_NAME, sha256sums(entries), TEXT_MODE))

    slug = args.slug or derived_slug(args.gateway, args.console_url, args.name)
    out = os.path.join(args.dist, zip_name(args.version, slug))
    write_zip(out, entries, zip_time(args.date))
    with open(out, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    with open(out + ".sha256", "w", encoding="utf-8", newline="\n") as f:
        f.write("%s *%s\n" % (digest, os.path.basename(out)))
    print(out)
    if contact is None:
        print(CONTACT_REMINDER.format(name=args.name), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
