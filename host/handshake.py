#!/usr/bin/python3
"""The host's side of the security handshake, for the client's tests.

Written from the documentation of the handshake, sharing nothing with the
client. Every number inside a handshake message is little-endian; a message
is a type byte, a u16 body length and the body:

  1 alert (level, description)      2 client hello       3 server hello
  4 certificate list                5 certificate request
  6 server hello done               7 key exchange       8 finished
  9 server identity certificate

The server answers a client hello with its hello (random, suite), its
certificate list and "hello done"; it deciphers the premaster secret with
its RSA key, derives the suite's MAC secrets and write keys, checks the
client's Finished and sends its own. Faults can be asked for, to see how the
client takes them.

Used three ways: imported (HandshakeServer), from the command line with
--stdio (one line of hex in, one line out; see serve_stdio), and
"derive"/"prf" for the key derivation alone.
"""

import argparse
import hashlib
import hmac
import os
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import padding

# suite: (cipher, key bytes, export, parameter, digest name)
SUITES = {
    9: ("des-ede3", 24, False, 0, "sha1"),
    7: ("rc2", 16, False, 128, "sha1"),
    10: ("desx", 24, False, 0, "sha1"),
    12: ("rc5", 8, True, 12, "sha1"),
    13: ("rc5", 8, True, 16, "sha1"),
    5: ("des-ede3", 24, False, 0, "md5"),
    2: ("rc2", 16, False, 128, "md5"),
    6: ("desx", 24, False, 0, "md5"),
    8: ("des", 8, False, 0, "sha1"),
    4: ("des", 8, False, 0, "md5"),
    3: ("rc2", 7, True, 56, "md5"),
    1: ("rc2", 5, True, 40, "md5"),
    11: ("rc2", 0, True, 40, "md5"),
}
OFFERED = [9, 7, 10, 12, 13, 5, 2, 6, 8, 4, 3, 1, 11]

ALERT, CLIENT_HELLO, SERVER_HELLO, CERTIFICATES, CERT_REQUEST = 1, 2, 3, 4, 5
HELLO_DONE, KEY_EXCHANGE, FINISHED, IDENTITY = 6, 7, 8, 9


def md5(*parts):
    return hashlib.md5(b"".join(parts)).digest()


def prf(secret, a, b, length):
    """Blocks MD5(secret || MD5(label || secret || a || b)), label "A",
    "BB", "CCC" ..., cut to the length."""
    out = b""
    i = 0
    while len(out) < length:
        label = bytes([ord("A") + i]) * (i + 1)
        out += md5(secret, md5(label, secret, a, b))
        i += 1
    return out[:length]


def master_secret(premaster_random, client_random, server_random):
    return prf(premaster_random, client_random, server_random, 48)


def derive(suite, master, client_random, server_random):
    """The suite's keys: client and server MAC secrets and write keys."""
    cipher, key_bytes, export, _, digest = SUITES[suite]
    mac = 20 if digest == "sha1" else 16
    block = prf(master, server_random, client_random, 2 * (mac + key_bytes))
    keys = {
        "client_mac": block[:mac],
        "server_mac": block[mac:2 * mac],
        "client_key": block[2 * mac:2 * mac + key_bytes],
        "server_key": block[2 * mac + key_bytes:],
        "digest": digest,
    }
    if export:
        both = md5(keys["server_key"], server_random, client_random)
        keys["client_key"] = keys["server_key"] = both
    return keys


def message(kind, body):
    return bytes([kind]) + len(body).to_bytes(2, "little") + body


class HandshakeError(Exception):
    pass


