#!/usr/bin/env python3
"""An independent reading of the chat's sealed box, for the interoperability test.

secp256k1 ECDH and AES-256-GCM come from Python's `cryptography` package; Keccak-256 is the
plain Python one in tests/support/keccak_ref.py (FIPS 202 with the original padding byte 0x01).
Nothing here shares code with the C++ implementation.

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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from keccak_ref import keccak256  # noqa: E402

N = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141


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
