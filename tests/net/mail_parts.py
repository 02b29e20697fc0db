#!/usr/bin/env python3
"""Takes a delivered message apart with Python's email package.

Usage: mail_parts.py MESSAGE OUTDIR
Prints "H<TAB>name<TAB>value" for each header of the message,
"D<TAB>name<TAB>value" for it with its encoded words decoded (RFC 2047), and
"P<TAB>n<TAB>content-type<TAB>charset<TAB>filename<TAB>transfer-encoding" for
each leaf part, whose decoded bytes go to OUTDIR/part<n>.
"""
import email
import email.errors
import email.header
import email.policy
import sys


def emit(line):
    # Raw 8-bit header bytes come back as they arrived.
    sys.stdout.buffer.write((line + "\n").encode("utf-8", "surrogateescape"))


def main():
    with open(sys.argv[1], "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.compat32)
    for name, value in message.items():
        # compat32 gives a header with raw 8-bit bytes as a Header object
        value = str(value)
        emit("H\t%s\t%s" % (name, " ".join(value.split())))
        try:
            decoded = str(email.header.make_header(email.header.decode_header(value)))
        except (UnicodeError, LookupError, email.errors.HeaderParseError):
            decoded = "(undecodable)"
        emit("D\t%s\t%s" % (name, " ".join(decoded.split())))
    n = 0
    for part in message.walk():
        if part.is_multipart():
            continue
        n += 1
        # uuencoded parts are left to uudecode, the tool the test checks with
        raw = part.get("Content-Transfer-Encoding", "").lower() == "x-uuencode"
        payload = part.get_payload(decode=not raw) or b""
        if isinstance(payload, str):
            payload = payload.encode("latin-1")
        with open("%s/part%d" % (sys.argv[2], n), "wb") as out:
            out.write(payload)
        emit("P\t%d\t%s\t%s\t%s\t%s" % (n, part.get_content_type(), part.get_content_charset() or "",
                                         part.get_filename() or "", part.get("Content-Transfer-Encoding", "")))


if __name__ == "__main__":
    main()
