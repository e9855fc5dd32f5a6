"""Newsgroup postings: threads, the page of a newsgroup, and postings the
client sends.

A posting is a message of the mailbox with a "Newsgroups" header (mail.py
says how it goes to the client). Postings of one group form threads by
their bare subject: the subject without a leading "Re:" and blank, compared
case-blind; threads come in the order of their first posting's date.

A posting the client sends ("yp") is a request of fields, each: atom 10 of
protocol 1 with the field's number (4 bytes), a code-page atom (protocol 0,
atom 22) when the text was converted, the text in atom 1 of protocol 3, and
atom 29 of protocol 1 closing the field; fields are 1 the newsgroup, 2 the
subject, 4 the Message-ID answered (follow-ups), 5 a piece of the text
(several in order). Part boundaries (protocol 0, atom 0) stand between.
"""

import email.message
import email.policy
import email.utils

from . import mail

FIELD_NAMES = {1: "newsgroup", 2: "subject", 4: "message-id", 5: "text"}


def bare_subject(subject):
    s = (subject or "").strip()
    if s[:3].lower() == "re:":
        s = s[3:].lstrip()
    return s


def _when(msg):
    parsed = email.utils.parsedate_tz(msg["Date"] or "")
    return email.utils.mktime_tz(parsed) if parsed else 0


def postings(mailbox, group=None):
    """(id, message) of the mailbox's postings (of one group), by date."""
    found = [(i, m) for i, m in mailbox.mails.items() if m["Newsgroups"] is not None]
    if group is not None:
        found = [(i, m) for i, m in found if group in [g.strip() for g in m["Newsgroups"].split(",")]]
    return sorted(found, key=lambda p: (_when(p[1]), p[0]))


def threads(found):
    """The postings grouped by bare subject: [(subject, [(id, message), ...])]."""
    order = []
    by_subject = {}
    for ident, msg in found:
        key = bare_subject(msg["Subject"]).lower()
        if key not in by_subject:
            by_subject[key] = (bare_subject(msg["Subject"]), [])
            order.append(key)
        by_subject[key][1].append((ident, msg))
    return [by_subject[k] for k in order]


def _line(text):
    # Markup has no escapes: a '<' of the text could start a tag, so the
    # page shows it as a look-alike that cannot.
    return text.replace("<", "\u2039").replace(">", "\u203a")


def page_markup(mailbox, group):
    """The page of a newsgroup: its threads with every posting's author,
    date and text, as rich-text markup (UTF-8 text)."""
    out = ['<HTML><FONT SIZE=5><B>%s</B></FONT><BR>' % _line(group)]
    found = threads(postings(mailbox, group))
    if not found:
        out.append("No postings yet.<BR>")
    for subject, items in found:
        out.append('<BR><FONT SIZE=4><B>%s</B></FONT> (%d)<BR>' % (_line(subject), len(items)))
        for _, msg in items:
            who = email.utils.parseaddr(msg["From"] or "")
            out.append('<I>%s, %s</I><BR>' % (_line(who[0] or who[1]), _line(mail.list_date(msg))))
            body = mail.message_text(msg).strip()
            for line in body.splitlines():
                out.append(_line(line) + "<BR>")
            out.append("<BR>")
    out.append("</HTML>")
    return "".join(out)


def read_post(decoded):
    """The fields of a posting request's atoms: {name: text}; the text
    pieces joined."""
    fields = {}
    current = None
    for protocol, atom, data in decoded:
        if protocol == 1 and atom == 10:
            current = int.from_bytes(data[:4], "big") if data else None
        elif protocol == 3 and atom == 1 and current is not None:
            name = FIELD_NAMES.get(current, str(current))
            fields[name] = fields.get(name, "") + data.decode("cp1252", "replace")
        elif protocol == 1 and atom == 29:
            current = None
    return fields


def as_message(fields, sender):
    """A posting the client sent, as a message of the mailbox (None without
    a newsgroup)."""
    group = fields.get("newsgroup", "").strip()
    if not group:
        return None
    msg = email.message.EmailMessage(policy=email.policy.compat32)
    msg["Newsgroups"] = group
    msg["Subject"] = fields.get("subject", "")
    if sender:
        msg["From"] = sender
    if fields.get("message-id"):
        msg["References"] = fields["message-id"]
    msg.set_payload(fields.get("text", "").replace("\r\n", "\n").replace("\r", "\n"), "utf-8")
    return msg
