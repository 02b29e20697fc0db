#!/usr/bin/env python3
"""Writes a corpus of today's message shapes and what a reader should get of each.

Usage: todays_mail.py OUTDIR
For each message n: OUTDIR/n.eml (CR LF line ends) and OUTDIR/n.json with
  "subject": the Subject,
  "plain": the plain version's decoded bytes (base64), or null when the
           message has none and is read through its HTML,
  "html": the decoded bytes of the HTML kept as a file (base64), or null,
  "phrases": words the text shown must hold,
  "flowed": "flowed" or "delsp" when the text shown is flowed plain text
            (RFC 3676; "delsp" with delsp=yes), "" otherwise,
  "files": [{"name": ..., "typeNames": ..., "data": base64}] every other
           leaf part, as Python's email package decodes it; typeNames tells
           whether its Content-Type line names it too (name=).
Messages come from the email package with its default policy, and in the
forms webmail and desktop clients write.
"""
import base64
import email
import email.policy
import json
import os
import sys
from email.message import EmailMessage

POLICY = email.policy.default.clone(linesep="\r\n")

HTML = ("<html><head><style>p {margin: 0}</style><script>track()</script></head><body>"
        "<!-- preheader --><p>Dear customer,</p><p>your order <b>1234</b> has shipped.</p>"
        "<ul><li>Green tea</li><li>Black tea</li></ul>"
        "<p>Track it <a href=\"https://example.com/track/1234\">here</a>.</p></body></html>\n")
PLAIN = "Dear customer,\n\nyour order 1234 has shipped.\n\n- Green tea\n- Black tea\n\nTrack it at https://example.com/track/1234.\n"
PHRASES_HTML = ["Dear customer,", "Green tea", "here <https://example.com/track/1234>"]
PNG = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")
PDF = b"%PDF-1.4\n" + bytes(range(256)) * 8 + b"\n%%EOF\n"
ICS = ("BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nSUMMARY:Planning\r\n"
       "DTSTART:20260301T100000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")


def headers(message, subject):
    message["From"] = "Shop <shop@example.com>"
    message["To"] = "alice@example.com"
    message["Subject"] = subject
    return message


def python_alternative():
    m = headers(EmailMessage(POLICY), "alternative")
    m.set_content(PLAIN)
    m.add_alternative(HTML, subtype="html")
    return m.as_bytes()


def python_html_only():
    m = headers(EmailMessage(POLICY), "htmlonly")
    m.set_content(HTML, subtype="html")
    return m.as_bytes()


def python_related_in_alternative():
    m = headers(EmailMessage(POLICY), "related")
    m.set_content(PLAIN)
    m.add_alternative(HTML.replace("</body>", "<img src=\"cid:logo@example.com\"></body>"), subtype="html")
    m.get_payload()[1].add_related(PNG, "image", "png", cid="<logo@example.com>", filename="logo.png")
    return m.as_bytes()


def python_html_related():
    m = headers(EmailMessage(POLICY), "htmlrelated")
    m.set_content(HTML.replace("</body>", "<img src=\"cid:pic@example.com\"></body>"), subtype="html")
    m.add_related(PNG, "image", "png", cid="<pic@example.com>", filename="pic.png")
    return m.as_bytes()


def python_mixed_with_pdf():
    m = headers(EmailMessage(POLICY), "withpdf")
    m.set_content(PLAIN)
    m.add_alternative(HTML, subtype="html")
    m.add_attachment(PDF, "application", "pdf", filename="report.pdf")
    return m.as_bytes()


