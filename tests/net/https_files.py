#!/usr/bin/env python3
"""Serves the files of a directory over HTTPS on 127.0.0.1, on a free port
that it prints on its first line, for the tests of the settings lookup.

usage: https_files.py DIRECTORY CERT KEY
A request's query is ignored; a missing file is a 404. Every path asked for
is appended to DIRECTORY/../requests.log, one per line.
"""
import http.server
import os
import ssl
import sys

root, cert, key = sys.argv[1:4]
log_path = os.path.join(os.path.dirname(os.path.abspath(root)), "requests.log")


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)

    def do_GET(self):
        with open(log_path, "a") as log:
            log.write(self.path + "\n")
        self.path = self.path.split("?", 1)[0]
        super().do_GET()

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
