#!/usr/bin/env python3
"""An SMTP server for tests, with TLS (STARTTLS or implicit) and AUTH.

Written on Python's own ssl module, so the client meets a TLS server that
is not its own code.  It serves one connection after the other until it is
killed, takes mail only from a sender that logged in over TLS, and writes
each message it takes to DIR/NNN.eml.

Usage: tls_smtp_server.py PORT CERT KEY DIR USER PASSWORD MECHANISMS MODE
  MECHANISMS  the AUTH mechanisms offered, e.g. "PLAIN LOGIN"
  MODE        "starttls" or "implicit"
"""

import base64
import os
import socket
import ssl
import sys


def serve(connection, context, directory, user, password, mechanisms, implicit, counter):
    if implicit:
        connection = context.wrap_socket(connection, server_side=True)
    secured = implicit
    stream = connection.makefile("rb")

    def say(text):
        connection.sendall(text.encode("ascii"))

    def line():
        data = stream.readline()
        if not data:
            raise EOFError
        return data.decode("latin-1").rstrip("\r\n")

    def credentials_ok(name, secret):
        return name == user and secret == password

    say("220 test.example ESMTP\r\n")
    authenticated = False
    while True:
        command = line()
        verb = command.split(" ", 1)[0].upper()
        if verb == "EHLO":
            lines = ["test.example"]
            if not secured:
                lines.append("STARTTLS")
            else:
                lines.append("AUTH " + mechanisms)
            lines += ["SIZE 1000000", "8BITMIME"]
            say("".join("250-%s\r\n" % l for l in lines[:-1]) + "250 %s\r\n" % lines[-1])
        elif verb == "STARTTLS" and not secured:
            say("220 go ahead\r\n")
            connection = context.wrap_socket(connection, server_side=True)
            stream = connection.makefile("rb")
            secured = True
        elif verb == "AUTH" and secured:
            words = command.split(" ")
            mechanism = words[1].upper() if len(words) > 1 else ""
            ok = False
            if mechanism == "PLAIN" and "PLAIN" in mechanisms.split():
                response = words[2] if len(words) > 2 else (say("334 \r\n") or line())
                parts = base64.b64decode(response).split(b"\0")
                ok = len(parts) == 3 and credentials_ok(parts[1].decode(), parts[2].decode())
            elif mechanism == "LOGIN" and "LOGIN" in mechanisms.split():
                say("334 VXNlcm5hbWU6\r\n")
                name = base64.b64decode(line()).decode()
                say("334 UGFzc3dvcmQ6\r\n")
                secret = base64.b64decode(line()).decode()
                ok = credentials_ok(name, secret)
            authenticated = ok
            say("235 2.7.0 Authentication successful\r\n" if ok else "535 5.7.8 Authentication credentials invalid\r\n")
        elif verb == "MAIL":
            say("250 ok\r\n" if authenticated else "530 5.7.0 Authentication required\r\n")
        elif verb in ("RCPT", "RSET", "NOOP", "HELO"):
            say("250 ok\r\n")
        elif verb == "DATA" and authenticated:
            say("354 go ahead\r\n")
            body = []
            while True:
                data = line()
                if data == ".":
                    break
                body.append(data[1:] if data.startswith(".") else data)
            counter[0] += 1
            with open(os.path.join(directory, "%03d.eml" % counter[0]), "w", encoding="latin-1") as out:
                out.write("\n".join(body) + "\n")
            say("250 2.0.0 queued\r\n")
        elif verb == "QUIT":
            say("221 bye\r\n")
            return
        else:
            say("500 5.5.1 what\r\n")


def main():
    port, cert, key, directory, user, password, mechanisms, mode = sys.argv[1:9]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", int(port)))
    listener.listen(4)
    counter = [0]
    while True:
        connection, _ = listener.accept()
        try:
            serve(connection, context, directory, user, password, mechanisms, mode == "implicit", counter)
        except (EOFError, OSError, ssl.SSLError, ValueError):
            pass
        finally:
            connection.close()


if __name__ == "__main__":
    main()
