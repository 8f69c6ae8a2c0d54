#!/usr/bin/env python3
"""What Windows reads from a program's resources, read back from the exe itself.

    pe_resources.py --exe keywright.exe --version 1.0.0 --name NewAPI --ico resources/keywright.ico

A small reader of the PE resource section (the directory of types, names and
languages, then the data), independent of the resource compiler that wrote it.
It checks the one program given:

- the application manifest (type 24, id 1), as XML: asInvoker, Per-Monitor V2
  awareness with the dpiAware fallback, Common Controls 6, the supported-OS
  entry of Windows 10 and 11, and no UTF-8 active code page;
- the icon: the first icon group (the one Explorer shows) lists the sizes of the
  checked-in .ico, and each of its images is that .ico's image, byte for byte;
- the version record: the fixed numbers and the strings (file and product
  version, original file name, and the gateway's name in the product name and
  the description, decoded from UTF-16);
- no time stamp in the resource directories, so the same sources give the same
  bytes.

Exits 1 and names each failed check. reproducible_test.py uses it on the
release zip's programs, built for another gateway name.
"""

import argparse
import struct
import sys
import xml.etree.ElementTree as ElementTree

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24
FIXED_INFO_SIGNATURE = 0xFEEF04BD
SUPPORTED_OS_WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
COMMON_CONTROLS = "Microsoft.Windows.Common-Controls"
COMMON_CONTROLS_KEY = "6595b64144ccf1df"

# What Explorer shows for each program; "{name}" is the gateway's name.
DESCRIPTIONS = {
    "keywright.exe": "Keywright：为 {name} 配置 Codex",
    "keywright-cli.exe": "Keywright 命令行：为 {name} 配置 Codex",
}
PRODUCT = "Keywright（{name}）"


class PeError(Exception):
    pass


def sections(data):
    if data[:2] != b"MZ":
        raise PeError("no MZ header")
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise PeError("no PE signature")
    count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    table = pe + 24 + optional_size
    found = []
    for n in range(count):
        name, virtual_size, rva, raw_size, raw_at = struct.unpack_from("<8sIIII", data, table + 40 * n)
        found.append((name.rstrip(b"\0").decode("ascii"), rva, max(virtual_size, raw_size), raw_at))
    return found


def resources(data):
    """{(type, name, language): bytes} and the directories' time stamps."""
    rsrc = [s for s in sections(data) if s[0] == ".rsrc"]
    if not rsrc:
        return {}, []
    _, base_rva, _, base = rsrc[0]
    found, stamps = {}, []

    def walk(offset, path):
        _, stamp, _, _, named, numbered = struct.unpack_from("<IIHHHH", data, base + offset)
        stamps.append(stamp)
        for n in range(named + numbered):
            key, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * n)
            if key & 0x80000000:  # a name: a counted UTF-16 string
                at = base + (key & 0x7FFFFFFF)
                (length,) = struct.unpack_from("<H", data, at)
                key = data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            if target & 0x80000000:
                walk(target & 0x7FFFFFFF, path + (key,))
            else:
                rva, size = struct.unpack_from("<II", data, base + target)
                start = base + rva - base_rva
                found[path + (key,)] = data[start:start + size]

    walk(0, ())
    return found, stamps


def one(found, kind, name):
    matches = [value for (t, n, _), value in found.items() if t == kind and n == name]
    return matches[0] if len(matches) == 1 else None


# --- the version record: nested blocks of (length, value length, type, key, value, children)

def version_blocks(data, at, end):
    while at < end:
        length, value_length, text = struct.unpack_from("<HHH", data, at)
        if length == 0:
            break
        key_end = at + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[at + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if text else value_length
        value = data[value_at:value_at + value_size]
        children_at = (value_at + value_size + 3) & ~3
        yield key, value, text, children_at, at + length
        at = (at + length + 3) & ~3


def read_version(data):
    """(fixed numbers, {string: value}, [translations])."""
    blocks = list(version_blocks(data, 0, len(data)))
    if len(blocks) != 1 or blocks[0][0] != "VS_VERSION_INFO":
        raise PeError("no VS_VERSION_INFO block")
    _, fixed, _, children, end = blocks[0]
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    if signature != FIXED_INFO_SIGNATURE:
        raise PeError("the fixed version information has the wrong signature")
    numbers = {
        "file": (file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF),
        "product": (product_ms >> 16, product_ms & 0xFFFF, product_ls >> 16, product_ls & 0xFFFF),
    }
    strings, translations = {}, []
    for key, _, _, inner, inner_end in version_blocks(data, children, end):
        if key == "StringFileInfo":
            for table, _, _, at, table_end in version_blocks(data, inner, inner_end):
                for name, value, _, _, _ in version_blocks(data, at, table_end):
                    strings[name] = value.decode("utf-16-le").rstrip("\0")
                    strings.setdefault("(table)", table)
        elif key == "VarFileInfo":
            for _, value, _, _, _ in version_blocks(data, inner, inner_end):
                translations += [struct.unpack_from("<HH", value, i) for i in range(0, len(value), 4)]
    return numbers, strings, translations


def icon_images(ico):
    """[(size, image bytes)] of an .ico file, in its order."""
    _, _, count = struct.unpack_from("<HHH", ico, 0)
    images = []
    for n in range(count):
        side, _, _, _, _, _, length, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * n)
        images.append((side or 256, ico[offset:offset + length]))
    return images