def outlook_invitation():
    # An invitation as Outlook sends it: the calendar is one of the alternatives.
    return ("From: Boss <boss@example.com>\r\nTo: alice@example.com\r\nSubject: invitation\r\n"
            "MIME-Version: 1.0\r\nContent-Type: multipart/alternative;\r\n\tboundary=\"_000_OUTLOOK_\"\r\n\r\n"
            "--_000_OUTLOOK_\r\nContent-Type: text/plain; charset=\"us-ascii\"\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n\r\nPlanning meeting on Monday.\r\n\r\n"
            "--_000_OUTLOOK_\r\nContent-Type: text/html; charset=\"us-ascii\"\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n\r\n<html><body><p>Planning meeting on Monday.</p></body></html>\r\n\r\n"
            "--_000_OUTLOOK_\r\nContent-Type: text/calendar; charset=\"utf-8\"; method=REQUEST; name=\"invite.ics\"\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\n" +
            base64.encodebytes(ICS.encode()).decode().replace("\n", "\r\n") +
            "\r\n--_000_OUTLOOK_--\r\n").encode()


def gmail_attachment():
    # Gmail's part headers: Content-ID and X-Attachment-Id beside the MIME lines.
    jpeg = bytes([0xFF, 0xD8, 0xFF, 0xE0]) + bytes(range(200)) + bytes([0xFF, 0xD9])
    data = base64.encodebytes(jpeg).decode().replace("\n", "\r\n")
    return ("From: Friend <friend@gmail.example>\r\nDate: Mon, 2 Feb 2026 10:00:00 +0100\r\n"
            "Message-ID: <abc@mail.gmail.example>\r\nSubject: photo\r\nTo: alice@example.com\r\n"
            "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"000000000000aaa\"\r\n\r\n"
            "--000000000000aaa\r\nContent-Type: multipart/alternative; boundary=\"000000000000bbb\"\r\n\r\n"
            "--000000000000bbb\r\nContent-Type: text/plain; charset=\"UTF-8\"\r\n\r\nHere is the photo.\r\n\r\n"
            "--000000000000bbb\r\nContent-Type: text/html; charset=\"UTF-8\"\r\n\r\n"
            "<div dir=\"ltr\">Here is the photo.</div>\r\n\r\n--000000000000bbb--\r\n"
            "--000000000000aaa\r\nContent-Type: image/jpeg; name=\"photo.jpg\"\r\n"
            "Content-Disposition: attachment; filename=\"photo.jpg\"\r\nContent-Transfer-Encoding: base64\r\n"
            "Content-ID: <f_m1abc0>\r\nX-Attachment-Id: f_m1abc0\r\n\r\n" + data +
            "--000000000000aaa--\r\n").encode()


def gmail_invitation():
    # Gmail's form: the calendar among the alternatives and again as invite.ics.
    ics = base64.encodebytes(ICS.encode()).decode().replace("\n", "\r\n")
    return ("From: Boss <boss@gmail.example>\r\nSubject: meeting\r\nTo: alice@example.com\r\n"
            "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"mixed1\"\r\n\r\n"
            "--mixed1\r\nContent-Type: multipart/alternative; boundary=\"alt1\"\r\n\r\n"
            "--alt1\r\nContent-Type: text/plain; charset=\"UTF-8\"; format=flowed; delsp=yes\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\n" +
            base64.encodebytes(b"You have been invited to Planning.\r\n").decode().replace("\n", "\r\n") +
            "\r\n--alt1\r\nContent-Type: text/html; charset=\"UTF-8\"\r\n\r\n<p>You have been invited to Planning.</p>\r\n"
            "--alt1\r\nContent-Type: text/calendar; charset=\"UTF-8\"; method=REQUEST\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" +
            ICS + "--alt1--\r\n"
            "--mixed1\r\nContent-Type: application/ics; name=\"invite.ics\"\r\n"
            "Content-Disposition: attachment; filename=\"invite.ics\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
            ics + "--mixed1--\r\n").encode()


FLOWED = ("Dear Alice, \r\n\r\nthe minutes of Monday are attached; the committee agreed to the \r\n"
          "plans as drawn. \r\n\r\n> Shall we meet again \r\n> in March?\r\n\r\nYes.\r\n\r\n-- \r\nCarl\r\n")


