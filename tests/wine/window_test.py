#!/usr/bin/env python3
"""End-to-end tests of keywright.exe under Wine.

Each scenario starts the real program on a private X display with USERPROFILE
set to a fresh directory with a Chinese name, types and pastes keys and clicks
buttons as a person would (xdotool), answers the message boxes, reads the status
line, and checks the bytes of config.toml and of the backups on the Linux side.

  window_test.py --exe keywright.exe --driver keywright_wine_driver.exe \
      --tasklist fake_tasklist.exe --scenario NAME [--screenshot out.png]

`--scenario all` runs every scenario in one session. CTest runs each scenario
as a test of its own (label wine-gui) in the Windows build. The screenshots
docs/keywright-100.png and docs/keywright-150.png come from `--scenario apply
--screenshot docs/keywright-100.png` and the same with `--dpi 144`.
"""

import argparse
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winegui  # noqa: E402
from winegui import NO, OK, YES, Failure  # noqa: E402

SEP = "    "
FOUND, MISSING = "已发现配置文件", "未发现配置文件"
NO_BACKUP = "暂无备份"
NOT_RUNNING, RUNNING = "Codex 未运行", "Codex 正在运行，配置后建议重启"
ASKING_CODEX = "正在请 Codex 试读配置…"
PROBLEM_MARK = "【有问题】" + SEP  # in front of the status line after detect found a problem

EMPTY_KEY = "请先把 API Key 粘贴到输入框里。"
PREFIX_QUESTION = ("这个 API Key 看起来不是以 sk- 开头。\n\n如果你确认它是 NewAPI 生成的 Key，可以继续配置。\n\n"
                   "要继续吗？")
RUNNING_QUESTION = "检测到 Codex 可能正在运行。\n\n建议先关闭 Codex 再写入配置，避免配置被覆盖。\n\n要继续吗？"
FIRST_NOTE = "这是首次创建配置文件。"
NO_BACKUP_ERROR = "恢复失败：\n没有找到可恢复的备份"
PREFIX_ONLY_ERROR = "配置失败：\nAPI Key 只有开头的 sk-，后面是空的。请在 NewAPI 后台点 Key 旁边的“复制”按钮，把完整的 Key 粘贴过来。"
NOT_CONFIGURED = ("还没有 Keywright 写入的配置：Codex 不会经过网关。\n\n"
                  "请把 API Key 粘贴到输入框里，再点“一键配置 Codex”。")

APPLY, DETECT, RESTORE, OPEN_DIR, OPEN_CONSOLE = "一键配置 Codex", "检测当前状态", "恢复最近备份", "打开配置目录", "获取 API Key"
BACKUP_NAME = re.compile(r"config\.toml\.\d{8}-\d{6}\.bak")
KEPT_NAME = re.compile(r"config\.toml\.\d{8}-\d{6}\.pre-restore")
LOCK_NAME = "keywright.lock"
HOME_NAME = "测试用户"

# The fonts the controls end with: height and weight, as the program makes them.
FONT, TITLE_FONT, BOLD_FONT, SMALL_FONT = (-18, 400), (-30, 800), (-20, 700), (-16, 400)

# The window as a person sees it: class, text, client rectangle (x, y, w, h), command id.
CONTROLS = [
    ("Static", "粘贴 API Key，然后一键配置 Codex", (34, 24, 650, 38), 0),
    ("Static", "这是一个 Windows 配置小工具，不是 Codex 本体。它只把你的 API Key 写入本机 Codex 配置，并会自动备份旧配置。",
     (36, 72, 635, 46), 0),
    ("Static", "1. 从 NewAPI 获取 API Key", (36, 130, 476, 26), 0),
    ("Static", "如果还没有 Key，先点击“获取 API Key”去后台创建。", (36, 160, 476, 22), 0),
    ("Button", OPEN_CONSOLE, (520, 136, 150, 34), 1003),
    ("Static", "2. 把 API Key 粘贴到下面", (36, 204, 320, 26), 0),
    ("Edit", "", (36, 238, 635, 36), 0),
    ("Static", "通常以 sk- 开头。这个 Key 只会保存到你当前 Windows 用户的 Codex 配置里。", (36, 282, 648, 22), 0),
    ("Static", "3. 点击下面一键配置 Codex 按钮", (36, 322, 390, 26), 0),
    ("Button", APPLY, (36, 360, 210, 46), 1005),
    ("Button", DETECT, (262, 366, 135, 34), 1001),
    ("Button", RESTORE, (412, 366, 135, 34), 1004),
    ("Button", OPEN_DIR, (562, 366, 110, 34), 1002),
    ("Static", "当前状态", (36, 426, 120, 26), 0),
    ("Edit", None, (36, 452, 635, 42), 0),  # the status line: checked on its own
]


def default_gateway():
    """The address and console path the build uses unless told otherwise (config/catalogue/gateway.h)."""
    with open(os.path.join(winegui.REPO, "config", "catalogue", "gateway.h"), encoding="utf-8") as f:
        text = f.read()
    values = []
    for name in ("KEYWRIGHT_GATEWAY_ADDRESS", "KEYWRIGHT_CONSOLE_PATH"):
        match = re.search(r'#define %s "([^"]*)"' % name, text)
        if not match:
            raise Failure("config/catalogue/gateway.h defines no " + name)
        values.append(match.group(1))
    return values[0], values[0] + values[1]


GATEWAY = {"address": None, "console": None}


def gateway_base_url():
    return GATEWAY["address"] + "/v1"


def gateway_console_url():
    return GATEWAY["console"]


