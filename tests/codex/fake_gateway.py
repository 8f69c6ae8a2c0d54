#!/usr/bin/env python3
"""A stand-in for a NewAPI gateway, for tests: only the loopback address, only stdlib.

It records every request (method, path, query, headers, the JSON body and its `model`) and
answers in the way chosen by `mode`:

  ok             POST /v1/responses: a server-sent-events stream holding one
                 assistant message with REPLY_TEXT, or, for a request without an
                 input, 400 "input is required" as NewAPI answers before it picks a
                 channel; GET /v1/models: the model list
  no-responses   GET /v1/models as in ok, but no POST /v1/responses route (404), as
                 on a gateway whose channel offers chat completions only
  models-without GET /v1/models lists models, but not the ones asked for by the test
  unauthorized   401 with an error document, for every request
  not-found      404 for every request (a base address without /v1, say)
  html           200 with an HTML page, for every request (a console address)
  endless        GET /v1/models: 200 and the beginning of a model list that never
                 ends, streamed until the client goes away or the gateway stops

Used in-process (`with Gateway(mode="ok") as gw: ... gw.url ... gw.requests()`) or
as a program for tests written in other languages:

  fake_gateway.py [--mode MODE] [--port N] [--models a,b] [--lifetime SECONDS]
                  [--record FILE]

prints "port N" on its first line once it listens, appends one JSON line per
request to FILE, and ends on SIGTERM, when its standard input closes, or after
its lifetime (default 120 s) - whichever comes first. It never outlives a test.
"""

import argparse
import json
import os
import signal
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

REPLY_TEXT = "KEYWRIGHT-GATEWAY-REPLY-7f3a"
MODES = ("ok", "no-responses", "models-without", "unauthorized", "not-found", "html", "endless")
# One piece of the endless answer: model entries, 64 KiB of them.
ENDLESS_PIECE = (b'{"id":"model-without-end","object":"model"},' * 1500)
DEFAULT_MODELS = ("gpt-5", "gpt-5-codex", "gpt-4.1")
LOOPBACK = "127.0.0.1"
DEFAULT_LIFETIME_S = 120


def sse_events(model):
    """The least stream Codex takes as one complete turn with an answer."""
    response_id = "resp_keywright_test"
    message = {
        "type": "message",
        "id": "msg_keywright_test",
        "role": "assistant",
        "status": "completed",
        "content": [{"type": "output_text", "text": REPLY_TEXT, "annotations": []}],
    }
    usage = {
        "input_tokens": 12,
        "input_tokens_details": {"cached_tokens": 0},
        "output_tokens": 5,
        "output_tokens_details": {"reasoning_tokens": 0},
        "total_tokens": 17,
    }
    return [
        ("response.created", {"type": "response.created",
                              "response": {"id": response_id, "object": "response", "status": "in_progress",
                                           "model": model, "output": []}}),
        ("response.output_item.done", {"type": "response.output_item.done", "output_index": 0, "item": message}),
        ("response.completed", {"type": "response.completed",
                                "response": {"id": response_id, "object": "response", "status": "completed",
                                             "model": model, "output": [message], "usage": usage}}),
    ]


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # the record is the log; keep stderr quiet
        pass

    def _record(self, body):
        model = None
        parsed = None
        if body:
            try:
                parsed = json.loads(body)
                if isinstance(parsed, dict):
                    model = parsed.get("model")
            except ValueError:
                pass
        path, _, query = self.path.partition("?")
        entry = {
            "method": self.command,
            "path": path,
            "query": query,
            "authorization": self.headers.get("Authorization"),
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "model": model,
            "body": parsed,
            "time": time.time(),
        }
        self.server.gateway._add(entry)

    def _read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            return self.rfile.read(length)
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            chunks = []
            while True:
                size = int(self.rfile.readline().strip() or b"0", 16)
                if size == 0:
                    self.rfile.readline()
                    break
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
            return b"".join(chunks)
        return b""

    def _send(self, status, content_type, payload):
        data = payload if isinstance(payload, bytes) else payload.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def _stream_without_end(self, gw):
        # No length: the answer ends only when the connection does.
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.end_headers()
        try:
            self.wfile.write(b'{"object":"list","data":[')
            while not gw.stopping.is_set():
                self.wfile.write(ENDLESS_PIECE)
        except OSError:
            pass  # the client stopped reading: what it should do
        self.close_connection = True

    def _json(self, status, document):
        self._send(status, "application/json", json.dumps(document))

    def _handle(self):
        body = self._read_body()
        self._record(body)
        gw = self.server.gateway
        path = self.path.split("?", 1)[0]
        if gw.mode == "unauthorized":
            return self._json(401, {"error": {"message": "invalid token", "type": "invalid_request_error",
                                              "code": "invalid_api_key"}})
        if gw.mode == "not-found":
            return self._send(404, "text/plain", "404 page not found")
        if gw.mode == "html":
            return self._send(200, "text/html; charset=utf-8",
                              "<!doctype html><html><head><title>New API</title></head><body></body></html>")
        if self.command == "GET" and path == "/v1/models" and gw.mode == "endless":
            return self._stream_without_end(gw)
        if self.command == "GET" and path == "/v1/models":
            listed = gw.models if gw.mode in ("ok", "no-responses") else ("some-other-model",)
            return self._json(200, {"object": "list", "data": [
                {"id": m, "object": "model", "created": 0, "owned_by": "keywright-test"} for m in listed]})
        if self.command == "POST" and path == "/v1/responses" and gw.mode != "no-responses":
            request = None
            try:
                request = json.loads(body)
            except ValueError:
                pass
            if not isinstance(request, dict) or "input" not in request:
                return self._json(400, {"error": {"message": "input is required", "type": "new_api_error",
                                                  "code": "invalid_request"}})
            model = request.get("model")
            stream = "".join("event: %s\ndata: %s\n\n" % (name, json.dumps(data))
                             for name, data in sse_events(model or "unknown"))
            return self._send(200, "text/event-stream", stream)
        if gw.mode == "no-responses":
            return self._send(404, "text/plain; charset=utf-8", "404 page not found")
        return self._json(404, {"error": {"message": "no route for %s %s" % (self.command, path)}})

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = _handle


