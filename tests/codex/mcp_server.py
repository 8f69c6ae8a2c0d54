#!/usr/bin/env python3
"""The least MCP server (stdio, one JSON-RPC message a line): it introduces
itself and offers no tools. A user's [mcp_servers.*] table in the Codex tests
points at it, so Codex starts a real server as it would for the user. With
KEYWRIGHT_MCP_LOG set, it appends each method it is asked for to that file."""

import json
import os
import sys

LOG = os.environ.get("KEYWRIGHT_MCP_LOG")


def reply(message_id, result):
    sys.stdout.write(json.dumps({"jsonrpc": "2.0", "id": message_id, "result": result}) + "\n")
    sys.stdout.flush()


for line in sys.stdin:
    try:
        message = json.loads(line)
    except ValueError:
        continue
    if "id" not in message:
        continue  # a notification: nothing to answer
    method = message.get("method")
    if LOG:
        with open(LOG, "a", encoding="utf-8") as f:
            f.write("%s\n" % method)
    if method == "initialize":
        version = (message.get("params") or {}).get("protocolVersion", "2025-06-18")
        reply(message["id"], {"protocolVersion": version, "capabilities": {"tools": {}},
                              "serverInfo": {"name": "keywright-test-docs", "version": "1.0.0"}})
    elif method == "tools/list":
        reply(message["id"], {"tools": []})
    elif method in ("resources/list", "resources/templates/list", "prompts/list"):
        key = {"resources/list": "resources", "resources/templates/list": "resourceTemplates",
               "prompts/list": "prompts"}[method]
        reply(message["id"], {key: []})
    elif method == "ping":
        reply(message["id"], {})
    else:
        sys.stdout.write(json.dumps({"jsonrpc": "2.0", "id": message["id"],
                                     "error": {"code": -32601, "message": "method not found"}}) + "\n")
        sys.stdout.flush()
