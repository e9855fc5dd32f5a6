#!/usr/bin/python3
"""The actions of stored forms as the form compiler writes them: a block
"action <RID>" ... "end" becomes a record of <GID>.ACT beside the form, whose
atoms the host simulator's independent decoder reads back; a damaged block is
refused with the line it is on; a form without actions writes none.

usage: form_actions_check.py <FORMS folder of the build>
"""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
COMPILER = os.path.join(HERE, "..", "..", "tools", "display", "forms", "compile_forms.py")
sys.path.insert(0, os.path.join(HERE, "..", "..", "host"))

from qelhost import atoms  # noqa: E402

FORMS = None  # the build's folder, from the command line

HEAD = """form 0x00123456
uni START_STREAM
man START_OBJECT u8:1 text:"Test"
man PRESET_RID u32:12
man START_OBJECT u8:7 text:"Go"
man END_OBJECT
"""
TAIL = """man END_OBJECT
uni END_STREAM
"""


def records(data):
    """The (RID, atoms) records of an actions file, read little-endian."""
    out, pos = [], 0
    while pos < len(data):
        rid = int.from_bytes(data[pos:pos + 4], "little")
        length = int.from_bytes(data[pos + 4:pos + 6], "little")
        out.append((rid, atoms.decode(data[pos + 6:pos + 6 + length])))
        pos += 6 + length
    return out


class FormActions(unittest.TestCase):
    def compile(self, body):
        self.dir = tempfile.mkdtemp()
        source = os.path.join(self.dir, "test.form")
        with open(source, "w") as f:
            f.write(HEAD + body + TAIL)
        return subprocess.run([sys.executable, COMPILER, self.dir, source], capture_output=True, text=True)

    def test_an_action_is_kept_beside_the_form_and_its_atoms_read_back(self):
        result = self.compile("action 12\n  57 36 u8:3\n  man CLOSE_GID u32:0x00123456\nend\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(self.dir, "00123456.ACT"), "rb") as f:
            kept = records(f.read())
        self.assertEqual(kept, [(12, [(0, 1, b""), (57, 36, b"\x03"), (1, 27, b"\x00\x12\x34\x56"), (0, 2, b"")])])
        # The form's own atoms hold nothing of the action.
        with open(os.path.join(self.dir, "00123456"), "rb") as f:
            self.assertNotIn(57, [p for p, a, d in atoms.decode(f.read())])
        # Compiled again without it, the form leaves no old actions behind.
        source = os.path.join(self.dir, "test.form")
        with open(source, "w") as f:
            f.write(HEAD + TAIL)
        subprocess.run([sys.executable, COMPILER, self.dir, source], check=True)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "00123456.ACT")))

    def test_damaged_blocks_are_refused_with_their_line(self):
        cases = [
            ("action 12\n  57 36 u8:3\n", "test.form:7: the action for RID 12 has no end"),
            ("end\n", "test.form:7: end without an action"),
            ("action 12\naction 12\n", "test.form:8: action inside the action of line 7"),
            ("action 12\nend\n", "test.form:8: the action for RID 12 has no atoms"),
            ("action 12\n57 36 u8:3\nend\naction 12\n", "test.form:10: a second action for RID 12"),
            ("action 0\n", "test.form:7: RID out of range"),
            ("action\n", "test.form:7: action takes one RID"),
            ("action 12\n  57 36 u8:300\nend\n", "test.form:8: u8 out of range"),
            ("action 12\n  200 36\nend\n", "test.form:8: protocol or atom out of range"),
            ("action 13\n  57 36 u8:3\nend\n", "test.form: an action for RID 13, which no object of the form has"),
        ]
        for body, message in cases:
            with self.subTest(body=body):
                result = self.compile(body)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                self.assertEqual([n for n in os.listdir(self.dir) if n.endswith(".ACT")], [])

    def test_actions_of_another_form_are_named_by_its_gid(self):
        result = self.compile("actions-of 0x3\naction 12\n  57 36 u8:3\nend\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if n.endswith(".ACT")), ["00000003.ACT"])

    def test_sign_on_status_and_main_toolbar_buttons_reach_their_tools(self):
        def kept(gid):
            with open(os.path.join(FORMS, "%08X.ACT" % gid), "rb") as f:
                return {rid: [(p, a, d) for p, a, d in stream if p != 0 or a not in (1, 2)]
                        for rid, stream in records(f.read())}
        sign_on = kept(0x002000DD)
        # Sign On: the chosen location made current (organizer atom 45 on the
        # location list), the status form, then the DICE connect atom.
        self.assertEqual(sign_on[12], [(1, 10, b"\x00\x00\x00\x05"), (24, 45, b"\x00\x00\x00\x00"),
                                       (0, 19, b"\x00\x20\x17\x71"), (57, 10, b"")])
        self.assertEqual(sign_on[13], [(57, 19, b"\x14")])          # Setup: the set-up by the keys held
        self.assertEqual(kept(0x00201771)[12], [(57, 11, b"")])      # Cancel
        toolbar = kept(0x00000003)
        self.assertEqual(toolbar, {
            1: [(17, 29, b"\x1d"), (17, 29, b"\x2f")],              # Read: the mailbox, new mail listed
            2: [(17, 54, b"\x00")],                                 # Write: a compose form
            3: [(0, 19, b"\x00\x20\x12\x0b")],                     # Places: the favourite places
            4: [(1, 35, b"\x09")],                                  # Find: Find in Top Window
        })

    def test_the_access_number_buttons_send_their_commands(self):
        expected = {
            0x00295202: {12: 3},                              # search
            0x00297B50: {12: 3, 13: 14},                      # search after an update
            0x00295205: {12: 8, 3: 7, 4: 9, 5: 10, 6: 11, 7: 12},  # results
            0x0029438E: {12: 8},                              # number information
            0x00295EA7: {12: 13},                             # add a number
            0x002015FA: {12: 5, 13: 6},                       # dial for access numbers
        }
        for gid, commands in expected.items():
            with self.subTest(form="%08X" % gid):
                with open(os.path.join(FORMS, "%08X.ACT" % gid), "rb") as f:
                    kept = dict(records(f.read()))
                sent = {rid: [d for p, a, d in stream if (p, a) == (57, 36)] for rid, stream in kept.items()}
                self.assertEqual(sent, {rid: [bytes([n])] for rid, n in commands.items()})


if __name__ == "__main__":
    FORMS = sys.argv.pop(1)
    unittest.main()