def thunderbird_flowed_with_pdf():
    # Thunderbird's plain text: flowed, beside a PDF.
    pdf = base64.encodebytes(PDF).decode().replace("\n", "\r\n")
    return ("From: Carl <carl@example.org>\r\nTo: alice@example.com\r\nSubject: minutes\r\n"
            "MIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n boundary=\"------------tb1\"\r\n\r\n"
            "This is a multi-part message in MIME format.\r\n"
            "--------------tb1\r\nContent-Type: text/plain; charset=UTF-8; format=flowed\r\n"
            "Content-Transfer-Encoding: 7bit\r\n\r\n" + FLOWED +
            "\r\n--------------tb1\r\nContent-Type: application/pdf; name=\"minutes.pdf\"\r\n"
            "Content-Disposition: attachment; filename=\"minutes.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
            pdf + "\r\n--------------tb1--\r\n").encode()


def apple_flowed_alternative():
    # Apple Mail's form: flowed plain text in quoted-printable beside the HTML.
    return ("From: Dora <dora@example.org>\r\nTo: alice@example.com\r\nSubject: applemail\r\n"
            "Mime-Version: 1.0 (Mac OS X Mail 16.0)\r\n"
            "Content-Type: multipart/alternative; boundary=\"Apple-Mail=_AB12\"\r\n\r\n\r\n"
            "--Apple-Mail=_AB12\r\nContent-Transfer-Encoding: quoted-printable\r\n"
            "Content-Type: text/plain;\r\n\tcharset=utf-8;\r\n\tformat=flowed\r\n\r\n"
            "See you at the caf=C3=A9 on Friday, the table is booked for eight =\r\npeople. \r\n"
            "Dora\r\n\r\n"
            "--Apple-Mail=_AB12\r\nContent-Transfer-Encoding: 7bit\r\nContent-Type: text/html;\r\n\tcharset=us-ascii\r\n\r\n"
            "<html><body><div>See you at the cafe on Friday.</div></body></html>\r\n"
            "--Apple-Mail=_AB12--\r\n").encode()


SHAPES = [python_alternative, python_html_only, python_related_in_alternative, python_html_related,
          python_mixed_with_pdf, outlook_invitation, gmail_attachment, gmail_invitation,
          thunderbird_flowed_with_pdf, apple_flowed_alternative]


def flowed_form(part):
    """How Python reads the shown part's form: "flowed", "delsp" or ""."""
    if part is None or part.get_content_type() != "text/plain" or \
            str(part.get_param("format", "")).lower() != "flowed":
        return ""
    return "delsp" if str(part.get_param("delsp", "")).lower() == "yes" else "flowed"


def expectation(raw):
    message = email.message_from_bytes(raw, policy=email.policy.default)
    plain = message.get_body(preferencelist=("plain",))
    html = None if plain else message.get_body(preferencelist=("html",))
    body_parts = [plain] if plain else [html]
    # The other versions of the text give way to the one shown.
    dropped = []
    for part in message.walk():
        if part.get_content_type() in ("text/plain", "text/html") and not part.is_attachment() \
                and not part.get_filename() and part not in body_parts:
            dropped.append(part)
    files = []
    for part in message.walk():
        if part.is_multipart() or part in body_parts or part in dropped:
            continue
        files.append({"name": part.get_filename() or "",
                      "typeNames": part.get_param("name") is not None,
                      "data": base64.b64encode(part.get_payload(decode=True)).decode()})
    subject = str(message["Subject"])
    phrases = PHRASES_HTML if html is not None and "Dear customer" in html.get_content() else []
    return {
        "subject": subject,
        "plain": base64.b64encode(plain.get_payload(decode=True)).decode() if plain else None,
        "html": base64.b64encode(html.get_payload(decode=True)).decode() if html else None,
        "phrases": phrases,
        "flowed": flowed_form(plain),
        "files": files,
    }


def main():
    out = sys.argv[1]
    for n, shape in enumerate(SHAPES):
        raw = shape()
        with open(os.path.join(out, "%d.eml" % n), "wb") as f:
            f.write(raw)
        with open(os.path.join(out, "%d.json" % n), "w") as f:
            json.dump(expectation(raw), f)


if __name__ == "__main__":
    main()
