#!/usr/bin/python3
"""Compares mail records the client stored with what Python's email package
reads from the same messages.

usage: check_stored.py MAILDIR RECORDS.json

RECORDS.json is a list of the client's stored records: {"id", "from", "to",
"cc", "bcc" (lists of address entries), "subject", "date", "parts": [{"kind",
"data" (the bytes as Latin-1 text), "name", "size"}]}. Each record is checked
against the message of MAILDIR whose X-Mail-Id is its id: the sender, the
address lists, subject and date as the headers give them (the date in the
host's MM/DD/YY HH:MM:SS form), and one part per
leaf of the message's tree in order (plain text with its line breaks as CR
LF, HTML as it is, pictures byte for byte, attached files by name and size;
an embedded message as a text part holding its header, then its own parts).
Prints every difference; exit status 1 when there is one.
"""

import email
import email.policy
import email.utils
import json
import os
import sys


def read_messages(folder):
    mails = {}
    for name in os.listdir(folder):
        if name.endswith(".eml"):
            with open(os.path.join(folder, name), "rb") as f:
                msg = email.message_from_binary_file(f, policy=email.policy.compat32)
            mails[int(msg["X-Mail-Id"])] = msg
    return mails


def text_of(part):
    data = part.get_payload(decode=True) or b""
    return data.decode(part.get_content_charset() or "latin-1", "replace")


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n")


def expected_parts(msg, nested=False):
    """(kind, check) pairs: check(part) is an error text or None."""
    out = []
    ctype = msg.get_content_type()
    if ctype == "message/rfc822":
        inner = msg.get_payload(0)
        subject = inner["Subject"]
        inner_parts = expected_parts(inner, nested=True)
        if inner_parts and inner_parts[0][0] == 0:
            text_check = inner_parts[0][1]

            def nested_first(part, text_check=text_check, subject=subject):
                data = part["data"]
                if not data.startswith("\r\n<HTML>"):
                    return "the embedded mail's part does not start with its header"
                if "<H7>%s</H7>" % subject not in data:
                    return "the embedded mail's header lacks its subject"
                body = data[data.index("</HTML>") + len("</HTML>"):]
                return text_check(dict(part, data=body))

            inner_parts[0] = (0, nested_first)
        return inner_parts
    if msg.is_multipart():
        for sub in msg.get_payload():
            out += expected_parts(sub, nested)
        return out
    name = msg.get_filename()
    if name:
        size = len(msg.get_payload(decode=True) or b"")
        return [(1, lambda p, name=name, size=size: None if (p.get("name"), p.get("size")) == (name, size)
                 else "attachment %r %r, want %r %r" % (p.get("name"), p.get("size"), name, size))]
    if msg.get_content_maintype() == "image":
        data = (msg.get_payload(decode=True) or b"").decode("latin-1")
        return [(273, lambda p, data=data: None if p["data"] == data else "picture bytes differ")]
    if ctype == "text/html":
        text = text_of(msg)
        return [(270, lambda p, text=text: None if p["data"] == text else "markup %r, want %r" % (p["data"], text))]
    text = crlf(text_of(msg))
    return [(0, lambda p, text=text: None if p["data"] == text else "text %r, want %r" % (p["data"], text))]


def check(record, msg):
    errors = []

    def same(what, got, want):
        if got != want:
            errors.append("%s: %r, want %r" % (what, got, want))

    same("from", record["from"], str(msg["From"]))
    for field, header in (("to", "To"), ("cc", "Cc"), ("bcc", "Bcc")):
        want = [email.utils.formataddr(p) for p in email.utils.getaddresses(msg.get_all(header, []))]
        same(field, record[field], want)
    same("subject", record["subject"], msg["Subject"])
    # The host sends the date as MM/DD/YY HH:MM:SS, as the Date header
    # reads when Python's parser reads it.
    parsed = email.utils.parsedate_tz(msg["Date"] or "")
    same("date", record["date"], "%02d/%02d/%02d %02d:%02d:%02d" % (parsed[1], parsed[2], parsed[0] % 100, parsed[3],
                                                                  parsed[4], parsed[5]) if parsed else msg["Date"])
    want = expected_parts(msg)
    got = record["parts"]
    same("part kinds", [p["kind"] for p in got], [k for k, _ in want])
    for i, (part, (kind, test)) in enumerate(zip(got, want)):
        if part["kind"] == kind:
            problem = test(part)
            if problem:
                errors.append("part %d: %s" % (i, problem))
    return errors


def main():
    mails = read_messages(sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as f:
        records = json.load(f)
    failed = False
    for record in records:
        msg = mails.get(record["id"])
        errors = ["no message"] if msg is None else check(record, msg)
        for e in errors:
            print("mail %d: %s" % (record["id"], e))
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