# The font each label ends with, by its text.
LABEL_FONTS = {
    CONTROLS[0][1]: TITLE_FONT, CONTROLS[1][1]: SMALL_FONT, CONTROLS[2][1]: BOLD_FONT,
    CONTROLS[3][1]: FONT, CONTROLS[5][1]: BOLD_FONT, CONTROLS[7][1]: FONT, CONTROLS[8][1]: BOLD_FONT,
    CONTROLS[13][1]: BOLD_FONT,
}


def managed_config(key, kept=b"", newline=b"\r\n"):
    """The file the program writes: its two blocks around the user's kept lines."""
    root = [b"# >>> keywright:root >>>",
            b"# Written by Keywright. This only selects the NewAPI provider; model choice stays in Codex.",
            b'model_provider = "newapi"', b"# <<< keywright:root <<<"]
    provider = [b"# >>> keywright:provider >>>",
                b"# Written by Keywright. Re-running the tool safely replaces this managed block.",
                b"[model_providers.newapi]", b'name = "NewAPI"',
                b'base_url = "%s"' % gateway_base_url().encode(),
                b'experimental_bearer_token = "%s"' % key.encode(), b'wire_api = "responses"',
                b"# <<< keywright:provider <<<"]
    block = lambda lines: b"".join(line + newline for line in lines)  # noqa: E731
    middle = kept + newline + newline if kept else b""
    return block(root) + middle + block(provider) + newline


def ready_text(key):
    """The detect button's box for a file that works: the gateway's host and the key's last four."""
    host = GATEWAY["address"].split("://", 1)[-1]
    return ("检查完成：Codex 会通过网关 %s 工作，使用末尾是 %s 的 API Key。\n\n"
            "Codex 只在启动时读取配置：如果它开着，请完全关闭，再重新打开。" % (host, key[-4:]))


def success_text(config_path, note):
    return "配置完成！\n\n接下来请完全关闭 Codex，再重新打开。\n\n配置文件：\n" + config_path + "\n\n" + note


def status(*pieces):
    return SEP.join(pieces)


def settled(r, home):
    """Waits for the status line an apply or restore ends with (it is refreshed after the
    box, with the task list's run): a click before it would be dropped, as the window drops
    every command that comes while one is at work."""
    names = home.backup_names()
    return r.s.wait_text("summary", status(FOUND, "已有备份：" + names[-1] if names else NO_BACKUP, NOT_RUNNING))


def no_home(home):
    """The first piece while the Codex home itself is not there: it is named."""
    return "未发现配置文件（Codex 目录不存在：%s\\.codex）" % home.windows


def check(condition, message):
    if not condition:
        raise Failure(message)


def check_equal(actual, expected, what):
    if actual != expected:
        raise Failure("%s:\n  expected %r\n  actual   %r" % (what, expected, actual))


class Home:
    """A fresh user directory with a Chinese name, seen from both sides."""

    def __init__(self, session, name):
        self.unix = os.path.join(session.tmp, name, HOME_NAME)
        os.makedirs(self.unix)
        self.windows = winegui.windows_path(self.unix)
        self.codex = os.path.join(self.unix, ".codex")
        self.config = os.path.join(self.codex, "config.toml")
        self.config_windows = self.windows + "\\.codex\\config.toml"
        self.backups = os.path.join(self.codex, "backups", "keywright")
        self.backups_windows = self.windows + "\\.codex\\backups\\keywright"

    def config_bytes(self):
        with open(self.config, "rb") as f:
            return f.read()

    def backup_names(self):
        """The names that count as backups: "config.toml." ... ".bak", files only."""
        return sorted(n for n in self._backup_dir_names()
                      if n.startswith("config.toml.") and n.endswith(".bak")
                      and os.path.isfile(os.path.join(self.backups, n)))

    def other_backup_dir_files(self):
        """Everything else there but the lock file that applies and restores take turns on."""
        names = set(self.backup_names())
        return sorted(n for n in self._backup_dir_names() if n not in names and n != LOCK_NAME)

    def _backup_dir_names(self):
        return os.listdir(self.backups) if os.path.isdir(self.backups) else []

    def entries(self):
        found = []
        for root, dirs, files in os.walk(self.unix):
            found += [os.path.relpath(os.path.join(root, n), self.unix) for n in dirs + files]
        return sorted(found)


class Runner:
    def __init__(self, session, args):
        self.s = session
        self.args = args

    def launch(self, home, codex_running=False, codex_home=None):
        """Starts the program for `home`; with `codex_running`, a task list that names Codex comes first on PATH.

        `codex_home` is CODEX_HOME as written, instead of the home's .codex folder."""
        # CODEX_HOME, not USERPROFILE: without it the program asks the system
        # for the profile folder, which is the prefix's own user folder.
        changes = ["CODEX_HOME=" + (codex_home if codex_home is not None else home.windows + "\\.codex")]
        if codex_running:
            fake_dir = os.path.join(home.unix, "..", "bin")
            os.makedirs(fake_dir, exist_ok=True)
            with open(self.args.tasklist, "rb") as src, open(os.path.join(fake_dir, "tasklist.exe"), "wb") as dst:
                dst.write(src.read())
            self.tasklist_log = os.path.join(fake_dir, "args.log")
            changes += ["+PATH=" + winegui.windows_path(fake_dir),
                        "KEYWRIGHT_FAKE_STDOUT=\r\nImage Name   PID\r\nCodex.exe    4242 Console\r\n",
                        "KEYWRIGHT_FAKE_ARGS_LOG=" + winegui.windows_path(self.tasklist_log)]
        window = self.s.start(self.args.exe, changes)
        check_equal(window["title"], "Keywright", "window title")
        return window

    def replace_key(self, text=None, paste=None):
        """Clicks into the key field, empties it and types `text` or pastes `paste` with Ctrl+V."""
        self.s.click("key")
        self.s.key("End", "shift+Home", "Delete")
        if text is not None:
            self.s.type(text)
        if paste is not None:
            self.s.set_clipboard(paste)
            self.s.key("ctrl+v")

    def expect_box(self, text, buttons, what):
        box = self.s.box()
        check_equal(box.caption, "Keywright", what + ": caption")
        check_equal(box.text, text, what + ": text")
        check(box.owned, what + ": the box is not owned by the main window")
        check_equal(sorted(box.buttons), sorted(buttons), what + ": buttons")
        return box

    def apply_and_expect_question(self, text, what):
        self.s.click("button:" + APPLY)
        self.expect_box(text, [YES, NO], what)

    def expect_success(self, home, note, what):
        box = self.s.box()
        check_equal(sorted(box.buttons), [OK], what + ": buttons of " + repr(box))
        check(box.owned, what + ": the box is not owned by the main window")
        check_equal(box.text, success_text(home.config_windows, note), what + ": text")
        self.s.answer(OK)

    def finish(self, how):
        if how == "alt+F4":
            self.s.click("summary")  # focus the window, off every button
            self.s.key("alt+F4")
        else:
            self.s.close_window()
        check_equal(self.s.wait_exit(), 0, "exit status after closing with " + how)