def check_program(exe_path, file_name, version, name, ico_path):
    """The failed checks, as texts; empty when all pass."""
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    with open(exe_path, "rb") as exe:
        data = exe.read()
    found, stamps = resources(data)
    if not found:
        return [f"{file_name}: no resources"]
    check(all(stamp == 0 for stamp in stamps), "a resource directory carries a time stamp")

    manifest = one(found, RT_MANIFEST, 1)
    check(manifest is not None, "one manifest, type 24 id 1")
    if manifest is not None:
        root = ElementTree.fromstring(manifest)
        elements = {element.tag.split("}")[-1]: element for element in root.iter()}
        level = elements.get("requestedExecutionLevel")
        check(level is not None and level.get("level") == "asInvoker"
              and level.get("uiAccess") == "false", "requestedExecutionLevel asInvoker")
        awareness = elements.get("dpiAwareness")
        check(awareness is not None and
              awareness.text.replace(" ", "").split(",")[0].lower() == "permonitorv2",
              "dpiAwareness starts with PerMonitorV2")
        aware = elements.get("dpiAware")
        check(aware is not None and aware.text.strip().lower().startswith("true"),
              "the dpiAware fallback")
        identities = [e for e in root.iter() if e.tag.endswith("assemblyIdentity")
                      and e.get("name") == COMMON_CONTROLS]
        check(len(identities) == 1 and identities[0].get("version") == "6.0.0.0"
              and identities[0].get("publicKeyToken") == COMMON_CONTROLS_KEY,
              "a dependency on Common Controls 6")
        supported = [e.get("Id") for e in root.iter() if e.tag.endswith("supportedOS")]
        check(supported == [SUPPORTED_OS_WINDOWS_10_AND_11], f"supportedOS Windows 10/11 only: {supported}")
        check("activeCodePage" not in elements, "no activeCodePage")

    groups = sorted((n, value) for (t, n, _), value in found.items() if t == RT_GROUP_ICON)
    expected = icon_images(open(ico_path, "rb").read())
    check(bool(groups), "an icon group")
    if groups:
        group = groups[0][1]
        _, kind, count = struct.unpack_from("<HHH", group, 0)
        listed = [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * n) for n in range(count)]
        check(kind == 1 and [entry[0] or 256 for entry in listed] == [s for s, _ in expected],
              f"the first icon group lists the sizes {[s for s, _ in expected]}: "
              f"{[entry[0] or 256 for entry in listed]}")
        for entry, (size, image) in zip(listed, expected):
            check(one(found, RT_ICON, entry[7]) == image, f"the {size}px image is the .ico's")

    record = one(found, RT_VERSION, 1)
    check(record is not None, "one version record")
    if record is not None:
        numbers, strings, translations = read_version(record)
        parts = tuple(int(p) for p in version.split(".")) + (0,) * (4 - len(version.split(".")))
        check(numbers["file"] == parts and numbers["product"] == parts,
              f"fixed file and product version {parts}: {numbers}")
        wanted = {
            "FileVersion": version,
            "ProductVersion": version,
            "OriginalFilename": file_name,
            "InternalName": file_name.removesuffix(".exe"),
            "ProductName": PRODUCT.format(name=name),
            "FileDescription": DESCRIPTIONS[file_name].format(name=name),
        }
        for key, value in wanted.items():
            check(strings.get(key) == value, f"{key} is {value!r}: {strings.get(key)!r}")
        check(strings.get("(table)") == "080404B0" and translations == [(0x0804, 1200)],
              "strings in Simplified Chinese, UTF-16")
    return [f"{file_name}: {failure}" for failure in failures]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--file-name", help="the name it ships under (default: the file's)")
    parser.add_argument("--version", required=True)
    parser.add_argument("--name", required=True, help="the gateway's name the build is for")
    parser.add_argument("--ico", required=True)
    args = parser.parse_args()
    file_name = args.file_name or args.exe.replace("\\", "/").rsplit("/", 1)[-1]
    failures = check_program(args.exe, file_name, args.version, args.name, args.ico)
    for failure in failures:
        print("FAIL  " + failure)
    if not failures:
        print(f"ok    {file_name}: manifest, icon and version record for {args.name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
