#!/usr/bin/env python3
"""STARTTLS in front of a scripted IMAP server, for tests.

Relays one connection between the client and the server on TARGET, in
clear until the server has answered the client's STARTTLS with OK (what
the server sends with that answer goes on in clear too, as a meddler on the
way could send it); then it takes the client's TLS handshake (Python's ssl
module, with CERT and KEY) and relays the plain bytes on. So the scripted
server sees, line by line, the whole conversation, before TLS and after.

Usage: starttls_front.py CERT KEY TARGET
Prints the port it listens on (127.0.0.1), then serves one connection.
"""

import re
import select
import socket
import ssl
import sys
import threading


def relay(source, target):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    finally:
        for end in (source, target):
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def main():
    cert, key, target = sys.argv[1], sys.argv[2], int(sys.argv[3])
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    client, _ = listener.accept()
    upstream = socket.create_connection(("127.0.0.1", target))

    tag = None          # the tag of the client's STARTTLS, once sent
    from_server = b""   # what came from the server since its last line end
    reading_client = True
    while True:
        readers = [upstream] + ([client] if reading_client else [])
        ready, _, _ = select.select(readers, [], [], 30)
        if not ready:
            return
        if client in ready:
            data = client.recv(65536)
            if not data:
                return
            upstream.sendall(data)
            found = re.search(rb"(?m)^(\S+) STARTTLS\r?$", data)
            if found:
                tag = found.group(1)
                reading_client = False  # the next bytes of the client are its handshake
        if upstream in ready:
            data = upstream.recv(65536)
            if not data:
                return
            client.sendall(data)
            from_server += data
            if tag is not None and re.search(rb"(?m)^" + re.escape(tag) + rb" OK", from_server):
                break
            from_server = from_server[from_server.rfind(b"\n") + 1:]

    secured = context.wrap_socket(client, server_side=True)
    back = threading.Thread(target=relay, args=(upstream, secured), daemon=True)
    back.start()
    relay(secured, upstream)
    back.join(5)


if __name__ == "__main__":
    main()
