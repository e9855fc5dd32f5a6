"""The modem peer's own tests: commands, dialling, the network's attention
line with the relay to a host, the escape and DTR."""

import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import tty
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


class Peer:
    def __init__(self, config):
        self.dir = tempfile.mkdtemp()
        self.record = os.path.join(self.dir, "record.jsonl")
        path = os.path.join(self.dir, "config.json")
        with open(path, "w") as f:
            json.dump(config, f)
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "modempeer.py"), "--config", path,
                                      "--record", self.record], stdout=subprocess.PIPE, text=True)
        self.slave = self.proc.stdout.readline().split()[1]
        self.fd = os.open(self.slave, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd)

    def talk(self, data, wait=0.3):
        os.write(self.fd, data)
        return self.read(wait)

    def read(self, wait):
        end = time.monotonic() + wait
        out = b""
        while time.monotonic() < end:
            try:
                out += os.read(self.fd, 4096)
            except BlockingIOError:
                time.sleep(0.01)
        return out

    def events(self):
        with open(self.record) as f:
            return [json.loads(line) for line in f if line.strip()]

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None
        time.sleep(0.2)
        self.proc.terminate()
        self.proc.wait()


class ModemPeerTest(unittest.TestCase):
    def test_commands_registers_and_identification(self):
        peer = Peer({"ident": {"4": "QELMODEM 28800"}})
        try:
            self.assertEqual(peer.talk(b"AT\r"), b"AT\r\r\nOK\r\n")
            self.assertEqual(peer.talk(b"ATE0 S7=45\r"), b"ATE0 S7=45\r\r\nOK\r\n")
            self.assertEqual(peer.talk(b"ATS7?\r"), b"\r\n045\r\n\r\nOK\r\n")
            self.assertEqual(peer.talk(b"ATI4\r"), b"\r\nQELMODEM 28800\r\n\r\nOK\r\n")
            self.assertEqual(peer.talk(b"ATI9\r"), b"\r\nERROR\r\n")
            self.assertEqual(peer.talk(b"ATY\r"), b"\r\nERROR\r\n")
            self.assertEqual(peer.talk(b"+++ATH\r"), b"\r\nOK\r\n")  # characters before AT are skipped
        finally:
            peer.close()

    def test_dial_answers_in_turn_and_checks_the_tone(self):
        peer = Peer({"echo": False, "dial": [{"answer": "BUSY", "delay": 50}, {"answer": "NO CARRIER", "delay": 50}],
                     "dial_tone": False})
        try:
            self.assertEqual(peer.talk(b"ATDT5551234\r"), b"\r\nBUSY\r\n")
            self.assertEqual(peer.talk(b"ATDP5551234\r"), b"\r\nNO CARRIER\r\n")
            self.assertEqual(peer.talk(b"ATDT5551234\r"), b"\r\nNO CARRIER\r\n")
            self.assertEqual(peer.talk(b"ATDT;\r"), b"\r\nNO DIALTONE\r\n")
            dials = [(e["method"], e["number"]) for e in peer.events() if e["event"] == "dial"]
            self.assertEqual(dials, [("T", "5551234"), ("P", "5551234"), ("T", "5551234"), ("T", "")])
        finally:
            peer.close()

    def test_attention_relays_to_the_host_until_it_closes(self):
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        got = []

        def host():
            conn, _ = server.accept()
            conn.sendall(b"from host")
            got.append(conn.recv(100))
            conn.close()

        thread = threading.Thread(target=host)
        thread.start()
        peer = Peer({"echo": False, "host": "127.0.0.1:%d" % server.getsockname()[1], "guard_ms": 200})
        try:
            self.assertEqual(peer.talk(b"ATDT1\r"), b"\r\nCONNECT 28800\r\n")
            self.assertEqual(peer.talk(b"C 3106*windows 0001\r", 0.5), b"\r\nONLINE\r\nfrom host")
            # The host takes the bytes and closes: the call ends.
            self.assertEqual(peer.talk(b"to host", 0.5), b"\r\nNO CARRIER\r\n")
        finally:
            peer.close()
            thread.join()
            server.close()
        self.assertEqual(got, [b"to host"])
        events = [e["event"] for e in peer.events()]
        self.assertIn("relay-start", events)
        self.assertIn("attention", events)
        self.assertLess(events.index("relay-end"), events.index("hangup"))

    def test_escape_returns_to_commands_and_dtr_drop_hangs_up(self):
        peer = Peer({"echo": False, "guard_ms": 200})
        try:
            self.assertEqual(peer.talk(b"ATDT1\r"), b"\r\nCONNECT 28800\r\n")
            time.sleep(0.3)
            self.assertEqual(peer.talk(b"+++", 0.6), b"\r\nOK\r\n")
            self.assertEqual(peer.talk(b"ATO\r"), b"\r\nCONNECT 28800\r\n")
            self.assertEqual(peer.talk(b"~QLINK START 28800\r"), b"~QLINK UP\r")
        finally:
            peer.close()
        events = [(e["event"], e.get("why", e.get("up"))) for e in peer.events()]
        self.assertIn(("escape", None), events)
        self.assertEqual(events[-2:], [("dtr", False), ("hangup", "DTR")])


if __name__ == "__main__":
    unittest.main()