class _IPv6Server(ThreadingHTTPServer):
    address_family = socket.AF_INET6


class Gateway:
    """The fake gateway on 127.0.0.1 (or `host`, such as "::1"), on a free port unless one is given."""

    def __init__(self, mode="ok", port=0, models=DEFAULT_MODELS, lifetime_s=DEFAULT_LIFETIME_S, record=None,
                 host=LOOPBACK):
        if mode not in MODES:
            raise ValueError("unknown mode %r (one of %s)" % (mode, ", ".join(MODES)))
        self.mode = mode
        self.models = tuple(models)
        self.record_path = record
        # Set first when stopping, so that an endless answer ends too.
        self.stopping = threading.Event()
        self._requests = []
        self._lock = threading.Lock()
        # host "::1": the IPv6 loopback address, for addresses written as "[::1]".
        server_class = _IPv6Server if ":" in host else ThreadingHTTPServer
        self._server = server_class((host, port), _Handler)
        self._server.daemon_threads = True
        self._server.gateway = self
        self.port = self._server.server_address[1]
        self.url = "http://%s:%d" % ("[%s]" % host if ":" in host else host, self.port)
        self._thread = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.1},
                                        daemon=True)
        self._thread.start()
        # A bounded lifetime: a test that forgets to stop the gateway cannot leave it running.
        self._timer = threading.Timer(lifetime_s, self.stop)
        self._timer.daemon = True
        self._timer.start()
        self._stopped = False

    def _add(self, entry):
        with self._lock:
            self._requests.append(entry)
            if self.record_path:
                with open(self.record_path, "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry) + "\n")

    def requests(self):
        with self._lock:
            return list(self._requests)

    def clear(self):
        with self._lock:
            self._requests.clear()

    def stop(self):
        if self._stopped:
            return
        self._stopped = True
        self.stopping.set()
        self._timer.cancel()
        self._server.shutdown()
        self._server.server_close()

    def wait_stopped(self):
        self._thread.join()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--mode", default="ok", choices=MODES)
    parser.add_argument("--port", type=int, default=0, help="0 (default): a free port")
    parser.add_argument("--models", default=",".join(DEFAULT_MODELS), help="models listed by GET /v1/models")
    parser.add_argument("--lifetime", type=float, default=DEFAULT_LIFETIME_S, help="seconds before it ends itself")
    parser.add_argument("--record", help="append one JSON line per request to this file")
    args = parser.parse_args()
    gw = Gateway(args.mode, args.port, [m for m in args.models.split(",") if m], args.lifetime, args.record)
    signal.signal(signal.SIGTERM, lambda *_: gw.stop())
    print("port %d" % gw.port, flush=True)

    def watch_stdin():
        # The test that started us holds our standard input: when it ends, so do we.
        try:
            while sys.stdin.buffer.read(4096):
                pass
        except (OSError, ValueError):
            pass
        gw.stop()

    if not os.isatty(0):
        threading.Thread(target=watch_stdin, daemon=True).start()
    gw.wait_stopped()
    return 0


if __name__ == "__main__":
    sys.exit(main())