class HandshakeServer:
    """One server handshake. feed() takes the client's bytes in any pieces
    and returns what the server sends in answer (possibly nothing).

    chain: DER certificates of message 4, the server's own first (None: no
    message 4). key: the private key of the server's certificate (PEM
    bytes). identity: a DER identity certificate sent as message 9 first.
    faults, any of:
      "alert"        answer the client hello with an alert
      "unexpected"   answer the client hello with a Finished
      "bad-finished" a wrong server Finished
      "bit7"         the certificate list with bit 7 set on its type (kept
                     out of both sides' Finished MACs)
      "request"      a certificate request before "hello done"
      "no-done"      stop after the certificate list
    """

    def __init__(self, chain, key, suite=9, identity=None, faults=(), random=os.urandom):
        self.chain = chain
        self.key = serialization.load_pem_private_key(key, password=None)
        self.suite = suite
        self.identity = identity
        self.faults = set(faults)
        self.random = random
        self.buffer = b""
        self.transcript = []
        self.state = "hello"
        self.complete = False
        self.client_finished_ok = None
        self.alerts = []
        self.session_id = None
        self.keys = None
        self.client_random = self.server_random = self.master = None

    def _send(self, kind, body, out, keep=True):
        m = message(kind, body)
        if keep:
            self.transcript.append(m)
        out.append(m)

    def _mac(self, secret, messages):
        return hmac.new(secret, b"".join(messages), self.keys["digest"]).digest()

    def feed(self, data):
        self.buffer += data
        out = []
        while len(self.buffer) >= 3:
            length = int.from_bytes(self.buffer[1:3], "little")
            if len(self.buffer) < 3 + length:
                break
            m, self.buffer = self.buffer[:3 + length], self.buffer[3 + length:]
            self.transcript.append(m)
            self._handle(m[0], m[3:], out)
        return b"".join(out)

    def _handle(self, kind, body, out):
        if kind == ALERT:
            self.alerts.append(tuple(body[:2]))
            if body[:1] == b"\x02":
                self.state = "failed"
            return
        if self.state == "hello" and kind == CLIENT_HELLO:
            self._client_hello(body, out)
        elif self.state == "exchange" and kind == KEY_EXCHANGE:
            premaster = self.key.decrypt(body, padding.PKCS1v15())
            if len(premaster) != 48:
                raise HandshakeError("premaster of %d bytes" % len(premaster))
            self.master = master_secret(premaster[2:], self.client_random, self.server_random)
            self.keys = derive(self.suite, self.master, self.client_random, self.server_random)
            self.state = "finished"
        elif self.state == "finished" and kind == FINISHED:
            expected = self._mac(self.keys["client_mac"], self.transcript[:-1])
            self.client_finished_ok = hmac.compare_digest(expected, body)
            mac = self._mac(self.keys["server_mac"], self.transcript)
            if "bad-finished" in self.faults:
                mac = bytes([mac[0] ^ 1]) + mac[1:]
            self._send(FINISHED, mac, out)
            self.complete = self.client_finished_ok
            self.state = "done"
        else:
            raise HandshakeError("message %d in state %s" % (kind, self.state))

    def _client_hello(self, body, out):
        if len(body) < 33 or body[:2] != b"\x01\x00":
            raise HandshakeError("client hello")
        self.client_random = body[2:30]
        n = int.from_bytes(body[30:32], "little")
        self.session_id = body[32:32 + n]
        count = body[32 + n]
        offered = [int.from_bytes(body[33 + n + 2 * i:35 + n + 2 * i], "little") for i in range(count // 2)]
        if offered != OFFERED:
            raise HandshakeError("offered %r" % offered)
        if "alert" in self.faults:
            self._send(ALERT, b"\x02\x28", out)
            self.state = "failed"
            return
        if "unexpected" in self.faults:
            self._send(FINISHED, bytes(16), out)
            self.state = "failed"
            return
        self.server_random = self.random(28)
        self._send(SERVER_HELLO, b"\x01\x00" + self.server_random + self.suite.to_bytes(2, "little"), out)
        if self.identity is not None:
            self._send(IDENTITY, len(self.identity).to_bytes(2, "little") + self.identity, out)
        if self.chain is not None:
            items = b"".join(len(c).to_bytes(2, "little") + c for c in self.chain)
            body = len(items).to_bytes(2, "little") + items
            if "bit7" in self.faults:
                self._send(CERTIFICATES | 0x80, body, out, keep=False)
            else:
                self._send(CERTIFICATES, body, out)
        if "request" in self.faults:
            self._send(CERT_REQUEST, b"\x01", out)
        if "no-done" in self.faults:
            self.state = "failed"
            return
        self._send(HELLO_DONE, b"", out)
        self.state = "exchange"


def serve_stdio(make):
    """One line of hex (the client's bytes, in any pieces) in; one line out:
    "out=<hex> state=<state>" and, once known, "client-finished=ok|bad",
    or "error=<text>" when the server gave up. The line "keys" prints the
    derived keys as "suite= master= client_key= server_key= client_mac=
    server_mac= client_random= server_random= session_id=" in hex. The line
    "new suite=N fault=F ..." starts a new handshake with those options
    (answered "ready"), so one process serves many."""
    server = make({})
    for line in sys.stdin:
        line = line.strip()
        if line.startswith(("unwrap ", "wrap ", "packets ")):
            print(_data_command(server, line), flush=True)
            continue
        if line.startswith("new"):
            options = {}
            for word in line.split()[1:]:
                name, _, value = word.partition("=")
                options.setdefault(name, []).append(value)
            server = make(options)
            print("ready", flush=True)
            continue
        if line == "keys":
            k = server.keys or {}
            fields = {"suite": "%d" % server.suite, "master": (server.master or b"").hex()}
            for name in ("client_key", "server_key", "client_mac", "server_mac"):
                fields[name] = k.get(name, b"").hex()
            fields["client_random"] = (server.client_random or b"").hex()
            fields["server_random"] = (server.server_random or b"").hex()
            fields["session_id"] = (server.session_id or b"").hex()
            print(" ".join("%s=%s" % kv for kv in fields.items()), flush=True)
            continue
        try:
            out = server.feed(bytes.fromhex(line))
            words = ["out=" + out.hex(), "state=" + server.state]
            if server.client_finished_ok is not None:
                words.append("client-finished=" + ("ok" if server.client_finished_ok else "bad"))
            if server.alerts:
                words.append("alerts=" + ",".join("%d.%d" % a for a in server.alerts))
        except (HandshakeError, ValueError) as e:
            words = ["out=", "state=failed", "error=" + str(e).replace(" ", "_")]
        print(" ".join(words), flush=True)


def _data_command(server, line):
    """After a completed handshake, the host's side of wrapped data:
      "unwrap <hex>"   a content the client wrapped: "number=N data=<hex>"
      "packets <hex>"  the client's wrapped packets (token, stream word,
                       piece) joined by stream: "streams=N token=T number=N
                       data=<hex> ..." for each stream in the order it ended
      "wrap <hex> number=N [selector=S] [fault=F] [piece=P]"  a content for
                       the client of that inner packet: "out=<hex>"
    or "error=<text>"."""
    import wrapped
    words = line.split()
    options = dict(w.split("=", 1) for w in words[2:] if "=" in w)
    try:
        if server.master is None:
            raise wrapped.WrapError("no_keys")

        def client_keys(suite):
            return wrapped.session_keys(suite or server.suite, server.master, server.client_random,
                                        server.server_random)[0]

        if words[0] == "unwrap":
            number, data = wrapped.unwrap(bytes.fromhex(words[1]), client_keys)
            return "number=%d data=%s" % (number, data.hex())
        if words[0] == "packets":
            blob = bytes.fromhex(words[1])
            packet_list, pos = [], 0
            while pos < len(blob):
                n = blob[pos]
                packet_list.append(blob[pos + 1:pos + 1 + n])
                pos += 1 + n
            out = []
            for token, content in wrapped.join(packet_list):
                number, data = wrapped.unwrap(content, client_keys)
                out.append("token=%s number=%d data=%s" % (token, number, data.hex()))
            return "streams=%d %s" % (len(out), " ".join(out))
        selector = int(options["selector"]) if "selector" in options else None
        keys = wrapped.session_keys(selector or server.suite, server.master, server.client_random,
                                    server.server_random)[1]
        content = wrapped.wrap(bytes.fromhex(words[1]), int(options.get("number", "1")), keys, selector,
                               int(options.get("piece", "40")), options.get("fault"))
        return "out=" + content.hex()
    except (wrapped.WrapError, ValueError, KeyError, IndexError) as e:
        return "error=" + str(e).replace(" ", "_")


def main():
    ap = argparse.ArgumentParser(description="The host's side of the security handshake.")
    sub = ap.add_subparsers(dest="command", required=True)
    s = sub.add_parser("serve", help="one handshake over standard input and output")
    s.add_argument("--chain", action="append", help="a DER certificate of message 4 (the server's first)")
    s.add_argument("--key", required=True, help="the server's private key (PEM)")
    s.add_argument("--identity", help="a DER identity certificate, sent as message 9")
    s.add_argument("--suite", type=int, default=9)
    s.add_argument("--fault", action="append", default=[])
    d = sub.add_parser("derive", help="print a suite's keys from a master secret and the randoms")
    d.add_argument("suite", type=int)
    d.add_argument("master")
    d.add_argument("client_random")
    d.add_argument("server_random")
    args = ap.parse_args()
    if args.command == "derive":
        k = derive(args.suite, bytes.fromhex(args.master), bytes.fromhex(args.client_random),
                   bytes.fromhex(args.server_random))
        print(" ".join("%s=%s" % (n, k[n].hex()) for n in ("client_key", "server_key", "client_mac", "server_mac")))
        return 0
    chain = [open(p, "rb").read() for p in args.chain] if args.chain else None
    identity = open(args.identity, "rb").read() if args.identity else None
    with open(args.key, "rb") as f:
        key = f.read()

    def make(options):
        suite = int(options.get("suite", [args.suite])[-1])
        return HandshakeServer(chain, key, suite, identity, args.fault + options.get("fault", []))

    serve_stdio(make)
    return 0


if __name__ == "__main__":
    sys.exit(main())
