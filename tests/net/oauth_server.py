#!/usr/bin/env python3
"""An OAuth 2.0 authorization server for tests, on Python's http.server.

It serves, on 127.0.0.1 only:
  GET  /authorize   the authorization page (RFC 6749 4.1.1 with PKCE, RFC
                    7636): a loopback redirect_uri and an S256 challenge are
                    required; answers as the mode "authorize" says
  POST /approve     the page's form: redirects with code and state
  POST /token       authorization_code (checks client, redirect_uri and the
                    PKCE verifier) and refresh_token grants
  *    /introspect  token introspection (RFC 7662) as Dovecot's passdb
                    oauth2 asks: POST token=..., GET ?token=..., GET with the
                    token appended to the path, or GET with "Authorization:
                    Bearer"; 200 {"active": true, ...} or 401 {"active": false}
  GET  /control     sets modes from its query and answers the state as JSON:
                    authorize=redirect|page|deny|wrong_state
                    token=normal|garbage|slow|no_refresh|html_error
                    expires_in=SECONDS  rotate=0|1  slow_seconds=SECONDS
                    expire=all (access tokens expire now)
                    revoke=all (every token and refresh token is revoked)
                    reset=1 (the counts start again)

Usage: oauth_server.py PORT CLIENT_ID [USER]
  CLIENT_ID  the one client it knows; USER the user its tokens stand for
             (default "alice"), given to the introspection as username,
             email and sub
"""

import base64
import hashlib
import html
import json
import secrets
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()
STATE = {
    "modes": {"authorize": "redirect", "token": "normal", "expires_in": 3600, "rotate": 0, "slow_seconds": 30},
    "counts": {"authorizations": 0, "code_grants": 0, "refresh_grants": 0, "refused": 0, "introspections": 0},
    # What was issued, for tests that check nothing of it reaches a log.
    "issued": {"codes": [], "access_tokens": [], "refresh_tokens": [], "verifiers": []},
    "last_refused": "",
}
PENDING = {}   # approval id -> authorization request
CODES = {}     # code -> {"challenge", "redirect_uri", "client_id", "used"}
ACCESS = {}    # access token -> expiry (time.time())
REFRESH = {}   # refresh token -> True while valid
CLIENT_ID = ""
USER = "alice"


def s256(verifier):
    digest = hashlib.sha256(verifier.encode("ascii")).digest()
    return base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


def new_secret(kind):
    # Tokens with the characters a form body must encode ('+', '/', '='),
    # as real providers' tokens have, so that a client that sends them
    # unencoded is caught.
    return kind + "+" + secrets.token_urlsafe(18) + "/" + secrets.token_hex(4) + "="


def is_loopback_redirect(uri):
    parsed = urllib.parse.urlsplit(uri)
    return parsed.scheme == "http" and parsed.hostname in ("127.0.0.1", "::1") and parsed.port