# ---- scenarios --------------------------------------------------------------

def scenario_apply(r):
    """First apply, second apply with a backup, restore; typed and pasted keys; Alt+F4."""
    home = Home(r.s, "apply")
    window = r.launch(home)
    check_equal(r.s.text("summary"), status(no_home(home), NO_BACKUP, NOT_RUNNING), "status line at start")
    client_x, client_y = window["client"]
    controls = r.s.controls()
    check_equal(len(controls), len(CONTROLS), "number of controls")
    for got, (cls, text, rect, ident) in zip(controls, CONTROLS):
        what = "control %r" % (text if text is not None else "status field")
        check_equal(got["class"].lower(), cls.lower(), what + ": class")
        if text is not None:
            check_equal(got["text"], text, what + ": text")
        check_equal(got["id"], ident, what + ": id")
        left, top, right, bottom = scaled_rect(rect, r.args.dpi)
        check_equal(got["rect"], (client_x + left, client_y + top, client_x + right, client_y + bottom),
                    what + ": screen rectangle")

    # First apply: a typed key, a real click on the button.
    r.replace_key(text="sk-typed-first")
    r.s.click("button:" + APPLY)
    r.expect_success(home, FIRST_NOTE, "first apply")
    r.s.wait_text("summary", status(FOUND, NO_BACKUP, NOT_RUNNING))
    # The key is in the file now; left in the field, the next paste would be appended to it.
    check_equal(r.s.text("key"), "", "key field after the first apply")
    first = managed_config("sk-typed-first")
    check_equal(home.config_bytes(), first, "config.toml after the first apply")
    check_equal(home.backup_names(), [], "backups after the first apply")
    # The detect button: the status line stays one line, the answer is a box.
    r.s.click("button:" + DETECT)
    r.expect_box(ready_text("sk-typed-first"), [OK], "detect after the first apply")
    r.s.answer(OK)
    r.s.idle()
    check_equal(r.s.text("summary"), status(FOUND, NO_BACKUP, NOT_RUNNING), "status line after detect")

    # Second apply: a pasted key with white space around it, trimmed on the way in.
    pasted = "  sk-pasted-second\t"
    r.replace_key(paste=pasted)
    r.s.click("button:" + APPLY)
    box = r.s.box()
    names = home.backup_names()
    check(len(names) == 1 and BACKUP_NAME.fullmatch(names[0]), "one time-stamped backup expected, found %r" % names)
    backup_windows = home.backups_windows + "\\" + names[0]
    check_equal(box.text, success_text(home.config_windows, "旧配置已备份到：\n" + backup_windows), "second apply: text")
    r.s.answer(OK)
    check_equal(r.s.text("key"), "", "key field after the second apply")
    with open(os.path.join(home.backups, names[0]), "rb") as f:
        check_equal(f.read(), first, "backup made by the second apply")
    check_equal(home.config_bytes(), managed_config("sk-pasted-second"), "config.toml after the second apply")
    line = r.s.wait_text("summary", status(FOUND, "已有备份：" + names[0], NOT_RUNNING))

    # Restore the newest backup: the first file comes back, the status line stays,
    # and the file it replaced is kept beside the backups, and the box names it.
    second = home.config_bytes()
    r.s.click("button:" + RESTORE)
    box = r.s.box()
    kept = home.other_backup_dir_files()
    check(len(kept) == 1 and KEPT_NAME.fullmatch(kept[0]), "one kept copy expected, found %r" % kept)
    check_equal(box.text, "已恢复最近备份：\n" + backup_windows + "\n\n恢复前的配置已另存为：\n" +
                home.backups_windows + "\\" + kept[0] + "\n\n请重启 Codex。", "restore: text")
    check_equal(box.caption, "Keywright", "restore: caption")
    r.s.answer(OK)
    r.s.idle()
    check_equal(home.config_bytes(), first, "config.toml after the restore")
    check_equal(home.backup_names(), names, "backups after the restore")
    with open(os.path.join(home.backups, kept[0]), "rb") as f:
        check_equal(f.read(), second, "copy %s kept by the restore" % kept[0])
    check_equal(r.s.text("summary"), line, "status line after the restore")
    check_equal(r.s.text("key"), "", "key field after the apply and the restore")
    if r.args.screenshot:
        r.s.screenshot(r.args.screenshot, window["rect"])
    r.finish("alt+F4")


