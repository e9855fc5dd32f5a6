#!/usr/bin/python3
"""A Hayes-command modem on a pseudo-terminal, for the client's tests.

The peer opens a pseudo-terminal and prints "PTY <path of its slave end>"
once it is ready; the test maps a COM port of the client to that path. The
client's side of the line is the slave end: while no one has it open, the
peer counts DTR as down (a drop shorter than S25 hundredths of a second is
ignored, as a modem does).

Command mode: lines beginning with "AT" (anywhere in the line, case-blind)
ending with CR. Commands: A/ (not kept), E n (echo), V n, Q n, X n, M n,
L n, Z, &F, &C n, &D n, S r=v, S r?, I n (the configured answers), H
(hang up), O (back online), D [T|P] number [;] (dial: a trailing ';' only
checks the dial tone). Answers are verbose ("\\r\\nOK\\r\\n").

A dial answers after its delay with the configured answer of that dial
(the list "dial", one entry a dial, the last one repeating): "CONNECT n"
goes online; "silence" answers nothing; anything else is sent as it is.

Online, before the network is reached, the peer plays the network: the
attention line "C <address>*windows 0001" is answered with the configured
text and, when a host is configured, the peer connects to it and relays
the line both ways from then on. The IP stack stand-in's link exchange
("~QLINK START ..." answered "~QLINK UP\\r") is answered too. "+++" framed
by the guard time (S12 fiftieths of a second, or "guard_ms") returns to
command mode with the call kept; DTR down hangs up.

Everything is recorded as JSON lines (--record): t, event and its fields.
The configuration is a JSON object (--config), every key optional:
  echo (true), ident {"0": "...", "4": "..."}, dial [{"answer", "delay"}],
  dial_tone (true), answers {"ATX": "ERROR"} (whole command lines),
  attention "ONLINE", host "127.0.0.1:port", guard_ms (1000),
  dtr_grace_ms (50), link_answer ("~QLINK UP\\r").
"""

import argparse
import json
import os
import pty
import select
import socket
import sys
import time
import tty


class Record:
    def __init__(self, path):
        self.file = open(path, "a", encoding="utf-8") if path else None
        self.start = time.monotonic()

    def add(self, event, **fields):
        if not self.file:
            return
        fields.update(t=round(time.monotonic() - self.start, 3), event=event)
        self.file.write(json.dumps(fields) + "\n")
        self.file.flush()


