#!/usr/bin/env python3
"""What a reader should see of each message in a folder, as Python's email package reads it.

Usage: mail_shapes.py DIR OUT.json
Reads every DIR/*.eml (sorted by name) with email.policy.default and writes
to OUT.json a list with one object per message:
  "name": the file's name without ".eml",
  "subject": the message's Subject, decoded,
  "items": what the stored body must hold, in order:
     {"text": line}  a line of decoded text (blank lines left out); "loose"
                     is true for text read out of HTML, whose blanks are
                     the converter's to lay out,
     {"file": name, "sha256": hex, "size": n, "anyLineEnds": bool}
                     a saved file: the name the message gives it and its
                     decoded bytes (for an HTML original, compared with its
                     line ends made alike, since markup is text),
  "absent": texts the stored body must not hold (the raw header lines of
            an enclosed message that a reader is not to see).
Text parts are the text/plain and text/html leaves that are not
attachments; of a multipart/alternative only the plain version is read
when there is one. An enclosed message (message/rfc822) gives its decoded
Subject line and then its own parts. Every other leaf is a file, named by
Python's get_filename, or by the message's Subject when it names none.
"""
import email
import email.policy
import hashlib
import html.parser
import json
import os
import sys

# Elements after which an HTML converter starts a new line.
BLOCKS = {"p", "div", "br", "li", "tr", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "table", "ul", "ol",
          "blockquote", "title", "body", "html", "head"}
HIDDEN = {"script", "style", "head", "title"}
MIME_ONLY = ("content-type", "content-transfer-encoding", "mime-version")


class VisibleText(html.parser.HTMLParser):
    """The lines of text an HTML document shows, blanks collapsed."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.chunks = []
        self.hidden = 0

    def handle_starttag(self, tag, attrs):
        if tag in HIDDEN:
            self.hidden += 1
        if tag in BLOCKS:
            self.chunks.append("\n")

    def handle_endtag(self, tag):
        if tag in HIDDEN and self.hidden:
            self.hidden -= 1
        if tag in BLOCKS:
            self.chunks.append("\n")

    def handle_data(self, data):
        if not self.hidden:
            self.chunks.append(data)

    def lines(self):
        text = "".join(self.chunks)
        return [" ".join(line.split()) for line in text.split("\n") if line.strip()]


def file_item(name, data, any_line_ends=False):
    if any_line_ends:
        data = data.replace(b"\r\n", b"\n")
    return {"file": name, "sha256": hashlib.sha256(data).hexdigest(), "size": len(data),
            "anyLineEnds": any_line_ends}


def read_part(part, subject, items, absent):
    kind = part.get_content_type()
    if kind == "multipart/alternative":
        versions = part.get_payload()
        plain = [p for p in versions if p.get_content_type() == "text/plain" and not p.is_attachment()]
        read_part(plain[-1] if plain else versions[-1], subject, items, absent)
        return
    # Python counts an enclosed message as a multipart: it is read first.
    if kind == "message/rfc822":
        enclosed = part.get_payload()[0]
        for name, value in enclosed.raw_items():
            raw = name + ": " + value.splitlines()[0]
            if name.lower() in MIME_ONLY or "=?" in value:
                absent.append(raw)
        # A header is one line to a reader, whatever line breaks its
        # encoded words decode to.
        items.append({"text": "Subject: " + " ".join(str(enclosed["Subject"]).split()), "loose": True})
        read_part(enclosed, subject, items, absent)
        return
    if part.is_multipart():
        for child in part.get_payload():
            read_part(child, subject, items, absent)
        return
    if kind in ("text/plain", "text/html") and not part.is_attachment() and not part.get_filename():
        text = part.get_content()
        if kind == "text/plain":
            items.extend({"text": line} for line in text.splitlines() if line.strip())
            return
        reader = VisibleText()
        reader.feed(text)
        reader.close()
        items.extend({"text": line, "loose": True} for line in reader.lines())
        # The original markup is kept as a file named after the message.
        items.append(file_item(subject + ".html", part.get_payload(decode=True), any_line_ends=True))
        return
    items.append(file_item(part.get_filename() or subject, part.get_payload(decode=True)))


def main():
    folder, out = sys.argv[1], sys.argv[2]
    shapes = []
    for entry in sorted(os.listdir(folder)):
        if not entry.endswith(".eml"):
            continue
        with open(os.path.join(folder, entry), "rb") as f:
            message = email.message_from_binary_file(f, policy=email.policy.default)
        subject = str(message["Subject"])
        items, absent = [], []
        read_part(message, subject, items, absent)
        shapes.append({"name": entry[:-4], "subject": subject, "items": items, "absent": absent})
    with open(out, "w", encoding="utf-8") as f:
        json.dump(shapes, f, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main()