def scenario_questions(r):
    """Empty key, restore without backup, and the prefix question answered No then Yes."""
    home = Home(r.s, "questions")
    r.launch(home)
    start_line = status(no_home(home), NO_BACKUP, NOT_RUNNING)

    blank_keys = [  # how the key field is filled: typed or pasted text
        {"text": ""},
        {"text": "   "},
        {"paste": "\u3000\u3000 \u3000"},  # ideographic spaces count as white space too
    ]
    for fill in blank_keys:
        what = "apply with the blank key %r" % (fill,)
        r.replace_key(**fill)
        r.s.click("button:" + APPLY)
        r.expect_box(EMPTY_KEY, [OK], what)
        r.s.answer(OK)
        r.s.idle()

    r.s.click("button:" + RESTORE)
    r.expect_box(NO_BACKUP_ERROR, [OK], "restore without a backup")
    r.s.answer(OK)
    r.s.idle()
    check_equal(home.entries(), [], "files after the blank key and the failed restore")
    check_equal(r.s.text("summary"), start_line, "status line after the failed commands")

    r.replace_key(text="nk-not-a-prefix")
    rows = [  # answer to the prefix question, what must be on disk afterwards
        (NO, None),
        (YES, managed_config("nk-not-a-prefix")),
    ]
    for answer, expected in rows:
        what = "prefix question answered %s" % {YES: "Yes", NO: "No"}[answer]
        r.apply_and_expect_question(PREFIX_QUESTION, what)
        r.s.answer(answer)
        if expected is None:
            r.s.idle()
            check_equal(home.entries(), [], what + ": files")
            check_equal(r.s.text("summary"), start_line, what + ": status line")
        else:
            r.expect_success(home, FIRST_NOTE, what)
            check_equal(home.config_bytes(), expected, what + ": config.toml")
            r.s.wait_text("summary", status(FOUND, NO_BACKUP, NOT_RUNNING))

    # A key refused by its error: once the box is closed, the field has the focus
    # and its whole text is selected, so a plain Ctrl+V replaces it.
    r.replace_key(text="sk-")
    r.s.click("button:" + APPLY)
    r.expect_box(PREFIX_ONLY_ERROR, [OK], "apply with the prefix alone")
    r.s.answer(OK)
    r.s.idle()
    r.s.set_clipboard("sk-pasted-after-the-error")
    r.s.key("ctrl+v")
    r.s.click("button:" + APPLY)
    box = r.s.box()
    check(box.text.startswith("配置完成！"), "apply after the error and the paste: %r" % box.text)
    r.s.answer(OK)
    r.s.idle()
    check_equal(home.config_bytes(), managed_config("sk-pasted-after-the-error"),
                "config.toml after the error and a paste")
    r.finish("WM_CLOSE")


def scenario_codex_running(r):
    """A task list that names Codex.exe: the status line says so and apply asks a second time."""
    home = Home(r.s, "running")
    r.launch(home, codex_running=True)
    check_equal(r.s.text("summary"), status(no_home(home), NO_BACKUP, RUNNING), "status line with Codex running")
    with open(r.tasklist_log, encoding="utf-8") as f:
        check_equal(f.read().splitlines()[:2], ["/FI", "IMAGENAME eq Codex.exe"], "task-list arguments")

    rows = [  # questions in order with their answers, what must be on disk afterwards
        ([(PREFIX_QUESTION, YES), (RUNNING_QUESTION, NO)], "nk", None),
        ([(RUNNING_QUESTION, NO)], "sk", None),
        ([(RUNNING_QUESTION, YES)], "sk", managed_config("sk-while-running")),
    ]
    for questions, key_kind, expected in rows:
        what = "Codex running, %s key, answers %s" % (key_kind, [("Yes" if a == YES else "No") for _, a in questions])
        r.replace_key(text=("nk-while-running" if key_kind == "nk" else "sk-while-running"))
        r.s.click("button:" + APPLY)
        for text, answer in questions:
            r.expect_box(text, [YES, NO], what)
            r.s.answer(answer)
        if expected is None:
            r.s.idle()
            check(not os.path.exists(home.codex), what + ": nothing may be written, found %r" % home.entries())
        else:
            r.expect_success(home, FIRST_NOTE, what)
            check_equal(home.config_bytes(), expected, what + ": config.toml")
            r.s.wait_text("summary", status(FOUND, NO_BACKUP, RUNNING))
    r.finish("WM_CLOSE")


def scenario_unusable_home(r):
    """CODEX_HOME with "~": the status line names it, and apply names it before the key is judged or anything is asked."""
    home = Home(r.s, "tilde")
    r.launch(home, codex_running=True, codex_home="~\\.codex")
    named = "环境变量 CODEX_HOME 的值以 ~ 开头（~\\.codex）"
    line = r.s.text("summary")
    check(line.startswith(named), "status line with an unusable CODEX_HOME: %r" % line)
    blank_or_asked = [  # a key that would be refused, and one that would be asked about twice
        {"text": ""},
        {"text": "nk-not-a-prefix"},
    ]
    for fill in blank_or_asked:
        what = "apply with the key %r and CODEX_HOME with ~" % (fill,)
        r.replace_key(**fill)
        r.s.click("button:" + APPLY)
        box = r.s.box()
        check(box.text.startswith("配置失败：\n" + named), what + ": text %r" % box.text)
        check_equal(sorted(box.buttons), [OK], what + ": buttons")
        r.s.answer(OK)
        r.s.idle()
    check_equal(home.entries(), [], "files after the refused applies")
    check(not os.path.exists(r.tasklist_log), "the task list ran: nothing asks it before the home is known")
    r.finish("WM_CLOSE")


