#!/usr/bin/env python3
"""Reads a delivered message with Python's email package under its strict
policy: any defect it finds is an error (exit status 1).

Usage: sent_text_parts.py MESSAGE OUTDIR
Prints "T<TAB>n<TAB>content-type<TAB>charset<TAB>transfer-encoding" for each
leaf part; the text of a text part, decoded through its charset, goes to
OUTDIR/text<n> in UTF-8 with LF line ends. A part that is not text also gets
"F<TAB>n<TAB>file name", its decoded bytes going to OUTDIR/file<n>.
"""
import email
import email.policy
import sys


def main():
    with open(sys.argv[1], "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.strict)
    n = 0
    for part in message.walk():
        if part.is_multipart():
            continue
        n += 1
        if part.get_content_maintype() == "text":
            text = part.get_content().replace("\r\n", "\n")
            with open("%s/text%d" % (sys.argv[2], n), "wb") as out:
                out.write(text.encode("utf-8"))
        else:
            with open("%s/file%d" % (sys.argv[2], n), "wb") as out:
                out.write(part.get_content())
            print("F\t%d\t%s" % (n, part.get_filename() or ""))
        print("T\t%d\t%s\t%s\t%s" % (n, part.get_content_type(), part.get_content_charset() or "",
                                     part.get("Content-Transfer-Encoding", "")))


if __name__ == "__main__":
    main()
