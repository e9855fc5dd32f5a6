"""scripts/run as a user meets it, run headless against the client a build
made: the line it prints, where a relative snapshot goes, a snapshot that
cannot be written, a second start that hands over, the demo host it starts
and stops with the client.

usage: run_script_test.py <source folder> <build folder> [unittest names]
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = BUILD = ""
PNG = b"\x89PNG\r\n\x1a\n"
HANDED_OVER = "Qelmain: a client is already running; the command line went to it"


class RunScript(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qel_run_")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.app = os.path.join(self.root, "app")
        self.runtime = os.path.join(self.root, "run")
        os.mkdir(self.runtime, 0o700)
        self.here = os.path.join(self.root, "work", "sub")
        os.makedirs(self.here)
        self.record = os.path.join(self.root, "host-record.jsonl")

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("QEL_") and k not in ("DISPLAY", "XDG_RUNTIME_DIR")}
        env.update(QEL_RUN_BUILD=BUILD, QEL_RUN_APP=self.app,
                   QEL_WINDIR=os.path.join(self.root, "WINDOWS"),
                   XDG_RUNTIME_DIR=self.runtime)
        env.update(extra)
        return env

    def start(self, args=(), **extra):
        return subprocess.Popen([os.path.join(SOURCE, "scripts", "run"), *args], cwd=self.here,
                                env=self.env(**extra), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)

    def run_script(self, args=(), **extra):
        p = self.start(args, **extra)
        out, err = p.communicate(timeout=100)
        return p.returncode, out, err

    def test_RelativeSnapshotIsTakenFromTheStartingFolder(self):
        os.mkdir(os.path.join(self.here, "shots"))
        code, out, err = self.run_script(QEL_SNAPSHOT="shots/screen.png", QEL_EXIT_AFTER_MS="300",
                                         QEL_HOST_RECORD=self.record)
        self.assertEqual(code, 0, err)
        shot = os.path.join(self.here, "shots", "screen.png")
        with open(shot, "rb") as f:
            self.assertEqual(f.read(8), PNG)
        self.assertFalse(os.path.exists(os.path.join(SOURCE, "shots")))
        # One line tells what happens: headless, where the snapshot goes, how
        # it ends.
        lines = [l for l in out.splitlines() if l.startswith("run:")]
        self.assertEqual(len(lines), 1, out)
        self.assertIn("headless", lines[0])
        self.assertIn(shot, lines[0])
        self.assertIn("300 ms", lines[0])
        self.assertIn("Ctrl+C", lines[0])

        # A second run keeps what the client stored in its folder; without
        # a timer the line says how to end it.
        with open(os.path.join(self.app, "qel.ini"), "a") as f:
            f.write("[RunScriptTest]\nkept=1\n")
        p = self.start(QEL_HOST_RECORD=self.record)
        first = p.stdout.readline()
        p.send_signal(signal.SIGINT)  # Ctrl+C
        p.communicate(timeout=60)
        self.assertEqual(p.returncode, -signal.SIGINT)
        self.assertIn("Ctrl+C ends it", first)
        self.assertIn("QEL_EXIT_AFTER_MS", first)
        with open(os.path.join(self.app, "qel.ini")) as f:
            self.assertIn("kept=1", f.read())

    def test_SnapshotThatCannotBeWrittenStopsBeforeStarting(self):
        cases = [
            ("nowhere/screen.png", os.path.join(self.here, "nowhere/screen.png"), 2),
            (".", self.here + "/.", 2),  # a folder
            # A folder that the check lets through (root may write anywhere)
            # whose files cannot be made: the client says so on its way out.
            ("/proc/qel-screen.png", "/proc/qel-screen.png", None),
        ]
        for given, shown, expected in cases:
            with self.subTest(snapshot=given):
                code, out, err = self.run_script(QEL_SNAPSHOT=given, QEL_EXIT_AFTER_MS="200")
                if expected is not None:
                    self.assertEqual(code, expected, err)
                    self.assertFalse(os.path.exists(self.app))  # nothing laid out or started
                else:
                    self.assertNotEqual(code, 0, err)
                self.assertIn("cannot write the snapshot " + shown, err)
                self.assertEqual(len([l for l in err.splitlines() if "snapshot" in l]), 1, err)

    def test_SecondStartHandsOverAndLeavesTheRunningClientsFolder(self):
        # The first client stays long enough for a slow second start to find
        # it (it is ended by Ctrl+C below); a second start that failed to
        # hand over closes itself soon rather than running on.
        first = self.start(QEL_EXIT_AFTER_MS="120000", QEL_HOST_RECORD=self.record)
        self.addCleanup(lambda: first.poll() is None and first.kill())
        # The client's window socket: its frame follows shortly (the second
        # start waits for it).
        # On a loaded machine the script's own checks before the client
        # starts can take tens of seconds.
        for _ in range(1600):
            if self.client_socket() or first.poll() is not None:
                break
            time.sleep(0.05)
        self.assertIsNone(first.poll(), "the first client ended before its window socket was there")
        marker = os.path.join(self.app, "IDB", "marker")
        open(marker, "w").close()
        hosts = self.hosts()
        self.assertEqual(len(hosts), 1)
        code, out, err = self.run_script(["/open"], QEL_EXIT_AFTER_MS="300", QEL_HOST_RECORD=self.record)
        self.assertEqual(code, 0, err)
        self.assertEqual(out.splitlines(), [HANDED_OVER], err)
        self.assertTrue(os.path.exists(marker))
        # The second start started no host of its own.
        self.assertEqual(self.hosts(), hosts)
        first.send_signal(signal.SIGINT)
        out, err = first.communicate(timeout=60)
        self.assertEqual(first.returncode, -signal.SIGINT, err)
        self.assertEqual(self.hosts(), [])

    def client_socket(self):
        """Whether the client of this test's folder has its window socket
        (the script runs the client as a child, and the tools that lay the
        folder out make sockets of their own)."""
        sockets = os.path.join(self.runtime, "qelora")
        if not os.path.isdir(sockets):
            return False
        for name in os.listdir(sockets):
            if not name.endswith(".sock"):
                continue
            try:
                exe = os.readlink("/proc/%s/exe" % name[:-5])
            except OSError:
                continue
            if exe == os.path.join(self.app, "Qelmain"):
                return True
        return False

    def hosts(self):
        """The ids of the host processes that write this test's record."""
        found = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    words = f.read().split(b"\0")
            except OSError:
                continue
            if any(w.endswith(b"hostsim.py") for w in words) and self.record.encode() in words:
                found.append(int(pid))
        return sorted(found)

    def test_DemoHostRunsAsLongAsTheClient(self):
        code, out, err = self.run_script(QEL_EXIT_AFTER_MS="300", QEL_HOST_RECORD=self.record)
        self.assertEqual(code, 0, err)
        lines = [l for l in out.splitlines() if l.startswith("run:")]
        self.assertEqual(len(lines), 1, out)
        self.assertRegex(lines[0], r"the demo host listens on 127\.0\.0\.1:\d+ \(record: %s\)" % re.escape(self.record))
        self.assertEqual(self.hosts(), [])
        self.assertTrue(os.path.exists(self.record))
        # The member's settings do not name the host.
        ini = os.path.join(self.app, "qel.ini")
        if os.path.exists(ini):
            with open(ini) as f:
                self.assertNotIn("[Qelwire]", f.read())

        # Ctrl+C ends the client and the host with it.
        p = self.start(QEL_HOST_RECORD=self.record)
        first = p.stdout.readline()
        self.assertIn("demo host listens", first)
        self.assertEqual(len(self.hosts()), 1)
        p.send_signal(signal.SIGINT)
        p.communicate(timeout=60)
        self.assertEqual(p.returncode, -signal.SIGINT)
        self.assertEqual(self.hosts(), [])

    def test_HostCanBeNamedOrLeftOut(self):
        code, out, err = self.run_script(QEL_EXIT_AFTER_MS="200", QEL_HOST="none", QEL_HOST_RECORD=self.record)
        self.assertEqual(code, 0, err)
        self.assertIn("no host started (QEL_HOST=none)", out)
        self.assertFalse(os.path.exists(self.record))
        code, out, err = self.run_script(QEL_EXIT_AFTER_MS="200", QEL_HOST="localhost:7420")
        self.assertEqual(code, 0, err)
        self.assertIn("the client's host is 127.0.0.1:7420", out)
        code, out, err = self.run_script(QEL_EXIT_AFTER_MS="200", QEL_HOST="10.0.0.1:7420")
        self.assertEqual(code, 2)
        self.assertIn("not a loopback address", err)


if __name__ == "__main__":
    SOURCE, BUILD = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]])
