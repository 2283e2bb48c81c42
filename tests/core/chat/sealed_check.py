#!/usr/bin/env python3
"""An independent reading of the chat's sealed box, for the interoperability test.

secp256k1 ECDH and AES-256-GCM come from Python's `cryptography` package; Keccak-256 is written
out below from FIPS 202 with the original padding byte 0x01. Nothing here shares code with the
C++ implementation.

  sealed_check.py open <view private hex> <ephemeral hex> <blob hex> [view tag]
      prints the message as hex, or exits with 1 when the box does not open
  sealed_check.py seal <view public hex> <message hex> <pad 0|1> [ephemeral scalar hex]
      prints "<ephemeral hex> <blob hex> <view tag> <one-time key hex>"
"""
import os
import sys

from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives import serialization

N = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141

_RC = [
    0x0000000000000001, 0x0000000000008082, 0x800000000000808A, 0x8000000080008000,
    0x000000000000808B, 0x0000000080000001, 0x8000000080008081, 0x8000000000008009,
    0x000000000000008A, 0x0000000000000088, 0x0000000080008009, 0x000000008000000A,
    0x000000008000808B, 0x800000000000008B, 0x8000000000008089, 0x8000000000008003,
    0x8000000000008002, 0x8000000000000080, 0x000000000000800A, 0x800000008000000A,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008,
]
_ROT = [[0, 36, 3, 41, 18], [1, 44, 10, 45, 2], [62, 6, 43, 15, 61], [28, 55, 25, 21, 56], [27, 20, 39, 8, 14]]
_M = (1 << 64) - 1


def _rol(v, n):
    return ((v << n) | (v >> (64 - n))) & _M if n else v


def _keccak_f(a):
    for rc in _RC:
        c = [a[x][0] ^ a[x][1] ^ a[x][2] ^ a[x][3] ^ a[x][4] for x in range(5)]
        d = [c[(x - 1) % 5] ^ _rol(c[(x + 1) % 5], 1) for x in range(5)]
        a = [[a[x][y] ^ d[x] for y in range(5)] for x in range(5)]
        b = [[0] * 5 for _ in range(5)]
        for x in range(5):
            for y in range(5):
                b[y][(2 * x + 3 * y) % 5] = _rol(a[x][y], _ROT[x][y])
        a = [[b[x][y] ^ ((~b[(x + 1) % 5][y]) & b[(x + 2) % 5][y]) for y in range(5)] for x in range(5)]
        a[0][0] ^= rc
    return a


def keccak256(data: bytes) -> bytes:
    rate = 136
    msg = bytearray(data) + b"\x01"
    msg += b"\x00" * ((-len(msg)) % rate)
    msg[-1] |= 0x80
    a = [[0] * 5 for _ in range(5)]
    for off in range(0, len(msg), rate):
        block = msg[off:off + rate]
        for i in range(rate // 8):
            a[i % 5][i // 5] ^= int.from_bytes(block[8 * i:8 * i + 8], "little")
        a = _keccak_f(a)
    out = b"".join(a[i % 5][i // 5].to_bytes(8, "little") for i in range(4))
    return out


def shared(public: bytes, scalar: int) -> bytes:
    point = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256K1(), public)
    key = ec.derive_private_key(scalar, ec.SECP256K1())
    x = key.exchange(ec.ECDH(), point)  # the x coordinate, 32 bytes
    return keccak256(x)


def keys_of(s: bytes):
    return keccak256(b"quenmark/chat/key/v1" + s), keccak256(b"quenmark/chat/nonce/v1" + s)[:12]


def compressed(scalar: int) -> bytes:
    pub = ec.derive_private_key(scalar, ec.SECP256K1()).public_key()
    return pub.public_bytes(serialization.Encoding.X962, serialization.PublicFormat.CompressedPoint)


def do_open(view_hex, eph_hex, blob_hex, tag=None):
    blob = bytes.fromhex(blob_hex)
    if len(blob) <= 12:
        return None
    s = shared(bytes.fromhex(eph_hex), int(view_hex, 16))
    if tag is not None and int(tag) != s[0]:
        return None
    key, _ = keys_of(s)
    plain = AESGCM(key).decrypt(blob[:12], blob[12:], None)
    if len(plain) == 3840:
        length = plain[0] * 256 + plain[1]
        if not 1 <= length <= 3838:
            return None
        plain = plain[2:2 + length]
    if not plain:
        return None
    plain.decode("utf-8")  # strict
    return plain


def do_seal(view_pub_hex, message_hex, pad, r_hex=None):
    message = bytes.fromhex(message_hex)
    r = int(r_hex, 16) if r_hex else int.from_bytes(os.urandom(32), "big") % (N - 1) + 1
    ephemeral = compressed(r)
    s = shared(bytes.fromhex(view_pub_hex), r)
    key, nonce = keys_of(s)
    plain = message
    if pad == "1":
        plain = len(message).to_bytes(2, "big") + message + b"\x00" * (3838 - len(message))
    blob = nonce + AESGCM(key).encrypt(nonce, plain, None)
    sender = keccak256(r.to_bytes(32, "big") + ephemeral)
    return ephemeral.hex(), blob.hex(), s[0], sender.hex()


def main(argv):
    # Self-check of the Keccak against Ethereum's empty-input digest.
    assert keccak256(b"").hex() == "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"
    if argv[1] == "open":
        try:
            plain = do_open(*argv[2:])
        except Exception:
            plain = None
        if plain is None:
            return 1
        print(plain.hex())
        return 0
    if argv[1] == "seal":
        print(*do_seal(*argv[2:]))
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
