#!/usr/bin/env python3
"""Reads a delivered message with Python's email package under its strict
policy and prints the header fields a conversation threads by.

Usage: thread_headers.py MESSAGE
Any defect in the message or in one of its header fields is an error (exit
status 1). Prints "H<TAB>name<TAB>value" for Message-ID, In-Reply-To,
References and Date (folds and runs of blanks as one blank; "-" when the
field is missing), and "F<TAB>display name<TAB>address" for each From
address.
"""
import email
import email.policy
import sys


def main():
    with open(sys.argv[1], "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.strict)
    for name, value in message.items():
        if value.defects:
            sys.exit("%s: %s" % (name, value.defects))
    for name in ("Message-ID", "In-Reply-To", "References", "Date"):
        values = message.get_all(name) or []
        if len(values) > 1:
            sys.exit("%s appears %d times" % (name, len(values)))
        print("H\t%s\t%s" % (name, " ".join(str(values[0]).split()) if values else "-"))
    for address in message["From"].addresses:
        print("F\t%s\t%s" % (address.display_name, address.addr_spec))


if __name__ == "__main__":
    main()