def scenario_user_file(r):
    """A config.toml of the user's: its lines stay byte for byte, the backup holds the file as it was."""
    home = Home(r.s, "userfile")
    os.makedirs(home.codex)
    original = ("\ufeff# 我的 Codex 设置\nmodel = \"gpt-5\"\nmodel_provider = \"openai\"\n\n"
                "[mcp_servers.docs]\ncommand = \"npx\"\n").encode()
    with open(home.config, "wb") as f:
        f.write(original)
    r.launch(home)
    check_equal(r.s.text("summary"), status(FOUND, NO_BACKUP, NOT_RUNNING), "status line with a user file")
    r.replace_key(paste="sk-user-file")
    r.s.click("button:" + APPLY)
    box = r.s.box()
    names = home.backup_names()
    check(len(names) == 1, "one backup expected, found %r" % names)
    check_equal(box.text, success_text(home.config_windows, "旧配置已备份到：\n" + home.backups_windows + "\\" + names[0]),
                "apply over a user file: text")
    r.s.answer(OK)
    kept = "# 我的 Codex 设置\nmodel = \"gpt-5\"\n\n[mcp_servers.docs]\ncommand = \"npx\"".encode()
    check_equal(home.config_bytes(), managed_config("sk-user-file", kept, b"\n"), "config.toml over a user file")
    with open(os.path.join(home.backups, names[0]), "rb") as f:
        check_equal(f.read(), original, "backup of the user file")
    r.s.wait_text("summary", status(FOUND, "已有备份：" + names[0], NOT_RUNNING))

    # The detect button reads the disk afresh.
    os.remove(home.config)
    r.s.click("button:" + DETECT)
    r.expect_box(NOT_CONFIGURED, [OK], "detect without config.toml")
    r.s.answer(OK)
    r.s.wait_text("summary", status(MISSING, "已有备份：" + names[0], NOT_RUNNING))
    r.finish("WM_CLOSE")


BLOCKED_LEAD = "已写入，但 Codex 还不能用：\n"
BLOCKED_ADVICE = "\n\n改好以后，请完全关闭 Codex，再重新打开。\n\n配置文件：\n"
DETECT_LEAD = "检查发现，Codex 现在还不能通过网关使用这份配置：\n"
DETECT_ADVICE = "\n\n改好以后，再点“检测当前状态”确认。"
CHAT_PROBLEM = ("提供方 “legacy”（从第 {first} 行开始）的 wire_api 是 \"chat\"。wire_api 是 Codex 和网关对话用的"
                "接口协议，Codex 已不再支持 chat，会拒绝加载整个文件。请把这一行改成 wire_api = \"responses\"；"
                "不再用这个提供方的话，也可以删掉它：从第 {first} 行起，到下一个以 [ 开头的行之前。")


def scenario_warnings(r):
    """A user's line that stops Codex: the apply's box says so first, the detect button answers with it in a box."""
    home = Home(r.s, "warnings")
    os.makedirs(home.codex)
    original = (b"model = \"gpt-5\"\n\n[model_providers.legacy]\nname = \"Legacy\"\n"
                b"base_url = \"http://127.0.0.1:9/v1\"\nwire_api = \"chat\"\n")
    with open(home.config, "wb") as f:
        f.write(original)
    r.launch(home)
    check_equal(r.s.text("summary"), status(FOUND, NO_BACKUP, NOT_RUNNING), "status line before the blocks")
    r.replace_key(paste="sk-warned")
    r.s.click("button:" + APPLY)
    box = r.s.box()
    names = home.backup_names()
    check(len(names) == 1, "one backup expected, found %r" % names)
    written = home.config_bytes()
    check_equal(written, managed_config("sk-warned", original.rstrip(b"\n"), b"\n"), "config.toml written")
    line = written[:written.index(b'wire_api = "chat"')].count(b"\n") + 1
    first = written[:written.index(b"[model_providers.legacy]")].count(b"\n") + 1
    problem = "config.toml 第 %d 行：%s" % (line, CHAT_PROBLEM.format(first=first))
    check_equal(box.text, BLOCKED_LEAD + problem + BLOCKED_ADVICE + home.config_windows + "\n\n旧配置已备份到：\n"
                + home.backups_windows + "\\" + names[0], "apply over a file Codex refuses: text")
    check_equal(sorted(box.buttons), [OK], "apply over a file Codex refuses: buttons")
    r.s.answer(OK)
    # The status field keeps its one line, marked once the detect button has
    # named the problem in a box.
    line_alone = r.s.wait_text("summary", status(FOUND, "已有备份：" + names[0], NOT_RUNNING))
    r.s.click("button:" + DETECT)
    r.expect_box(DETECT_LEAD + problem + DETECT_ADVICE, [OK], "detect over a file Codex refuses")
    r.s.answer(OK)
    r.s.idle()
    check_equal(r.s.text("summary"), PROBLEM_MARK + line_alone, "status line after detect: marked")
    r.finish("WM_CLOSE")

    # Started again over the same file: the first status line is the line alone.
    r.launch(home)
    check_equal(r.s.text("summary"), line_alone, "status line at start-up over a file Codex refuses")
    r.finish("WM_CLOSE")


