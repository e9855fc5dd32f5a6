#!/usr/bin/python3
"""The host simulator with the host's side of security:

    python3 securehost.py --script FILE --key server.key.pem [--chain C]... [--identity I]
        [--suite N] [--ip-handle H] [--wrapped TOKEN]... [--send-wrapped HEX]...
        [--port P] [--record R] [--once]

It runs the script as hostsim.py does (see README.md) and, beside it:

- the client's "Wh" packets feed the host's handshake (handshake.py); its
  answer goes back as "Wk" packets of at most 120 handshake bytes, each
  ending in the line's trailing byte; a client hello starts a new handshake;
- the client's atoms SEC_IP_OUTPUT (protocol 55, atom 1) feed the handshake
  of the IP session --ip-handle (with --identity and --chain); the answer
  goes back as SEC_IP_DATA atoms (the handle, high byte first, then the
  bytes) in an atom stream of token "AT";
- packets whose token is one of --wrapped are the client's wrapped streams:
  joined by stream number and unwrapped (wrapped.py);
- once a host handshake completes, each --send-wrapped inner packet (the
  whole packet as the line carries it: token, data, trailing byte) goes to
  the client as a wrapped content in "Wc" packets.

Record events (besides hostsim's): "security" with "what" = "handshake"
("state", "client_finished", "suite", "session_id", "alerts"), "ip-handshake"
(the same), "unwrapped" ("token", "number", "data"), "ip-error" ("code"),
"error" ("text").
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from qelhost import atoms as qatoms  # noqa: E402
from qelhost import script as scripts  # noqa: E402
from qelhost import server  # noqa: E402

import handshake  # noqa: E402
import wrapped  # noqa: E402

PROTO_SEC, SEC_IP_OUTPUT, SEC_IP_DATA, SEC_ERROR_CODE = 55, 1, 2, 3


class SecureSession(server.Session):
    options = None

    def __init__(self, conn, script, record, mailbox=None):
        super().__init__(conn, script, record, mailbox)
        self.host = None
        self.ip = None
        self.streams = {}
        self.number = 0
        self.sid = 0x5500

    def _server(self, identity=None, chain=True):
        o = self.options
        return handshake.HandshakeServer(o.chain_bytes if chain else None, o.key_bytes, o.suite, identity)

    def _event(self, what, **fields):
        self.record.add("security", what=what, **fields)

    def _handshake_event(self, what, hs):
        self._event(what, state=hs.state, client_finished=hs.client_finished_ok, suite=hs.suite,
                    session_id=(hs.session_id or b"").hex(), alerts=["%d.%d" % a for a in hs.alerts])

    def _handle(self, packet):
        token = super()._handle(packet)
        try:
            if token == "Wh":
                self._host_handshake(packet[2:])
            elif token in self.options.wrapped or any(t == token for t, _ in self.streams.values()):
                self._wrapped_packet(packet)
            else:
                self._atoms(packet)
        except (handshake.HandshakeError, wrapped.WrapError, ValueError, KeyError, IndexError) as e:
            self._event("error", text=str(e))
        return token

    # ---- the host session ----

    def _host_handshake(self, data):
        if self.host is None or (data[:1] == b"\x02" and self.host.state in ("done", "failed")):
            self.host = self._server()
        out = self.host.feed(data)
        for i in range(0, len(out), 120):
            self.send_packet(b"Wk" + out[i:i + 120] + b"\r")
        if self.host.state in ("done", "failed") or self.host.alerts:
            self._handshake_event("handshake", self.host)
        if self.host.complete:
            for inner in self.options.send_wrapped:
                self._send_wrapped(bytes.fromhex(inner))

    def _keys(self, suite=None):
        hs = self.host
        return wrapped.session_keys(suite or hs.suite, hs.master, hs.client_random, hs.server_random)

    def _send_wrapped(self, inner):
        self.number += 1
        content = wrapped.wrap(inner, self.number, self._keys()[1])
        for p in wrapped.packets(content, 0x100 + self.number):
            self.send_packet(b"Wc" + p + b"\r")

    def _wrapped_packet(self, packet):
        word = int.from_bytes(packet[2:4], "big")
        stream = word & 0x7FFF
        token, content = self.streams.get(stream, (packet[:2].decode("latin-1"), b""))
        content += packet[4:]
        if not word & 0x8000:
            self.streams[stream] = (token, content)
            return
        self.streams.pop(stream, None)
        number, data = wrapped.unwrap(content, lambda suite: self._keys(suite)[0])
        self.record.add("unwrapped", token=token, number=number, data=data.hex())

    # ---- IP sessions ----

    def _atoms(self, packet):
        try:
            decoded = qatoms.decode(packet[2:])
        except qatoms.EncodingError:
            return
        for protocol, atom, data in decoded:
            if protocol != PROTO_SEC:
                continue
            if atom == SEC_ERROR_CODE:
                self._event("ip-error", code=data.hex())
            elif atom == SEC_IP_OUTPUT and self.options.ip_handle is not None:
                self._ip_handshake(data)

    def _ip_handshake(self, data):
        o = self.options
        if self.ip is None or (data[:1] == b"\x02" and self.ip.state in ("done", "failed")):
            self.ip = self._server(o.identity_bytes, chain=False)
        out = self.ip.feed(data)
        if out:
            enc = qatoms.Encoder()
            enc.uni(qatoms.UNI_START_STREAM, bytes([PROTO_SEC]))
            enc.atom(PROTO_SEC, SEC_IP_DATA, o.ip_handle.to_bytes(4, "big") + out)
            enc.uni(qatoms.UNI_END_STREAM)
            self.sid += 1
            self.send_packet(qatoms.stream_packet("AT", self.sid, enc.bytes()))
        if self.ip.state in ("done", "failed") or self.ip.alerts:
            self._handshake_event("ip-handshake", self.ip)


def main():
    ap = argparse.ArgumentParser(description="The host simulator with the host's side of security.")
    ap.add_argument("--script", required=True)
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--record")
    ap.add_argument("--once", action="store_true")
    ap.add_argument("--key", required=True, help="the server's private key (PEM)")
    ap.add_argument("--chain", action="append", default=[], help="a DER certificate of message 4")
    ap.add_argument("--identity", help="a DER identity certificate for IP sessions (message 9)")
    ap.add_argument("--suite", type=int, default=9)
    ap.add_argument("--ip-handle", type=lambda v: int(v, 0))
    ap.add_argument("--wrapped", action="append", default=[], help="a token of the client's wrapped streams")
    ap.add_argument("--send-wrapped", action="append", default=[], help="an inner packet for the client (hex)")
    args = ap.parse_args()
    try:
        script = scripts.load(args.script)
        with open(args.key, "rb") as f:
            args.key_bytes = f.read()
        args.chain_bytes = [open(p, "rb").read() for p in args.chain]
        args.identity_bytes = open(args.identity, "rb").read() if args.identity else None
    except (OSError, scripts.ScriptError) as e:
        print("securehost: %s" % e, file=sys.stderr)
        return 2
    SecureSession.options = args
    server.Session = SecureSession

    def ready(port):
        print("PORT %d" % port, flush=True)

    try:
        server.serve(script, args.host, args.port, args.record, args.once, ready)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
