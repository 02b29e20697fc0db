#!/usr/bin/env python3
"""The tests' own OAuth 2.0 authorization server, on loopback.

This first form answers token introspection (RFC 7662), which a mail
server (Dovecot's oauth2 password database) asks to learn whether an access
token is good and whose it is.

Usage: oauth_server.py PORT TOKENS
  TOKENS  a file of the tokens in force, one "TOKEN USER" a line, read at
          each request: a test revokes or expires a token by rewriting it.

POST /introspect with token=TOKEN (form-encoded), or GET /introspect with
"Authorization: Bearer TOKEN": {"active": true, "username": USER, ...}
for a token in force, {"active": false} for any other.
"""

import json
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def tokens_in_force(path):
    tokens = {}
    try:
        with open(path, encoding="utf-8") as lines:
            for line in lines:
                words = line.split()
                if len(words) == 2:
                    tokens[words[0]] = words[1]
    except OSError:
        pass
    return tokens


class Handler(BaseHTTPRequestHandler):
    tokens_path = ""

    def answer(self, token):
        user = tokens_in_force(self.tokens_path).get(token) if token else None
        if user:
            body = {"active": True, "username": user, "scope": "mail", "token_type": "Bearer"}
        else:
            body = {"active": False}
        data = json.dumps(body).encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        if urllib.parse.urlsplit(self.path).path != "/introspect":
            self.send_error(404)
            return
        length = int(self.headers.get("Content-Length") or 0)
        form = urllib.parse.parse_qs(self.rfile.read(length).decode("utf-8", "replace"))
        self.answer((form.get("token") or [""])[0])

    def do_GET(self):
        if urllib.parse.urlsplit(self.path).path != "/introspect":
            self.send_error(404)
            return
        authorization = self.headers.get("Authorization") or ""
        self.answer(authorization[7:] if authorization.startswith("Bearer ") else "")

    def log_message(self, format, *args):
        # Tokens are in the requests: nothing of them goes to a log.
        pass


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    Handler.tokens_path = sys.argv[2]
    server = ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
