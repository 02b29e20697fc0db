#!/usr/bin/env python3
"""Reads a delivered message with Python's email package under its strict
policy: a defect in the message or in one of its header fields is an error
(exit status 1).

Usage: sent_header_fields.py MESSAGE OUTDIR
Prints "F<TAB>name<TAB>value" for each header field in order: of an address
field each address as "display name|address", joined by "; "; of a date
field the date in ISO 8601; of any other its value. Then
"A<TAB>n<TAB>content-type<TAB>disposition<TAB>filename" for each leaf part,
whose decoded bytes go to OUTDIR/part<n>.
"""
import email
import email.policy
import sys


def main():
    with open(sys.argv[1], "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.strict)
    if message.defects:
        sys.exit("message defects: %r" % message.defects)
    for name, value in message.items():
        if value.defects:
            sys.exit("%s: %r" % (name, value.defects))
        if hasattr(value, "addresses"):
            shown = "; ".join("%s|%s" % (a.display_name, a.addr_spec) for a in value.addresses)
        elif hasattr(value, "datetime"):
            shown = value.datetime.isoformat()
        else:
            shown = " ".join(str(value).split())
        print("F\t%s\t%s" % (name, shown))
    n = 0
    for part in message.walk():
        if part.is_multipart():
            continue
        n += 1
        with open("%s/part%d" % (sys.argv[2], n), "wb") as out:
            out.write(part.get_payload(decode=True) or b"")
        print("A\t%d\t%s\t%s\t%s" % (n, part.get_content_type(), part.get_content_disposition() or "",
                                     part.get_filename() or ""))


if __name__ == "__main__":
    main()