def scenario_busy(r):
    """Detect with a slow Codex: the window keeps answering, drops a second command, then answers in its box."""
    home = Home(r.s, "busy")
    os.makedirs(home.codex)
    # No offline rule knows this value: only Codex's refusal names it.
    config = managed_config("sk-busy1234567890abcd", b'approval_policy = "sometimes"')
    with open(home.config, "wb") as f:
        f.write(config)
    fake_dir = os.path.join(home.unix, "..", "bin")
    os.makedirs(fake_dir)
    with open(r.args.tasklist, "rb") as src, open(os.path.join(fake_dir, "codex.exe"), "wb") as dst:
        dst.write(src.read())
    release = os.path.join(fake_dir, "release")
    codex = winegui.windows_path(os.path.join(fake_dir, "codex.exe"))
    said = ("Error: unknown variant `sometimes`. Expected one of `never`, `on-request`. "
            "More info: https://example.org/approval")
    r.s.start(r.args.exe, ["CODEX_HOME=" + home.windows + "\\.codex",
                           "+PATH=" + winegui.windows_path(fake_dir),
                           "KEYWRIGHT_FAKE_CODEX_VERSION=codex-cli 9.9.9",
                           "KEYWRIGHT_FAKE_CODEX_REFUSAL=" + said + "\n",
                           "KEYWRIGHT_FAKE_CODEX_HOLD=" + winegui.windows_path(release)])
    line = status(FOUND, NO_BACKUP, NOT_RUNNING)
    check_equal(r.s.text("summary"), line, "status line at start")

    r.s.click("button:" + DETECT)
    # Codex reads until the release file is there: meanwhile the window reads
    # out its status text, takes a message sent to it (in less than Codex's
    # 20 s bound, after which even a frozen window would answer) and a click.
    r.s.wait_text("summary", ASKING_CODEX)
    started = time.monotonic()
    r.s.probe(10000)
    # Reported, not judged: how long a message sent during the wait took.
    winegui.log("busy: the window answered a sent message in %.0f ms while Codex was asked"
                % ((time.monotonic() - started) * 1000))
    r.s.click("button:" + RESTORE)
    r.s.wait_focus("button:" + RESTORE)
    check_equal(r.s.text("summary"), ASKING_CODEX, "status line while Codex is still asked")
    check(not os.path.exists(release), "Codex was released early")
    with open(release, "wb"):
        pass

    r.expect_box("检查发现，Codex 现在还不能通过网关使用这份配置：\nconfig.toml：Codex 9.9.9（%s）"
                 "拒绝加载这份配置，启动就会停下。请按它说的改正 config.toml（或它点名的文件），再检查一次。"
                 "\n\nCodex 的原话：“Error: unknown variant `sometimes`. Expected one of `never`, "
                 "`on-request`.”（完整原话见 keywright-cli doctor）\n\n改好以后，再点“检测当前状态”确认。" % codex,
                 [OK], "detect after a slow Codex")
    check_equal(r.s.text("summary"), PROBLEM_MARK + line, "status line under the detect box")
    r.s.answer(OK)
    # The restore clicked during the wait was dropped, not kept for later: no
    # box of its own ("no backup to restore") follows.
    r.s.idle()
    check_equal(r.s.text("summary"), PROBLEM_MARK + line, "status line after detect")
    check_equal(home.config_bytes(), config, "config.toml after detect")
    check(not os.path.exists(home.backups), "a backup folder appeared")
    r.finish("WM_CLOSE")


# The display scales a Windows 10/11 laptop is set to: 100 %, 125 %, 150 % and 200 %.
DPI_ROWS = [96, 120, 144, 192]
# The client area the layout needs at 96 DPI, with its own margins.
CLIENT = (720, 518)


def scaled(length, dpi):
    """A length of the 96-DPI layout at `dpi`, rounded half away from zero as the program does."""
    product = length * dpi
    return (product + 48) // 96 if product >= 0 else -((-product + 48) // 96)


