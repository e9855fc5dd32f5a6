"""Reads the host simulator's record and prints the n-th mail the client
sent, as Python's email package reads the rebuilt message: one line each
for To, Cc, Bcc, Subject, the attached files ("name:size" joined by ";"),
X-Forward-Of, the body's length and the body (empty when over 1,000
characters), then the tokens of every request the client sent.

    check_sent.py RECORD N"""

import email
import email.policy
import json
import sys


def main():
    record, n = sys.argv[1], int(sys.argv[2])
    events = [json.loads(line) for line in open(record) if line.strip()]
    tokens = " ".join(e["token"] for e in events if e["event"] == "in" and e["token"] != "Qs")
    sent = [e for e in events if e["event"] == "sent"]
    if n >= len(sent):
        print("<none>")
        return
    # The host writes a kept mail with CR LF line ends; its lines are read
    # here as Python's own text lines.
    msg = email.message_from_string(sent[n]["message"].replace("\r\n", "\n"), policy=email.policy.default)
    for name in ("To", "Cc", "Bcc", "Subject"):
        print(msg[name] if msg[name] is not None else "")
    files = []
    for part in msg.iter_attachments():
        if part.get_content_disposition() == "attachment" and part.get_filename():
            files.append("%s:%s" % (part.get_filename(), part.get_param("size", header="content-disposition")))
    print(";".join(files))
    print(msg["X-Forward-Of"] or "")
    body = msg.get_body(("plain",))
    text = body.get_content() if body is not None else ""
    if text.endswith("\n"):
        text = text[:-1]
    print(len(text))
    print(text if len(text) <= 1000 else "")
    print(tokens)


if __name__ == "__main__":
    main()
