#!/usr/bin/python3
"""The host's side of wrapped data, for the client's tests.

Written from the documentation of the wrapped-content format (the header of
the client's stages and the description of wrapped data), sharing nothing
with the client. A content is a BER ContentInfo:

  SEQUENCE { contentType OID, [0] EXPLICIT content }

  pkcs7-data                      an OCTET STRING of plain data
  2.25.<n>.1 (wrapped)            SEQUENCE { version INTEGER,
                                    macAlgorithm SEQUENCE { OID, OCTET STRING prefix },
                                    SEQUENCE { pkcs7-data OID, cipher AlgorithmIdentifier,
                                               [0] OCTET STRING pieces },
                                    mac OCTET STRING }
  2.25.<n>.2 (selector-wrapped)   SEQUENCE { version INTEGER, suite INTEGER, ContentInfo }

The MAC is HMAC(MAC secret, prefix || plaintext). What the client wraps is
SEQUENCE { INTEGER number, SEQUENCE { its bytes } }; what the host wraps is
SEQUENCE { INTEGER number, OCTET STRING inner packet }.

Ciphers, each in CBC mode with PKCS #5 padding: DES and triple DES through
python3-cryptography, DESX from DES and its two whiteners, RC2 through the
"openssl enc" command (legacy provider) when the effective key bits are the
key's own, else through PyCryptodome's RC2 (which takes effective key bits),
RC5-32 of our own from RFC 2040.
"""

import hashlib
import hmac
import os
import subprocess
import tempfile

try:  # newer releases keep the old ciphers apart
    from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
except ImportError:
    from cryptography.hazmat.primitives.ciphers.algorithms import TripleDES
from cryptography.hazmat.primitives.ciphers import Cipher, modes

import handshake

OID_DATA = bytes.fromhex("2a864886f70d010701")
_ARC = bytes.fromhex("6981f89d9792d3b3aabdc18a93cfcbd1e0aebe42")
OID_WRAPPED = _ARC + b"\x01"
OID_SELECTOR = _ARC + b"\x02"
_MAC_ARC = bytes.fromhex("6981de9c95e3c9d3d2adb39e90df8ba0e9fe9614")
OID_MAC = {"md5": _MAC_ARC + b"\x01", "sha1": _MAC_ARC + b"\x02"}
OID_DES = bytes.fromhex("2b0e030207")
OID_DES_EDE3 = bytes.fromhex("2a864886f70d0307")
OID_DESX = bytes.fromhex("2a864886f70d0306")
OID_RC2 = bytes.fromhex("2a864886f70d0302")
OID_RC5 = bytes.fromhex("2a864886f70d0309")
# RC2 parameter versions of the effective key bits (RFC 2268), those in use.
RC2_VERSION = {40: 160, 56: 52, 64: 120, 128: 58}


class WrapError(Exception):
    pass


# ---- BER ------------------------------------------------------------------------------------

class Element:
    def __init__(self, cls, constructed, tag, content=b"", children=None, indefinite=False):
        self.cls, self.constructed, self.tag = cls, constructed, tag
        self.content = content
        self.children = children or []
        self.indefinite = indefinite

    def is_(self, tag, cls=0):
        return self.tag == tag and self.cls == cls

    def data(self):
        """The octets of a string, its pieces joined when constructed."""
        if not self.constructed:
            return self.content
        return b"".join(c.data() for c in self.children)


def read(buf, pos=0, depth=0):
    """One element at pos: (element, position after it)."""
    if depth > 32:
        raise WrapError("nesting")
    if pos + 2 > len(buf):
        raise WrapError("short header")
    first = buf[pos]
    cls, constructed, tag = first >> 6, bool(first & 0x20), first & 0x1F
    pos += 1
    if tag == 0x1F:
        tag = 0
        while True:
            b = buf[pos]
            pos += 1
            tag = (tag << 7) | (b & 0x7F)
            if not b & 0x80:
                break
    n = buf[pos]
    pos += 1
    if n == 0x80:
        if not constructed:
            raise WrapError("indefinite primitive")
        children = []
        while buf[pos:pos + 2] != b"\x00\x00":
            child, pos = read(buf, pos, depth + 1)
            children.append(child)
        return Element(cls, True, tag, children=children, indefinite=True), pos + 2
    if n & 0x80:
        count = n & 0x7F
        n = int.from_bytes(buf[pos:pos + count], "big")
        pos += count
    end = pos + n
    if end > len(buf):
        raise WrapError("element past the end")
    if not constructed:
        return Element(cls, False, tag, buf[pos:end]), end
    children = []
    while pos < end:
        child, pos = read(buf, pos, depth + 1)
        children.append(child)
    if pos != end:
        raise WrapError("inner element past its parent")
    return Element(cls, True, tag, children=children), end