def font_height(height, dpi):
    """A font height (negative) at `dpi`, rounded towards zero as the program does."""
    return -((-height * dpi) // 96)


def scaled_rect(rect, dpi):
    """(x, y, w, h) at 96 DPI to (left, top, right, bottom) at `dpi`: the edges are scaled."""
    x, y, w, h = rect
    return scaled(x, dpi), scaled(y, dpi), scaled(x + w, dpi), scaled(y + h, dpi)


def check_fits(r, dpi, controls):
    """Every label's text fits its box and every button's text its button, in the font the
    control ends with at this scale; the ink drawn is the size that font gives."""
    window = r.s.window
    shot = os.path.join(r.s.tmp, "labels-%d.png" % dpi)
    r.s.screenshot(shot, window["rect"])
    fonts = dict(LABEL_FONTS, **{c[1]: FONT for c in CONTROLS if c[0] == "Button"})
    cut, wrong_size = [], []
    for c in controls:
        if c["text"] not in fonts:
            continue
        left, top, right, bottom = c["rect"]
        height, weight = fonts[c["text"]]
        button = c["class"].lower() == "button"
        need_w, need_h, one_line = r.s.measure(font_height(height, dpi), weight, right - left, c["text"])
        if button:
            need_w = one_line  # a push button draws its text on one line
        winegui.log("%d dpi: %r needs %dx%d, has %dx%d" % (dpi, c["text"], need_w, need_h, right - left, bottom - top))
        if need_w > right - left or need_h > bottom - top:
            cut.append("%r needs %dx%d, has %dx%d" % (c["text"], need_w, need_h, right - left, bottom - top))
        if button:
            continue
        # The text drawn is as wide as the font made at this scale draws it (a font left at
        # its 96-DPI size would draw it a fifth to half narrower).
        ink_w, _ = r.s.ink(shot, window["rect"], c["rect"])
        if abs(ink_w - need_w) > max(5, need_w // 20):
            wrong_size.append("%r is drawn %d wide; in its font at %d DPI it is %d" % (c["text"], ink_w, dpi, need_w))
    check(not cut, "%d DPI: texts cut off:\n  " % dpi + "\n  ".join(cut))
    check(not wrong_size, "%d DPI: fonts not at the window's scale:\n  " % dpi + "\n  ".join(wrong_size))


def scenario_labels(r):
    """At 100 % to 200 % display scale, with Windows 10/11 frames: the client area holds the layout
    scaled, every label's and button's text fits its control, and the status field's lines are inside."""
    home = Home(r.s, "labels")
    try:
        for dpi in DPI_ROWS:
            r.s.set_dpi(dpi)
            window = r.launch(home)
            check_equal(window["client_size"], (scaled(CLIENT[0], dpi), scaled(CLIENT[1], dpi)),
                        "%d DPI: client area" % dpi)
            client_x, client_y = window["client"]
            controls = r.s.controls()
            check_equal(len(controls), len(CONTROLS), "%d DPI: number of controls" % dpi)
            for got, (cls, text, rect, _) in zip(controls, CONTROLS):
                left, top, right, bottom = scaled_rect(rect, dpi)
                check_equal(got["rect"], (client_x + left, client_y + top, client_x + right, client_y + bottom),
                            "%d DPI: screen rectangle of %r" % (dpi, text if text is not None else "status field"))
            labels = [c for c in controls if c["class"].lower() == "static"]
            check_equal(sorted(c["text"] for c in labels), sorted(LABEL_FONTS), "the labels")
            check_fits(r, dpi, controls)
            # Nothing was widened over a neighbour.
            rects = [c["rect"] for c in controls]
            for i, a in enumerate(rects):
                for b in rects[i + 1:]:
                    check(a[2] <= b[0] or b[2] <= a[0] or a[3] <= b[1] or b[3] <= a[1],
                          "%d DPI: controls overlap: %r and %r" % (dpi, a, b))
            # The status line's two lines: inside the field, and the field inside the client area.
            line = r.s.text("summary")
            field_w, field_h = r.s.client_size("summary")
            _, need_h, _ = r.s.measure(font_height(SMALL_FONT[0], dpi), SMALL_FONT[1], field_w, line)
            winegui.log("%d dpi: status line needs %d of %dx%d" % (dpi, need_h, field_w, field_h))
            check(need_h <= field_h, "%d DPI: the status line needs %d px, its field shows %d" % (dpi, need_h, field_h))
            bottom = controls[-1]["rect"][3] - client_y
            check(bottom <= window["client_size"][1],
                  "%d DPI: the status field ends at %d, below the client area (%d)" % (dpi, bottom, window["client_size"][1]))
            r.finish("WM_CLOSE")
    finally:
        r.s.set_dpi(96)


def scenario_keyboard(r):
    """Only the keyboard: the key field has the focus at start and after an error, Enter applies,
    Ctrl+A then a paste replaces the text."""
    home = Home(r.s, "keyboard")
    r.launch(home)
    check_equal(r.s.focus(), "key", "focus at start")
    # Enter on an empty field: the error box, then the focus is back in the field.
    r.s.key("Return")
    r.expect_box(EMPTY_KEY, [OK], "Enter with an empty key")
    r.s.answer(OK)
    r.s.idle()
    check_equal(r.s.focus(), "key", "focus after the error box")
    check(not os.path.exists(home.codex), "nothing may be written after the empty key")

    r.s.type("sk-typed-first")
    r.s.key("Return")
    r.expect_success(home, FIRST_NOTE, "Enter in the key field")
    r.s.idle()
    check_equal(home.config_bytes(), managed_config("sk-typed-first"), "config.toml after Enter")
    check_equal(r.s.focus(), "key", "focus after the success box")

    # A key typed, all of it selected with Ctrl+A, then a paste: the paste replaces it.
    r.s.type("sk-left-in-the-field")
    r.s.set_clipboard("sk-pasted-over-it")
    r.s.key("ctrl+a", "ctrl+v", "Return")
    box = r.s.box()
    check(box.text.startswith("配置完成！"), "Ctrl+A, paste, Enter: %r" % box.text)
    r.s.answer(OK)
    settled(r, home)
    check_equal(home.config_bytes(), managed_config("sk-pasted-over-it"), "config.toml after Ctrl+A and a paste")

    # Tab leaves the field for the buttons, and Enter on a focused button presses that button.
    r.s.key("Tab")
    check_equal(r.s.focus(), "button:" + APPLY, "focus after Tab")
    r.s.key("Tab")
    check_equal(r.s.focus(), "button:" + DETECT, "focus after a second Tab")
    r.s.key("Return")
    r.expect_box(ready_text("sk-pasted-over-it"), [OK], "Enter on the detect button")
    r.s.answer(OK)
    r.s.idle()
    r.finish("WM_CLOSE")


def scenario_opens(r):
    """The two open buttons hand the Codex home and the console page to the shell."""
    home = Home(r.s, "opens")
    r.launch(home)
    start_line = r.s.text("summary")
    rows = [  # button, what the shell must be asked to open
        (OPEN_DIR, home.windows + "\\.codex"),
        (OPEN_CONSOLE, gateway_console_url()),
    ]
    for count, (button, target) in enumerate(rows, start=1):
        r.s.click("button:" + button)
        opens = wait_for_lines(r.s, count, "the shell open of " + button)
        check_equal(opens[-1].strip('"'), target, "shell open of " + button)
    check(os.path.isdir(home.codex), "打开配置目录 must create the Codex home")
    check_equal(r.s.text("summary"), start_line, "status line after the opens")
    r.finish("WM_CLOSE")


def wait_for_lines(session, count, what):
    end = time.monotonic() + winegui.WAIT_MS / 1000
    while True:
        lines = session.opens()
        if len(lines) >= count:
            return lines
        if time.monotonic() > end:
            raise Failure("timeout after %d ms waiting for %s (log holds %r)" % (winegui.WAIT_MS, what, lines))
        time.sleep(0.05)

OFFER_REMOVE = ("没有找到可恢复的备份：这台电脑上原来没有 Codex 的配置文件，是 Keywright 配置时新建的。\n\n"
                "要取出 Keywright 的配置，让 Codex 回到它自己的默认提供方吗？现在的文件会先备份。")
REMOVED_HEAD = "已取出 Keywright 的配置，Codex 会回到它自己的默认提供方。\n\n接下来请完全关闭 Codex，再重新打开。\n\n配置文件：\n"


def scenario_way_back(r):
    """After a first configuration there is no backup: restore offers to take Keywright's configuration out."""
    home = Home(r.s, "way_back")
    r.launch(home)
    r.replace_key(text="sk-way-back-first")
    r.s.click("button:" + APPLY)
    r.expect_success(home, FIRST_NOTE, "first apply")
    # The apply ends with the status line's refresh; a click meanwhile would be dropped.
    r.s.wait_text("summary", status(FOUND, NO_BACKUP, NOT_RUNNING))
    first = managed_config("sk-way-back-first")
    check_equal(home.config_bytes(), first, "config.toml after the first apply")

    # No: nothing changes, nothing more is shown.
    r.s.click("button:" + RESTORE)
    r.expect_box(OFFER_REMOVE, [YES, NO], "restore without a backup")
    r.s.answer(NO)
    r.s.idle()
    check_equal(home.config_bytes(), first, "config.toml after No")
    check_equal(home.backup_names(), [], "backups after No")

    # Yes: the file is backed up, then Keywright's lines go (here: all of it).
    r.s.click("button:" + RESTORE)
    r.expect_box(OFFER_REMOVE, [YES, NO], "restore without a backup, again")
    r.s.answer(YES)
    box = r.s.box()
    names = home.backup_names()
    check(len(names) == 1 and BACKUP_NAME.fullmatch(names[0]), "one time-stamped backup expected, found %r" % names)
    check_equal(box.text, REMOVED_HEAD + home.config_windows + "\n\n旧配置已备份到：\n" + home.backups_windows + "\\" +
                names[0], "the way back: text")
    r.s.answer(OK)
    r.s.idle()
    check_equal(home.config_bytes(), b"", "config.toml after the way back")
    with open(os.path.join(home.backups, names[0]), "rb") as f:
        check_equal(f.read(), first, "backup made by the way back")
    r.finish("alt+F4")


def scenario_resources(r):
    """The program's icon loads from the exe at the system's two icon sizes, the ones its window
    class asks for (each a drawn size of the .ico, PNG inside), and the manifest brings Common
    Controls 6 into the process: comctl32 comes from the side-by-side store."""
    home = Home(r.s, "resources")
    r.launch(home)
    fields, _ = r.s.driver.request("resources")
    big, small = (int(fields[0]), int(fields[1])), (int(fields[2]), int(fields[3]))
    system_big, system_small = int(fields[4]), int(fields[5])
    comctl32 = fields[6]
    winegui.log("icons %r and %r at the system's sizes %d and %d; comctl32 %s" %
                (big, small, system_big, system_small, comctl32))
    check_equal(big, (system_big, system_big), "the big icon (SM_CXICON) as loaded")
    check_equal(small, (system_small, system_small), "the small icon (SM_CXSMICON) as loaded")
    check("microsoft.windows.common-controls" in comctl32.lower(),
          "comctl32 version 6 (from the side-by-side store) expected, found %r" % comctl32)
    r.finish("WM_CLOSE")


SCENARIOS = {
    "resources": scenario_resources,
    "apply": scenario_apply,
    "questions": scenario_questions,
    "codex_running": scenario_codex_running,
    "unusable_home": scenario_unusable_home,
    "user_file": scenario_user_file,
    "opens": scenario_opens,
    "warnings": scenario_warnings,
    "busy": scenario_busy,
    "labels": scenario_labels,
    "keyboard": scenario_keyboard,
    "way_back": scenario_way_back,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", required=True, help="keywright.exe")
    parser.add_argument("--driver", required=True, help="keywright_wine_driver.exe")
    parser.add_argument("--opener", help="keywright_wine_opener.exe (default: beside the driver)")
    parser.add_argument("--tasklist", required=True, help="fake_tasklist.exe")
    parser.add_argument("--scenario", required=True, choices=sorted(SCENARIOS) + ["all"])
    parser.add_argument("--gateway-address", help="the gateway address built into the program (default: config/catalogue/gateway.h)")
    parser.add_argument("--console-url", help="the key console page built into the program (default: config/catalogue/gateway.h)")
    parser.add_argument("--screenshot", help="save the window after the apply scenario here (PNG)")
    parser.add_argument("--dpi", type=int, default=96, help="the display scale the scenarios run at (LogPixels)")
    args = parser.parse_args()
    address, console = default_gateway()
    GATEWAY["address"] = args.gateway_address or address
    GATEWAY["console"] = args.console_url or console
    names = sorted(SCENARIOS) if args.scenario == "all" else [args.scenario]
    session = winegui.Session(args.driver, args.opener)
    failed = []
    try:
        if args.dpi != 96:
            session.set_dpi(args.dpi)
        for name in names:
            started = time.monotonic()
            try:
                SCENARIOS[name](Runner(session, args))
                print("PASS %s (%.1f s)" % (name, time.monotonic() - started), flush=True)
            except Failure as e:
                failed.append(name)
                print("FAIL %s: %s" % (name, e), flush=True)
                try:
                    session.driver.request("kill")
                except Failure:
                    pass
    finally:
        try:
            session.set_dpi(96)
        except Failure:
            pass
        session.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
