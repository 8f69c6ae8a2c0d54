#!/usr/bin/env python3
"""The fake gateway answers each mode as the tests that use it expect, in-process
and as a program (the form tests in other languages start)."""

import http.client
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from fake_gateway import REPLY_TEXT, Gateway  # noqa: E402


def fetch(port, method, path, body=None, headers=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        conn.request(method, path, body=body, headers=headers or {})
        response = conn.getresponse()
        return response.status, response.getheader("Content-Type"), response.read().decode()
    finally:
        conn.close()


class FakeGateway(unittest.TestCase):
    def test_modes(self):
        turn = {"model": "gpt-5", "input": [], "stream": True}
        probe = {"model": "gpt-5"}  # no input: refused while the request is checked
        rows = [  # mode, method, path, body, expected status, content type starts with, body holds
            ("ok", "GET", "/v1/models", None, 200, "application/json", '"id": "gpt-5"'),
            ("ok", "POST", "/v1/responses", turn, 200, "text/event-stream", REPLY_TEXT),
            ("ok", "POST", "/v1/responses", probe, 400, "application/json", "input is required"),
            ("no-responses", "GET", "/v1/models", None, 200, "application/json", '"id": "gpt-5"'),
            ("no-responses", "POST", "/v1/responses", turn, 404, "text/plain", "404 page not found"),
            ("ok", "GET", "/models", None, 404, "application/json", "no route"),
            ("models-without", "GET", "/v1/models", None, 200, "application/json", "some-other-model"),
            ("unauthorized", "GET", "/v1/models", None, 401, "application/json", "invalid_api_key"),
            ("not-found", "GET", "/v1/models", None, 404, "text/plain", "404"),
            ("html", "GET", "/v1/models", None, 200, "text/html", "<html>"),
        ]
        for mode, method, path, sent, status, content_type, holds in rows:
            with self.subTest(mode=mode, path=path, body=sent), Gateway(mode=mode, lifetime_s=30) as gw:
                body = json.dumps(sent) if sent is not None else None
                got_status, got_type, got_body = fetch(gw.port, method, path, body,
                                                       {"Authorization": "Bearer sk-x", "X-Team": "alpha"})
                self.assertEqual(got_status, status)
                self.assertTrue(got_type.startswith(content_type), got_type)
                self.assertIn(holds, got_body)
                (request,) = gw.requests()
                self.assertEqual((request["method"], request["path"], request["authorization"]),
                                 (method, path, "Bearer sk-x"))
                self.assertEqual(request["headers"]["x-team"], "alpha")
                self.assertEqual(request["model"], "gpt-5" if body else None)

    def test_stream_is_one_complete_turn(self):
        with Gateway(lifetime_s=30) as gw:
            _, _, body = fetch(gw.port, "POST", "/v1/responses", json.dumps({"model": "o3", "input": []}))
        events = [block.split("\n") for block in body.strip().split("\n\n")]
        names = [lines[0].removeprefix("event: ") for lines in events]
        self.assertEqual(names, ["response.created", "response.output_item.done", "response.completed"])
        done = json.loads(events[1][1].removeprefix("data: "))
        self.assertEqual(done["item"]["content"][0]["text"], REPLY_TEXT)
        completed = json.loads(events[2][1].removeprefix("data: "))
        self.assertEqual(completed["response"]["model"], "o3")
        self.assertEqual(completed["response"]["usage"]["total_tokens"], 17)

    def test_program_reports_port_records_and_ends_with_its_input(self):
        with tempfile.TemporaryDirectory() as tmp:
            record = os.path.join(tmp, "requests.jsonl")
            proc = subprocess.Popen([sys.executable, os.path.join(HERE, "fake_gateway.py"), "--mode", "unauthorized",
                                     "--record", record, "--lifetime", "60"],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            try:
                first = proc.stdout.readline().split()
                self.assertEqual(first[0], "port")
                self.assertEqual(fetch(int(first[1]), "GET", "/v1/models")[0], 401)
                proc.stdin.close()  # the test that started it has ended
                self.assertEqual(proc.wait(timeout=10), 0)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
            with open(record, encoding="utf-8") as f:
                self.assertEqual([json.loads(line)["path"] for line in f], ["/v1/models"])

    def test_lifetime_ends_it(self):
        gw = Gateway(lifetime_s=0.5)
        gw.wait_stopped()
        with self.assertRaises(OSError):
            fetch(gw.port, "GET", "/v1/models")


if __name__ == "__main__":
    unittest.main()
