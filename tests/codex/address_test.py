#!/usr/bin/env python3
"""The base addresses Keywright accepts against the ones the real Codex sends to.

For every row: `keywright-cli apply --base-url ADDRESS` (key on standard input)
accepts it or refuses it, as the row says; a refusal leaves the home as it was.
Then Codex (newest pinned Linux build) runs `codex exec` with the address in its
file (as Keywright wrote it, or for a refused one, written by hand) and reaches
the fake gateway's POST /v1/responses with the key, or not, as the row says.
Every address Keywright accepts is one Codex reaches the gateway with; every one
it refuses is one Codex fails on, except a user name and password, which Codex
never sends (it sends the key) and which Keywright keeps out of the file.

  address_test.py --cli build/native/cli/keywright-cli --version 0.177.3 [--row NAME]

Runs in a network namespace of its own: only the loopback addresses exist.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import codexrun  # noqa: E402
from codexrun import Failure  # noqa: E402
from fake_gateway import REPLY_TEXT, Gateway  # noqa: E402

KEY = "sk-kwaddress0123456789"


class Row:
    def __init__(self, name, address, accepted, reaches, written=None, ipv6=False):
        self.name = name
        self.address = address  # @PORT@: the gateway's port
        self.accepted = accepted  # keywright-cli apply takes it
        self.reaches = reaches  # Codex with it in the file reaches the gateway
        self.written = written  # base_url as Keywright writes it, when accepted
        self.ipv6 = ipv6  # the gateway listens on ::1


ROWS = [
    Row("lower_case", "http://127.0.0.1:@PORT@", True, True, "http://127.0.0.1:@PORT@/v1"),
    Row("scheme_in_capitals", "HTTP://127.0.0.1:@PORT@", True, True, "http://127.0.0.1:@PORT@/v1"),
    Row("scheme_in_mixed_case", "hTtP://localhost:@PORT@/v1", True, True, "http://localhost:@PORT@/v1"),
    Row("port_with_a_leading_zero", "http://127.0.0.1:0@PORT@", True, True, "http://127.0.0.1:0@PORT@/v1"),
    Row("ipv4_in_short_form", "http://127.1:@PORT@", True, True, "http://127.1:@PORT@/v1"),
    Row("ipv6_literal", "http://[::1]:@PORT@", True, True, "http://[::1]:@PORT@/v1", ipv6=True),
    Row("port_out_of_range", "http://127.0.0.1:99999", False, False),
    Row("port_no_number", "http://127.0.0.1:abc", False, False),
    Row("empty_port", "http://127.0.0.1:/v1", False, False),
    Row("no_host", "http://:@PORT@", False, False),
    Row("ipv4_byte_out_of_range", "http://256.0.0.1:@PORT@", False, False),
    Row("blank_in_the_path", "http://127.0.0.1:@PORT@/v1 x", False, False),
    # Codex drops the user information and sends the key: refused only to keep
    # a password out of the file.
    Row("user_and_password", "http://me:pw@127.0.0.1:@PORT@/v1", False, True),
]


def toml_string(text):
    return text.replace("\\", "\\\\").replace('"', '\\"')


def hand_written(address):
    return ('model_provider = "newapi"\n\n[model_providers.newapi]\nname = "NewAPI"\nbase_url = "%s"\n'
            'experimental_bearer_token = "%s"\nwire_api = "responses"\n' % (toml_string(address), KEY))


def run_row(row, program, gateway, work, cli):
    own = Gateway(mode="ok", host="::1", lifetime_s=300) if row.ipv6 else None
    try:
        target = own or gateway
        port = str(target.port)
        address = row.address.replace("@PORT@", port)
        home = os.path.join(os.path.abspath(work), row.name)
        codexrun.lay_out_home(home)
        before = sorted(os.listdir(home))
        code, out, err = codexrun.run_cli(cli, ["apply", "--home", home, "--base-url", address, "--yes"], key=KEY)
        config = os.path.join(home, "config.toml")
        if row.accepted:
            if code != 0:
                raise Failure("keywright-cli refused %r: exit %d\n%s%s" % (address, code, out, err))
            with open(config, encoding="utf-8") as f:
                wanted = 'base_url = "%s"' % row.written.replace("@PORT@", port)
                if wanted not in f.read():
                    raise Failure("%s not written" % wanted)
        else:
            if code != 1 or "配置失败" not in err:
                raise Failure("keywright-cli took %r: exit %d\n%s%s" % (address, code, out, err))
            if sorted(os.listdir(home)) != before:
                raise Failure("a refusal changed the home: %s" % sorted(os.listdir(home)))
            with open(config, "w", encoding="utf-8") as f:
                f.write(hand_written(address))
        target.clear()
        run = codexrun.run_codex(program, codexrun.codex_env(home), home, timeout=60)
        reached = REPLY_TEXT in run.stdout and any(
            r["method"] == "POST" and r["path"] == "/v1/responses" and r["authorization"] == "Bearer " + KEY
            for r in target.requests())
        if reached != row.reaches:
            raise Failure("Codex %s the gateway with %r\n%s" % ("reached" if reached else "did not reach",
                                                                  address, run.describe()))
        return "accepted" if row.accepted else "refused"
    finally:
        if own:
            own.stop()


def main():
    args = codexrun.row_arguments(__doc__)
    rows = [r for r in ROWS if not args.row or r.name in args.row]
    for row in rows:
        # The rule this test holds Keywright to, before Codex is run at all.
        if row.accepted and not row.reaches:
            raise SystemExit("row %s: an accepted address must be one Codex reaches" % row.name)
    return codexrun.run_linux_rows(args, rows, lambda row, program, gateway, work: run_row(
        row, program, gateway, work, args.cli), " addresses", 90)


if __name__ == "__main__":
    sys.exit(main())
