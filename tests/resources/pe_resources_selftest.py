#!/usr/bin/env python3
"""The resource check itself, on faulty copies of a real program.

    pe_resources_selftest.py --exe keywright.exe --version 1.0.0 --name NewAPI --ico keywright.ico

Each row changes a few bytes of the program's resources in place (the same
length, so the section stays readable) and expects pe_resources.py to name those
faults and nothing else. The unchanged program must pass, so a check that never
fails, or one that fails on a sound program, shows up here.
"""

import argparse
import os
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_resources  # noqa: E402


def replace_once(old, new):
    def change(data):
        assert len(old) == len(new)
        at = data.find(old)
        if at < 0 or data.find(old, at + 1) >= 0:
            raise AssertionError(f"{old!r} is not in the program exactly once")
        return data[:at] + new + data[at + len(old):]
    return change


def utf16(text):
    return text.encode("utf-16-le")


def stamp_the_root_directory(data):
    rsrc = [s for s in pe_resources.sections(data) if s[0] == ".rsrc"][0]
    at = rsrc[3] + 4  # Characteristics, then TimeDateStamp
    return data[:at] + struct.pack("<I", 0x5F000000) + data[at + 4:]


def flip_a_byte_of_the_largest_icon(ico):
    def change(data):
        image = max(pe_resources.icon_images(ico), key=lambda entry: entry[0])[1]
        at = data.find(image) + len(image) // 2
        return data[:at] + bytes([data[at] ^ 0xFF]) + data[at + 1:]
    return change


DPI_AWARE = b'<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>'
CODE_PAGE = b"<activeCodePage>UTF-8</activeCodePage>"


def rows(name, ico):
    return [
        ("administrator rights asked", replace_once(b'level="asInvoker"', b'level="asInvokeX"'),
         "requestedExecutionLevel asInvoker"),
        ("system DPI awareness only", replace_once(b">PerMonitorV2,", b">SystemAwareX,"),
         "dpiAwareness starts with PerMonitorV2"),
        ("no dpiAware fallback", replace_once(b">true/pm<", b">fals/pm<"), "the dpiAware fallback"),
        ("Common Controls 5", replace_once(b'version="6.0.0.0"', b'version="5.8.0.0"'),
         "a dependency on Common Controls 6"),
        ("Windows 8.1's supported-OS entry",
         replace_once(b"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
                      b"{1f676c76-80e1-4239-95bb-83d0f6d0da78}"),
         "supportedOS Windows 10/11 only"),
        ("a UTF-8 code page in place of dpiAware",
         replace_once(DPI_AWARE, CODE_PAGE + b" " * (len(DPI_AWARE) - len(CODE_PAGE))),
         ("no activeCodePage", "the dpiAware fallback")),
        ("another icon image", flip_a_byte_of_the_largest_icon(ico), "px image is the .ico's"),
        ("another gateway in the product name",
         replace_once(utf16(f"Keywright（{name}）"), utf16(f"Keywright（{name[:-1]}X）")),
         "ProductName is"),
        ("another original file name", replace_once(utf16("keywright.exe"), utf16("keywright.exf")),
         "OriginalFilename is"),
        ("a time stamp", stamp_the_root_directory, "a resource directory carries a time stamp"),
    ]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--ico", required=True)
    args = parser.parse_args()
    original = open(args.exe, "rb").read()
    ico = open(args.ico, "rb").read()
    failed = 0

    def run(data):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "keywright.exe")
            with open(path, "wb") as copy:
                copy.write(data)
            try:
                return pe_resources.check_program(path, "keywright.exe", args.version, args.name,
                                                  args.ico)
            except Exception as error:  # a copy the reader cannot read is a caught fault too
                return [f"unreadable: {error}"]

    sound = run(original)
    print(("ok    " if not sound else "FAIL  ") + f"the program as built passes: {sound}")
    failed += bool(sound)
    for what, change, expected in rows(args.name, ico):
        found = run(change(original))
        wanted = (expected,) if isinstance(expected, str) else expected
        ok = len(found) == len(wanted) and all(
            sum(text in failure for failure in found) == 1 for text in wanted)
        print(("ok    " if ok else "FAIL  ") + f"{what}: {found}")
        failed += not ok
    print(f"{failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