class Modem:
    def __init__(self, config, record):
        self.config = config
        self.record = record
        self.master, slave = pty.openpty()
        tty.setraw(slave)
        self.slave_path = os.ttyname(slave)
        os.close(slave)
        os.set_blocking(self.master, False)
        self.poller = select.poll()
        self.poller.register(self.master, select.POLLIN)
        self.dtr = False
        self.hung_since = time.monotonic()
        self.echo = bool(config.get("echo", True))
        self.sregs = {0: 0, 7: 50, 12: 50, 25: 5}
        self.line = b""
        self.online = False        # a call is up
        self.data_mode = False     # bytes go to the call, not to the command reader
        self.relay = None          # socket to the host
        self.network_line = b""
        self.dials = 0
        self.speed = 0
        self.scheduled = []        # (time, callable)
        self.last_byte = time.monotonic()
        self.plus = 0              # '+' of an escape seen so far
        self.plus_time = 0.0
        self.pending = b""         # for the line, waiting for room

    # ---- the line ----

    def send(self, data):
        if not self.dtr:
            return
        self.pending += data
        self.flush()

    def flush(self):
        """Writes what the line takes; the rest waits for it."""
        while self.pending and self.dtr:
            try:
                n = os.write(self.master, self.pending[:65536])
            except BlockingIOError:
                return
            except OSError:
                self.pending = b""
                return
            self.pending = self.pending[n:]

    def answer(self, text):
        self.record.add("answer", text=text)
        self.send(b"\r\n" + text.encode("latin-1") + b"\r\n")

    def guard(self):
        if "guard_ms" in self.config:
            return self.config["guard_ms"] / 1000.0
        return self.sregs.get(12, 50) / 50.0

    # ---- calls ----

    def hang_up(self, why):
        if self.relay is not None:
            self.relay.close()
            self.relay = None
            self.record.add("relay-end", by="modem")
        if self.online:
            self.record.add("hangup", why=why)
        self.online = False
        self.data_mode = False
        self.network_line = b""

    def go_online(self, speed):
        self.online = True
        self.data_mode = True
        self.speed = speed
        self.network_line = b""
        self.record.add("online", speed=speed)

    def start_relay(self):
        host = self.config.get("host")
        if not host or self.relay is not None:
            return
        address, port = host.rsplit(":", 1)
        try:
            self.relay = socket.create_connection((address, int(port)), timeout=5)
            self.relay.setblocking(False)
            self.record.add("relay-start", host=host)
        except OSError as e:
            self.record.add("relay-failed", error=str(e))
            self.relay = None

    # ---- commands ----

    def dial(self, rest):
        text = rest.strip()
        method = ""
        if text[:1].upper() in ("T", "P"):
            method, text = text[0].upper(), text[1:]
        check_only = text.endswith(";")
        number = text.rstrip(";")
        self.record.add("dial", method=method, number=number, check=check_only)
        if check_only:
            return "OK" if self.config.get("dial_tone", True) else "NO DIALTONE"
        plans = self.config.get("dial", [{"answer": "CONNECT 28800", "delay": 100}])
        plan = plans[min(self.dials, len(plans) - 1)]
        self.dials += 1
        answer = plan.get("answer", "CONNECT 28800")
        delay = plan.get("delay", 100) / 1000.0

        def done():
            if answer == "silence":
                self.record.add("answer", text="(silence)")
                return
            if answer.startswith("CONNECT"):
                words = answer.split()
                self.answer(answer)
                self.go_online(int(words[1]) if len(words) > 1 and words[1].isdigit() else 0)
            else:
                self.answer(answer)

        self.scheduled.append((time.monotonic() + delay, done))
        return None

    def command_line(self, raw):
        text = raw.decode("latin-1")
        self.record.add("command", line=text)
        at = text.upper().find("AT")
        if at < 0:
            return
        line = text[at:]
        override = self.config.get("answers", {}).get(line.upper())
        if override is not None:
            if override != "silence":
                self.answer(override)
            return
        body = line[2:]
        i = 0
        result = "OK"
        while i < len(body):
            c = body[i].upper()
            i += 1
            if c == " ":
                continue
            if c == "D":
                result = self.dial(body[i:])
                break
            if c == "&":
                c2 = body[i:i + 1].upper()
                i += 1
                while i < len(body) and body[i].isdigit():
                    i += 1
                if c2 not in ("F", "C", "D", "K", "W"):
                    result = "ERROR"
                    break
                continue
            if c == "S":
                j = i
                while j < len(body) and body[j].isdigit():
                    j += 1
                reg = int(body[i:j] or 0)
                if j < len(body) and body[j] == "=":
                    k = j + 1
                    while k < len(body) and body[k].isdigit():
                        k += 1
                    self.sregs[reg] = int(body[j + 1:k] or 0)
                    i = k
                elif j < len(body) and body[j] == "?":
                    self.answer("%03d" % self.sregs.get(reg, 0))
                    i = j + 1
                else:
                    result = "ERROR"
                    break
                continue
            j = i
            while j < len(body) and body[j].isdigit():
                j += 1
            value = int(body[i:j]) if j > i else 0
            i = j
            if c == "E":
                self.echo = value != 0
            elif c == "I":
                ident = self.config.get("ident", {}).get(str(value))
                if ident is None:
                    result = "ERROR"
                    break
                self.answer(ident)
            elif c == "H":
                self.hang_up("ATH")
            elif c == "O":
                if not self.online:
                    result = "NO CARRIER"
                    break
                self.data_mode = True
                result = "CONNECT %d" % self.speed
                break
            elif c == "Z":
                self.echo = bool(self.config.get("echo", True))
            elif c in "VQXMLA":
                pass
            else:
                result = "ERROR"
                break
        if result is not None:
            self.answer(result)

    def command_bytes(self, data):
        for b in data:
            byte = bytes([b])
            if self.echo:
                self.send(byte)
            if byte == b"\r":
                line, self.line = self.line, b""
                self.command_line(line)
            elif byte != b"\n":
                self.line += byte
                if len(self.line) > 256:
                    self.line = self.line[-256:]

    # ---- online ----

    def network_bytes(self, data):
        """The network's side before the relay: the attention line and the
        IP stack's link exchange."""
        self.network_line += data
        while b"\r" in self.network_line:
            line, self.network_line = self.network_line.split(b"\r", 1)
            text = line.decode("latin-1").strip()
            if text.startswith("C ") and text.endswith("*windows 0001"):
                self.record.add("attention", address=text[2:-len("*windows 0001")])
                self.answer(self.config.get("attention", "ONLINE"))
                self.start_relay()
                if self.relay is not None and self.network_line:
                    self.relay.sendall(self.network_line)
                    self.network_line = b""
            elif text.startswith("~QLINK START"):
                self.record.add("link", line=text)
                self.send(self.config.get("link_answer", "~QLINK UP\r").encode("latin-1"))
            elif text:
                self.record.add("network-line", line=text)

    def online_bytes(self, data):
        now = time.monotonic()
        # The escape: guard time, "+++", guard time.
        if data == b"+" * len(data) and self.plus + len(data) <= 3:
            if self.plus == 0 and now - self.last_byte < self.guard():
                pass
            else:
                self.plus += len(data)
                self.plus_time = now
                return
        if self.plus:
            pending, self.plus = b"+" * self.plus, 0
            data = pending + data
        if self.relay is not None:
            try:
                self.relay.sendall(data)
            except OSError:
                self.hang_up("host closed")
                self.answer("NO CARRIER")
        else:
            self.network_bytes(data)

    def check_escape(self):
        if self.plus == 3 and time.monotonic() - self.plus_time >= self.guard():
            self.plus = 0
            self.data_mode = False
            self.record.add("escape")
            self.answer("OK")

    # ---- the loop ----

    def read_line(self):
        try:
            data = os.read(self.master, 65536)
        except BlockingIOError:
            return
        except OSError:
            return
        if not data:
            return
        if self.data_mode:
            self.online_bytes(data)
        else:
            self.command_bytes(data)
        self.last_byte = time.monotonic()

    def read_host(self):
        try:
            data = self.relay.recv(65536)
        except BlockingIOError:
            return
        except OSError:
            data = b""
        if not data:
            self.record.add("relay-end", by="host")
            self.relay.close()
            self.relay = None
            self.hang_up("host closed")
            self.answer("NO CARRIER")
            return
        self.send(data)

    def watch_dtr(self, hung):
        now = time.monotonic()
        if hung:
            if self.dtr and now - self.hung_since >= self.config.get("dtr_grace_ms", self.sregs.get(25, 5) * 10) / 1000.0:
                self.dtr = False
                self.pending = b""
                self.record.add("dtr", up=False)
                self.hang_up("DTR")
                self.line = b""
            if not self.dtr:
                self.hung_since = now
        else:
            self.hung_since = now
            if not self.dtr:
                self.dtr = True
                self.record.add("dtr", up=True)

    def run(self):
        print("PTY " + self.slave_path, flush=True)
        while True:
            now = time.monotonic()
            due = [s for s in self.scheduled if s[0] <= now]
            self.scheduled = [s for s in self.scheduled if s[0] > now]
            for _, fn in due:
                fn()
            # The host is read only while the line keeps up with it.
            if self.relay is not None and len(self.pending) < 65536:
                self.poller.register(self.relay.fileno(), select.POLLIN)
            self.poller.modify(self.master, select.POLLIN | (select.POLLOUT if self.pending else 0))
            events = dict(self.poller.poll(10))
            if self.relay is not None:
                try:
                    self.poller.unregister(self.relay.fileno())
                except (KeyError, ValueError):
                    pass
            line_events = events.get(self.master, 0)
            hung = bool(line_events & select.POLLHUP)
            # DTR comes up before what the line sends is read; what it sent
            # before it was closed is read before DTR goes down.
            if not hung:
                self.watch_dtr(False)
            if line_events & select.POLLIN:
                self.read_line()
            if hung:
                self.watch_dtr(True)
            if hung and not line_events & select.POLLIN:
                time.sleep(0.01)
            if self.pending and line_events & select.POLLOUT:
                self.flush()
            if self.relay is not None and events.get(self.relay.fileno(), 0):
                self.read_host()
            self.check_escape()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--config", help="a JSON file of the configuration")
    parser.add_argument("--record", help="where the JSON lines of the record go")
    args = parser.parse_args()
    config = {}
    if args.config:
        with open(args.config, encoding="utf-8") as f:
            config = json.load(f)
    Modem(config, Record(args.record)).run()


if __name__ == "__main__":
    sys.exit(main())
