"""The host simulator's security side checked on its own: its ciphers
against published vectors (RFC 2040 for RC5, RFC 2268 for RC2) and the
openssl command, and a wrapped content read back.

    python3 -m unittest test_security_peer   (in host/)
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import handshake  # noqa: E402
import wrapped  # noqa: E402


class Ciphers(unittest.TestCase):
    def test_rc5_vectors_of_rfc2040(self):
        rows = [(0, "00", "0000000000000000", "0000000000000000", "7a7bba4d79111d1e"),
                (1, "11", "0000000000000000", "0000000000000000", "2f759fe7ad86a378"),
                (12, "0102030405060708", "0102030405060708", "1020304050607080", "921f12485373b4f7"),
                (16, "01020304050607081020304050607080", "0102030405060708", "1020304050607080",
                 "dad6bda9dfe8f7e8"),
                (8, "0102030405", "7875dbf6738c6478", "0808080808080808", "8f34c3c681c99695")]
        for rounds, key, iv, plain, cipher in rows:
            args = (("rc5", rounds), bytes.fromhex(key), bytes.fromhex(iv))
            self.assertEqual(wrapped.crypt(*args, bytes.fromhex(plain), True).hex(), cipher)
            self.assertEqual(wrapped.crypt(*args, bytes.fromhex(cipher), False).hex(), plain)

    def test_rc2_vectors_of_rfc2268(self):
        rows = [("0000000000000000", 63, "ebb773f993278eff"), ("88bca90e90875a", 64, "6ccf4308974c267f"),
                ("88bca90e90875a7f0f79c384627bafb2", 64, "1a807d272bbe5db1"),
                ("88bca90e90875a7f0f79c384627bafb2", 128, "2269552ab0f85ca6")]
        for key, bits, cipher in rows:
            out = wrapped.crypt(("rc2", bits), bytes.fromhex(key), bytes(8), bytes(8), True)
            self.assertEqual(out.hex(), cipher)

    def test_desx_against_openssl(self):
        # openssl enc -desx-cbc, key 00..17, IV 01..08, eight zero bytes.
        out = wrapped.crypt(("desx", 0), bytes(range(24)), bytes(range(1, 9)), bytes(8) + bytes([8] * 8), True)
        self.assertEqual(out.hex(), "5ee8f70c9010e190bc053e30e1a494cb")


class Contents(unittest.TestCase):
    def test_every_suite_wraps_what_its_reader_takes(self):
        master, cr, sr = b"\x01" * 48, b"\x02" * 28, b"\x03" * 28
        for suite in handshake.OFFERED:
            host = wrapped.session_keys(suite, master, cr, sr)[1]
            content = wrapped.wrap(b"Xy\x00\x01\r", 5, host, piece=7)
            element = wrapped.read_whole(content)
            self.assertEqual(element.children[0].content, wrapped.OID_WRAPPED)
            self.assertEqual(wrapped._open_wrapped(element, host), wrapped.der(0x30, wrapped.integer(5)
                                                                                + wrapped.der(0x04, b"Xy\x00\x01\r")))


if __name__ == "__main__":
    unittest.main()