def read_whole(buf):
    e, end = read(buf)
    if end != len(buf):
        raise WrapError("bytes after the element")
    return e


def der(tag_byte, content):
    n = len(content)
    if n < 0x80:
        length = bytes([n])
    else:
        b = n.to_bytes((n.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(b)]) + b
    return bytes([tag_byte]) + length + content


def integer(value):
    b = value.to_bytes(max(1, (value.bit_length() + 8) // 8), "big", signed=True)
    return der(0x02, b)


def indefinite(tag_byte, *parts):
    return bytes([tag_byte, 0x80]) + b"".join(parts) + b"\x00\x00"


# ---- Ciphers ----------------------------------------------------------------------------------

def pad(data):
    n = 8 - len(data) % 8
    return data + bytes([n]) * n


def unpad(data):
    if not data or len(data) % 8 or not 1 <= data[-1] <= 8 or data[-data[-1]:] != bytes([data[-1]]) * data[-1]:
        raise WrapError("padding")
    return data[:-data[-1]]


def _cbc(block, iv, data, encrypt):
    out, prev = [], iv
    for i in range(0, len(data), 8):
        chunk = data[i:i + 8]
        if encrypt:
            prev = block(bytes(a ^ b for a, b in zip(chunk, prev)))
            out.append(prev)
        else:
            out.append(bytes(a ^ b for a, b in zip(block(chunk), prev)))
            prev = chunk
    return b"".join(out)


def _des_block(key, encrypt):
    c = Cipher(TripleDES(key * 3 if len(key) == 8 else key), modes.ECB())

    def block(b):
        x = c.encryptor() if encrypt else c.decryptor()
        return x.update(b) + x.finalize()
    return block


def _rc5_block(key, rounds, encrypt):
    """RC5-32/rounds (RFC 2040)."""
    mask = 0xFFFFFFFF
    rotl = lambda v, s: ((v << (s & 31)) | (v >> (32 - (s & 31)))) & mask  # noqa: E731
    rotr = lambda v, s: ((v >> (s & 31)) | (v << (32 - (s & 31)))) & mask  # noqa: E731
    c = max(1, (len(key) + 3) // 4)
    words = [int.from_bytes(key[4 * i:4 * i + 4].ljust(4, b"\0"), "little") for i in range(c)]
    t = 2 * (rounds + 1)
    s = [(0xB7E15163 + i * 0x9E3779B9) & mask for i in range(t)]
    a = b = i = j = 0
    for _ in range(3 * max(t, c)):
        a = s[i] = rotl((s[i] + a + b) & mask, 3)
        b = words[j] = rotl((words[j] + a + b) & mask, a + b)
        i, j = (i + 1) % t, (j + 1) % c

    def block(data):
        x, y = int.from_bytes(data[:4], "little"), int.from_bytes(data[4:], "little")
        if encrypt:
            x, y = (x + s[0]) & mask, (y + s[1]) & mask
            for r in range(1, rounds + 1):
                x = (rotl(x ^ y, y) + s[2 * r]) & mask
                y = (rotl(y ^ x, x) + s[2 * r + 1]) & mask
        else:
            for r in range(rounds, 0, -1):
                y = rotr((y - s[2 * r + 1]) & mask, x) ^ x
                x = rotr((x - s[2 * r]) & mask, y) ^ y
            x, y = (x - s[0]) & mask, (y - s[1]) & mask
        return x.to_bytes(4, "little") + y.to_bytes(4, "little")
    return block


# RC2 with effective key bits through PyCryptodome as Debian installs it
# (python3-pycryptodome), run by the system's interpreter, which need not be
# the one running this peer. The data is whole blocks; arguments go as hex.
_RC2_SCRIPT = """
import sys
from Cryptodome.Cipher import ARC2
key, bits, iv, data, encrypt = sys.stdin.read().split()
cipher = ARC2.new(bytes.fromhex(key), ARC2.MODE_CBC, iv=bytes.fromhex(iv), effective_keylen=int(bits))
data = bytes.fromhex(data[1:])
sys.stdout.write((cipher.encrypt(data) if encrypt == "1" else cipher.decrypt(data)).hex())
"""


def _rc2_bits(key, bits, iv, data, encrypt):
    args = " ".join([key.hex(), str(bits), iv.hex(), "x" + data.hex(), "1" if encrypt else "0"])
    out = subprocess.run(["/usr/bin/python3", "-c", _RC2_SCRIPT], input=args, capture_output=True, text=True,
                         check=True)
    return bytes.fromhex(out.stdout)


def _rc2_openssl(key, iv, data, encrypt):
    name = {5: "rc2-40-cbc", 8: "rc2-64-cbc", 16: "rc2-cbc"}[len(key)]
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "in")
        with open(src, "wb") as f:
            f.write(data)
        out = subprocess.run(["openssl", "enc", "-" + name, "-e" if encrypt else "-d", "-nopad", "-K", key.hex(),
                              "-iv", iv.hex(), "-provider", "legacy", "-provider", "default", "-in", src],
                             capture_output=True, check=True)
        return out.stdout


def crypt(spec, key, iv, data, encrypt):
    """CBC over whole blocks (no padding) of spec = (cipher, parameter)."""
    cipher, parameter = spec
    if cipher in ("des", "des-ede3"):
        return _cbc(_des_block(key, encrypt), iv, data, encrypt)
    if cipher == "desx":
        inner, w_in, w_out = _des_block(key[:8], encrypt), key[8:16], key[16:24]
        xor = lambda a, b: bytes(x ^ y for x, y in zip(a, b))  # noqa: E731
        if encrypt:
            return _cbc(lambda b: xor(inner(xor(b, w_in)), w_out), iv, data, True)
        return _cbc(lambda b: xor(inner(xor(b, w_out)), w_in), iv, data, False)
    if cipher == "rc5":
        return _cbc(_rc5_block(key, parameter, encrypt), iv, data, encrypt)
    if cipher == "rc2":
        if parameter == 8 * len(key) and len(key) in (5, 8, 16):
            return _rc2_openssl(key, iv, data, encrypt)
        return _rc2_bits(key, parameter, iv, data, encrypt)
    raise WrapError("cipher " + cipher)


# ---- Algorithm identifiers ----------------------------------------------------------------------

def cipher_identifier(spec, iv):
    cipher, parameter = spec
    if cipher == "rc2":
        params = der(0x30, integer(RC2_VERSION[parameter]) + der(0x04, iv))
        return der(0x30, der(0x06, OID_RC2) + params)
    if cipher == "rc5":
        params = der(0x30, integer(16) + integer(parameter) + integer(32) + der(0x04, iv))
        return der(0x30, der(0x06, OID_RC5) + params)
    oid = {"des": OID_DES, "des-ede3": OID_DES_EDE3, "desx": OID_DESX}[cipher]
    return der(0x30, der(0x06, oid) + der(0x04, iv))


def read_cipher_identifier(element, spec):
    """The IV of an identifier, which must name the suite's cipher."""
    cipher, parameter = spec
    oid, params = element.children[0], element.children[1]
    expected = {"des": OID_DES, "des-ede3": OID_DES_EDE3, "desx": OID_DESX, "rc2": OID_RC2, "rc5": OID_RC5}[cipher]
    if oid.content != expected:
        raise WrapError("cipher identifier")
    if cipher == "rc2":
        version, iv = params.children
        if int.from_bytes(version.content, "big") != RC2_VERSION[parameter]:
            raise WrapError("rc2 version")
        return iv.content
    if cipher == "rc5":
        version, rounds, size, iv = params.children
        if [int.from_bytes(x.content, "big") for x in (version, rounds, size)] != [16, parameter, 32]:
            raise WrapError("rc5 parameters")
        return iv.content
    return params.content


# ---- Keys -----------------------------------------------------------------------------------------

class Keys:
    """One direction's keys of a suite: (cipher, parameter), write key, MAC
    secret and digest."""

    def __init__(self, suite, key, mac):
        cipher, _, _, parameter, digest = handshake.SUITES[suite]
        self.suite = suite
        self.spec = (cipher, parameter)
        self.key, self.mac, self.digest = key, mac, digest


def session_keys(suite, master, client_random, server_random):
    """(what the client sends under, what the host sends under)."""
    k = handshake.derive(suite, master, client_random, server_random)
    return Keys(suite, k["client_key"], k["client_mac"]), Keys(suite, k["server_key"], k["server_mac"])


# ---- Contents ---------------------------------------------------------------------------------------

def unwrap(content, keys_of_suite):
    """A content the client wrapped: (number, its bytes). keys_of_suite(n)
    gives the client's keys of suite n (None: the negotiated suite)."""
    ci = read_whole(content)
    oid, body = ci.children[0].content, ci.children[1]
    if oid == OID_SELECTOR:
        version, suite, inner = body.children[0].children
        plain = _open_wrapped(inner, keys_of_suite(int.from_bytes(suite.content, "big")))
    elif oid == OID_WRAPPED:
        plain = _open_wrapped(ci, keys_of_suite(None))
    else:
        raise WrapError("content type")
    # 30 80, the INTEGER, 30 80, the caller's bytes as they were given, then
    # two end-of-contents pairs.
    if plain[:2] != b"\x30\x80" or plain[-4:] != bytes(4):
        raise WrapError("plaintext")
    number, pos = read(plain, 2)
    if not number.is_(2) or plain[pos:pos + 2] != b"\x30\x80":
        raise WrapError("plaintext")
    return int.from_bytes(number.content, "big", signed=True), plain[pos + 2:-4]


def _open_wrapped(ci, keys):
    if ci.children[0].content != OID_WRAPPED:
        raise WrapError("inner content type")
    version, mac_alg, enc, mac_value = ci.children[1].children[0].children
    if mac_alg.children[0].content != OID_MAC[keys.digest]:
        raise WrapError("mac identifier")
    prefix = mac_alg.children[1].content
    data_type, cipher_alg, pieces = enc.children
    if data_type.content != OID_DATA:
        raise WrapError("encrypted content type")
    iv = read_cipher_identifier(cipher_alg, keys.spec)
    plain = unpad(crypt(keys.spec, keys.key, iv, pieces.data(), False))
    expected = hmac.new(keys.mac, prefix + plain, keys.digest).digest()
    if not hmac.compare_digest(expected, mac_value.content):
        raise WrapError("mac")
    return plain


def wrap(inner, number, keys, selector=None, piece=40, fault=None, random=os.urandom):
    """A content the host sends: SEQUENCE { number, OCTET STRING inner }
    enciphered and MACed with keys (of the selector's suite when given),
    the ciphertext in pieces of the given size. fault changes one part
    after the MAC is made: "ciphertext", "iv", "mac", "oid" (the content
    type), "number" (the sequence number, under the MAC of the right one),
    or "plain" (a pkcs7-data content, neither enciphered nor MACed)."""
    plain = der(0x30, integer(number) + der(0x04, inner))
    if fault == "plain":
        return indefinite(0x30, der(0x06, OID_DATA), indefinite(0xA0, der(0x04, plain)))
    iv, prefix = random(8), random(16)
    mac = hmac.new(keys.mac, prefix + plain, keys.digest).digest()
    if fault == "number":
        plain = der(0x30, integer(number ^ 1) + der(0x04, inner))
    cipher = crypt(keys.spec, keys.key, iv, pad(plain), True)
    if fault == "ciphertext":
        cipher = cipher[:3] + bytes([cipher[3] ^ 0x40]) + cipher[4:]
    if fault == "iv":
        iv = bytes([iv[0] ^ 1]) + iv[1:]
    if fault == "mac":
        mac = mac[:-1] + bytes([mac[-1] ^ 1])
    pieces = b"".join(der(0x04, cipher[i:i + piece]) for i in range(0, len(cipher), piece))
    body = indefinite(0x30, integer(0),
                      der(0x30, der(0x06, OID_MAC[keys.digest]) + der(0x04, prefix)),
                      indefinite(0x30, der(0x06, OID_DATA), cipher_identifier(keys.spec, iv),
                                 indefinite(0xA0, pieces)),
                      der(0x04, mac))
    oid = OID_WRAPPED if fault != "oid" else OID_WRAPPED[:-1] + b"\x03"
    content = indefinite(0x30, der(0x06, oid), indefinite(0xA0, body))
    if selector is not None:
        content = indefinite(0x30, der(0x06, OID_SELECTOR),
                             indefinite(0xA0, indefinite(0x30, integer(0), integer(selector), content)))
    return content


def packets(content, stream, size=115):
    """The data of the "Wc" packets of a stream: the stream word (bit 15 on
    the last), then up to size bytes of the content."""
    out = []
    for i in range(0, max(len(content), 1), size):
        last = i + size >= len(content)
        word = stream | (0x8000 if last else 0)
        out.append(word.to_bytes(2, "big") + content[i:i + size])
    return out


def join(packet_list):
    """The contents of the client's wrapped packets (token, stream word,
    piece), by stream, in the order their streams ended: [(first token,
    content)]."""
    streams, done = {}, []
    for p in packet_list:
        word = int.from_bytes(p[2:4], "big")
        stream = word & 0x7FFF
        token, content = streams.get(stream, (p[:2].decode("latin-1"), b""))
        content += p[4:]
        if word & 0x8000:
            done.append((token, content))
            streams.pop(stream, None)
        else:
            streams[stream] = (token, content)
    return done
