"""The simulator's protocol-25 atoms: names, argument encodings, script lines."""
import unittest

from qelhost import atoms, rich, script


class RichAtoms(unittest.TestCase):
    def test_each_kind_encodes_its_argument(self):
        cases = [
            (("SET_READ_ONLY", 5), (25, 4, b"\x01")),
            (("RICH_SET_READ_ONLY", 0), (25, 4, b"\x00")),
            (("set_text_color", "0x0000ff"), (25, 17, b"\x00\x00\x00\xff")),
            (("SET_FONT_FACE", "Times New Roman"), (25, 20, b"Times New Roman")),
            (("GET_STYLE", None), (25, 14, b"")),
            (("SHOW_FORM", 1), (25, 37, b"\x01")),
        ]
        for args, expected in cases:
            self.assertEqual(rich.encode(*args), expected, args)

    def test_the_table_has_37_rows_without_atom_13(self):
        numbers = sorted(a for a, _ in rich.ATOMS.values())
        self.assertEqual(numbers, [n for n in range(38) if n != 13])

    def test_errors(self):
        for args in [("NO_SUCH", None), ("GET_STYLE", 1), ("SET_ALIGNMENT", None), ("SET_LIMIT", 1 << 32)]:
            with self.assertRaises(rich.RichError, msg=args):
                rich.encode(*args)

    def test_script_lines_decode_back(self):
        s = script.parse('stream AT 0x0101 proto 25\n'
                         'rich SET_ALIGNMENT 2\n'
                         'rich SET_FONT_FACE "Courier New"\n'
                         'end\n')
        payload = s.steps[0].packet[4:-1]  # token, SID, atoms, a trailing byte
        got = [(p, a, bytes(d)) for p, a, d in atoms.decode(payload)]
        self.assertEqual(got, [(0, 1, b"\x19"), (25, 7, b"\x00\x00\x00\x02"), (25, 20, b"Courier New"), (0, 2, b"")])
        with self.assertRaises(script.ScriptError):
            script.parse("stream AT 1 proto 25\nrich SET_ALIGNMENT\nend\n")


if __name__ == "__main__":
    unittest.main()
