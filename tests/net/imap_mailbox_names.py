#!/usr/bin/env python3
"""Mailbox names in modified UTF-7 (RFC 3501 5.1.3), by Python's own UTF-7
codec with the substitutions that make it the modified form: "&" shifts
instead of "+", "," stands for "/", and every printable ASCII character but
"&" stands for itself.

Reads lines "HEX-OF-UTF8-NAME HEX-OF-ENCODED-NAME" on standard input and
writes, for each, "HEX-OF-PYTHON-ENCODING HEX-OF-PYTHON-DECODING-OF-THE-GIVEN"
("-" when the given encoding does not decode)."""
import re
import sys


def encode(name):
    out = []
    run = []

    def flush():
        if run:
            seven = "".join(run).encode("utf-7").decode("ascii")
            # A run alone encodes as "+...-": its base64 is all between.
            assert seven.startswith("+") and seven.endswith("-"), seven
            out.append("&" + seven[1:-1].replace("/", ",") + "-")
            run.clear()

    for ch in name:
        if 0x20 <= ord(ch) <= 0x7E:
            flush()
            out.append("&-" if ch == "&" else ch)
        else:
            run.append(ch)
    flush()
    return "".join(out)


def decode(encoded):
    def shift(match):
        body = match.group(1)
        if body == "":
            return "&"
        return ("+" + body.replace(",", "/") + "-").encode("ascii").decode("utf-7")

    return re.sub(r"&([^-]*)-", shift, encoded)


for line in sys.stdin:
    name_hex, ours_hex = line.split()
    name = bytes.fromhex(name_hex).decode("utf-8")
    try:
        back = decode(bytes.fromhex(ours_hex).decode("ascii")).encode("utf-8").hex()
    except (UnicodeError, ValueError):
        back = "-"
    print(encode(name).encode("ascii").hex(), back)