def with_query(uri, values):
    separator = "&" if urllib.parse.urlsplit(uri).query else "?"
    return uri + separator + urllib.parse.urlencode(values)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        # The request lines carry codes and tokens: only the path is told.
        sys.stderr.write("%s %s\n" % (self.command, urllib.parse.urlsplit(self.path).path))

    def answer(self, status, body, content_type="application/json", headers=()):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def answer_json(self, status, value, headers=()):
        self.answer(status, json.dumps(value), "application/json", headers)

    def redirect(self, location):
        self.answer(302, "", "text/plain", [("Location", location)])

    def form(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace")
        return dict(urllib.parse.parse_qsl(body, keep_blank_values=True))

    def query(self):
        return dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(self.path).query, keep_blank_values=True))

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        if path == "/authorize":
            self.authorize(self.query())
        elif path == "/control":
            self.control(self.query())
        elif path.startswith("/introspect"):
            self.introspect(self.introspected_token(path))
        else:
            self.answer(404, "not here", "text/plain")

    def do_POST(self):
        path = urllib.parse.urlsplit(self.path).path
        if path == "/approve":
            self.approve(self.form())
        elif path == "/token":
            self.token(self.form())
        elif path.startswith("/introspect"):
            self.introspect(self.form().get("token", ""))
        else:
            self.answer(404, "not here", "text/plain")

    def authorize(self, query):
        redirect_uri = query.get("redirect_uri", "")
        if not is_loopback_redirect(redirect_uri):
            self.answer(400, "redirect_uri must be a loopback http address", "text/plain")
            return
        state = query.get("state", "")
        problem = None
        if query.get("response_type") != "code":
            problem = "unsupported_response_type"
        elif query.get("client_id") != CLIENT_ID:
            problem = "unauthorized_client"
        elif query.get("code_challenge_method") != "S256" or len(query.get("code_challenge", "")) != 43:
            problem = "invalid_request"
        if problem:
            self.redirect(with_query(redirect_uri, {"error": problem, "state": state}))
            return
        with LOCK:
            STATE["counts"]["authorizations"] += 1
            mode = STATE["modes"]["authorize"]
        if mode == "deny":
            self.redirect(with_query(redirect_uri, {"error": "access_denied",
                                                    "error_description": "The user said no", "state": state}))
            return
        approval = secrets.token_hex(8)
        with LOCK:
            PENDING[approval] = dict(query)
        if mode == "page":
            # A page a browser must load and follow: its script sends the
            # form, as a provider's consent page does after a click.
            self.answer(200, (
                "<!DOCTYPE html><html><head><title>Test provider</title></head><body>"
                "<h1>Sign in to the test provider</h1>"
                "<form method=\"post\" action=\"/approve\">"
                "<input type=\"hidden\" name=\"approval\" value=\"%s\">"
                "<button type=\"submit\">Allow</button></form>"
                "<script>document.forms[0].submit();</script>"
                "</body></html>") % html.escape(approval), "text/html; charset=utf-8")
            return
        self.approve({"approval": approval})

    def approve(self, values):
        with LOCK:
            request = PENDING.pop(values.get("approval", ""), None)
            mode = STATE["modes"]["authorize"]
        if request is None:
            self.answer(400, "unknown approval", "text/plain")
            return
        # A code with characters that must be percent-encoded on the way
        # back to the token endpoint.
        code = "c/" + secrets.token_urlsafe(16) + "+="
        state = request.get("state", "")
        if mode == "wrong_state":
            state = "not-" + state
        with LOCK:
            CODES[code] = {"challenge": request["code_challenge"], "redirect_uri": request["redirect_uri"],
                           "client_id": request["client_id"], "used": False}
            STATE["issued"]["codes"].append(code)
        self.redirect(with_query(request["redirect_uri"], {"code": code, "state": state}))

    def refuse(self, error, description):
        with LOCK:
            STATE["counts"]["refused"] += 1
            STATE["last_refused"] = error + ": " + description
        self.answer_json(400, {"error": error, "error_description": description})

    def token(self, form):
        with LOCK:
            mode = STATE["modes"]["token"]
            slow = STATE["modes"]["slow_seconds"]
        if mode == "slow":
            time.sleep(slow)
        if mode == "garbage":
            self.answer(200, "<html><body>Service unavailable</body></html>", "text/html")
            return
        if mode == "html_error":
            self.answer(500, "<html><body>Internal error</body></html>", "text/html")
            return
        if form.get("client_id") != CLIENT_ID:
            self.refuse("invalid_client", "unknown client")
            return
        grant = form.get("grant_type")
        if grant == "authorization_code":
            self.code_grant(form)
        elif grant == "refresh_token":
            self.refresh_grant(form)
        else:
            self.refuse("unsupported_grant_type", str(grant))

    def code_grant(self, form):
        with LOCK:
            issued = CODES.get(form.get("code", ""))
            if issued is not None:
                used, issued["used"] = issued["used"], True
        if issued is None or used:
            self.refuse("invalid_grant", "unknown or used code")
            return
        if form.get("redirect_uri") != issued["redirect_uri"]:
            self.refuse("invalid_grant", "redirect_uri differs from the authorization's")
            return
        verifier = form.get("code_verifier", "")
        with LOCK:
            STATE["issued"]["verifiers"].append(verifier)
        if not 43 <= len(verifier) <= 128 or s256(verifier) != issued["challenge"]:
            self.refuse("invalid_grant", "PKCE verification failed")
            return
        with LOCK:
            STATE["counts"]["code_grants"] += 1
        self.issue(new_refresh=True)

    def refresh_grant(self, form):
        token = form.get("refresh_token", "")
        with LOCK:
            valid = REFRESH.get(token, False)
            rotate = STATE["modes"]["rotate"]
            if valid and rotate:
                REFRESH[token] = False
        if not valid:
            self.refuse("invalid_grant", "refresh token revoked or unknown")
            return
        with LOCK:
            STATE["counts"]["refresh_grants"] += 1
        self.issue(new_refresh=bool(rotate))

    def issue(self, new_refresh):
        with LOCK:
            lifetime = int(STATE["modes"]["expires_in"])
            no_refresh = STATE["modes"]["token"] == "no_refresh"
            access = new_secret("at")
            ACCESS[access] = time.time() + lifetime
            STATE["issued"]["access_tokens"].append(access)
            answer = {"access_token": access, "token_type": "Bearer", "expires_in": lifetime}
            if new_refresh and not no_refresh:
                refresh = new_secret("rt")
                REFRESH[refresh] = True
                STATE["issued"]["refresh_tokens"].append(refresh)
                answer["refresh_token"] = refresh
        self.answer_json(200, answer)

    def introspected_token(self, path):
        authorization = self.headers.get("Authorization", "")
        if authorization.lower().startswith("bearer "):
            return authorization[7:].strip()
        query = self.query()
        if "token" in query:
            return query["token"]
        # Dovecot's "get" mode appends the token to the URL it was given.
        rest = urllib.parse.unquote(path[len("/introspect"):].lstrip("/"))
        return rest

    def introspect(self, token):
        with LOCK:
            STATE["counts"]["introspections"] += 1
            expiry = ACCESS.get(token)
        if expiry is None or expiry <= time.time():
            self.answer_json(401, {"active": False})
            return
        self.answer_json(200, {"active": True, "username": USER, "email": USER, "sub": USER,
                               "scope": "mail", "exp": int(expiry), "token_type": "Bearer"})

    def control(self, query):
        with LOCK:
            modes = STATE["modes"]
            for key in ("authorize", "token"):
                if key in query:
                    modes[key] = query[key]
            for key in ("expires_in", "rotate", "slow_seconds"):
                if key in query:
                    modes[key] = int(query[key])
            if query.get("expire") == "all":
                for token in ACCESS:
                    ACCESS[token] = 0
            if query.get("revoke") == "all":
                for token in ACCESS:
                    ACCESS[token] = 0
                for token in REFRESH:
                    REFRESH[token] = False
            if query.get("reset"):
                for key in STATE["counts"]:
                    STATE["counts"][key] = 0
            snapshot = json.dumps(STATE)
        self.answer(200, snapshot)


def main():
    global CLIENT_ID, USER
    if len(sys.argv) not in (3, 4):
        sys.stderr.write(__doc__)
        sys.exit(2)
    port, CLIENT_ID = int(sys.argv[1]), sys.argv[2]
    if len(sys.argv) == 4:
        USER = sys.argv[3]
    server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    server.serve_forever()


if __name__ == "__main__":
    main()
