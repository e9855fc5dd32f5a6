#!/usr/bin/env python3
"""PKCS #1 version 1.5 signatures on one message for the signature-check tests.

Usage: signature_cases.py <message file> <out folder> <PKCS #8 DER key>...

For each key (given by index in the order of the arguments) it writes
signatures into the out folder and prints one line per signature:
    <key index> <case> <digest> <expected 1 or 0> <file>
Good signatures come from the cryptography package; the bad ones are blocks
a careless check might take, made with the raw private operation (pow with
d), and, for a public exponent of 3, one made from the public key alone
(the cube root of a block with bytes after the DigestInfo). The tests hold
every answer of the library against `openssl dgst -verify`.
"""
import hashlib
import os
import random
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding

OIDS = {'sha1': bytes.fromhex('06052b0e03021a'), 'md5': bytes.fromhex('06082a864886f70d0205')}
NULL = b'\x05\x00'


def der(tag, content):
    n = len(content)
    if n < 0x80:
        head = bytes([tag, n])
    elif n < 0x100:
        head = bytes([tag, 0x81, n])
    else:
        head = bytes([tag, 0x82, n >> 8, n & 0xFF])
    return head + content


def digest_info(name, digest, params=NULL):
    return der(0x30, der(0x30, OIDS[name] + params) + der(0x04, digest))


def block(k, body, kind=1, filler=0xFF, rng=None):
    count = k - 3 - len(body)
    if kind == 2:
        pad = bytes(rng.randrange(1, 256) for _ in range(count))
    else:
        pad = bytes([filler]) * count
    return b'\x00' + bytes([kind]) + pad + b'\x00' + body


def cube_root_up(v):
    lo, hi = 0, 1 << ((v.bit_length() + 2) // 3 + 1)
    while lo < hi:
        mid = (lo + hi) // 2
        if mid ** 3 < v:
            lo = mid + 1
        else:
            hi = mid
    return lo


def forged(k, info):
    """A signature made without the private key: 00 01, eight FF, 00, the
    DigestInfo, then whatever bytes make the whole a perfect cube. None when
    the key is too short for the bytes after the DigestInfo to absorb the
    cube root's error."""
    prefix = b'\x00\x01' + b'\xff' * 8 + b'\x00' + info
    room = k - len(prefix)
    low = int.from_bytes(prefix + bytes(room), 'big')
    s = cube_root_up(low)
    if s ** 3 >= low + (1 << (8 * room)):
        return None
    return s.to_bytes(k, 'big')


def cases(key, message, rng):
    numbers = key.private_numbers()
    n, d, e = numbers.public_numbers.n, numbers.d, numbers.public_numbers.e
    k = (n.bit_length() + 7) // 8

    def raw(b):
        return pow(int.from_bytes(b, 'big'), d, n).to_bytes(k, 'big')

    sha1 = hashlib.sha1(message).digest()
    md5 = hashlib.md5(message).digest()
    good = digest_info('sha1', sha1)
    good_sig = key.sign(message, padding.PKCS1v15(), hashes.SHA1())
    yield 'cryptography-sha1', 'sha1', 1, good_sig
    yield 'cryptography-md5', 'md5', 1, key.sign(message, padding.PKCS1v15(), hashes.MD5())
    yield 'bytes-after-digestinfo', 'sha1', 0, raw(block(k, good + bytes(rng.randrange(256) for _ in range(9))))
    yield 'parameters-absent', 'sha1', 0, raw(block(k, digest_info('sha1', sha1, b'')))
    yield 'parameters-octet-string', 'sha1', 0, raw(block(k, digest_info('sha1', sha1, b'\x04\x00')))
    yield 'parameters-null-with-content', 'sha1', 0, raw(block(k, digest_info('sha1', sha1, b'\x05\x01\x00')))
    yield 'other-digest-value', 'sha1', 0, raw(block(k, digest_info('sha1', hashlib.sha1(message + b'!').digest())))
    yield 'md5-digestinfo-as-sha1', 'sha1', 0, raw(block(k, digest_info('md5', md5)))
    yield 'block-type-2', 'sha1', 0, raw(block(k, good, kind=2, rng=rng))
    yield 'padding-not-ff', 'sha1', 0, raw(block(k, good, filler=0xFE))
    # One byte short: the same block without its leading 00, as a number of k - 1 bytes.
    yield 'short-block', 'sha1', 0, raw(b'\x00' + block(k - 1, good)[1:])
    yield 'signature-one-byte-long', 'sha1', 0, b'\x00' + good_sig
    yield 'signature-one-byte-short', 'sha1', 0, good_sig[1:]
    yield 'signature-is-modulus', 'sha1', 0, n.to_bytes(k, 'big')
    if e == 3:
        f = forged(k, good)
        if f is not None:
            yield 'cube-root-forgery', 'sha1', 0, f


def main():
    message = open(sys.argv[1], 'rb').read()
    out = sys.argv[2]
    rng = random.Random(46)
    for index, path in enumerate(sys.argv[3:]):
        key = serialization.load_der_private_key(open(path, 'rb').read(), password=None)
        for name, digest, expected, signature in cases(key, message, rng):
            file = os.path.join(out, '%d.%s.sig' % (index, name))
            with open(file, 'wb') as f:
                f.write(signature)
            print(index, name, digest, expected, file)


if __name__ == '__main__':
    main()
