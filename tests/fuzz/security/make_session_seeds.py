#!/usr/bin/python3
"""Writes seed inputs for fuzz_security_session into a folder:

    python3 make_session_seeds.py <folder>

The first byte of each seed is the target's mode (see session_fuzz.cpp)."""

import os
import sys

from cryptography.hazmat.primitives import serialization

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "data", "security")
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "host"))
import handshake  # noqa: E402
import wrapped  # noqa: E402


def der_length(n):
    if n < 0x80:
        return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(b)]) + b


def sequence(content):
    return b"\x30" + der_length(len(content)) + content


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    server = open(os.path.join(DATA, "host", "server.der"), "rb").read()
    identity = open(os.path.join(DATA, "host", "ip-identity.der"), "rb").read()
    items = len(server).to_bytes(2, "little") + server
    cert_list = len(items).to_bytes(2, "little") + items
    flight = (handshake.message(3, b"\x01\x00" + bytes(range(28)) + (9).to_bytes(2, "little"))
              + handshake.message(4, cert_list) + handshake.message(6, b""))
    key = serialization.load_pem_private_key(
        open(os.path.join(DATA, "anchors", "switch-key.key.pem"), "rb").read(), password=None)
    constant = open(os.path.join(DATA, "anchors", "switch-constant.bin"), "rb").read()
    # A PKCS #1 type 1 block over the raw constant, as "openssl pkeyutl -sign"
    # makes it: the private operation on 00 01 FF.. 00 constant.
    n = key.private_numbers().public_numbers.n
    d = key.private_numbers().d
    size = (n.bit_length() + 7) // 8
    block = b"\x00\x01" + b"\xff" * (size - 3 - len(constant)) + b"\x00" + constant
    token = pow(int.from_bytes(block, "big"), d, n).to_bytes(size, "big")
    seeds = {
        "handshake-whole": b"\x00\x00" + flight,
        "handshake-pieces": b"\x00\x07" + flight,
        "certificate-list": b"\x01" + cert_list,
        "stored-chain": b"\x02" + sequence(server),
        "stored-identity": b"\x03" + identity,
        "stored-record": b"\x04" + sequence(identity + b"\x05\x00"),
        "switch-token": b"\x05" + token,
    }
    # Contents under the fixed keys of the target's sessions (suite 9).
    host_keys = wrapped.session_keys(9, b"\x11" * 48, b"\x22" * 28, b"\x33" * 28)[1]
    inner = b"Xy" + bytes(range(40)) + b"\r"
    content = wrapped.wrap(inner, 1, host_keys, piece=16)
    blob = b"".join(bytes([len(p)]) + p for p in wrapped.packets(content, 5, 100))
    seeds["wrapped-packets"] = b"\x06" + blob
    seeds["ip-unwrap"] = b"\x07" + wrapped.wrap(b"text", 1, host_keys)
    seeds["ip-unwrap-selector"] = b"\x07" + wrapped.wrap(
        b"text", 2, wrapped.session_keys(4, b"\x11" * 48, b"\x22" * 28, b"\x33" * 28)[1], selector=4)
    seeds["record-legacy-shape"] = b"\x08" + bytes(24)
    seeds["record-current-shape"] = b"\x08" + b"QelguardRecord\x1a\x01" + bytes(8 + 8 + 20)
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
