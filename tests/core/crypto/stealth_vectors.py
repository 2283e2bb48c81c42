#!/usr/bin/env python3
"""Independent computation of the stealth test vectors in stealth_test.cpp and erc5564_test.cpp.

Plain Python, no packages: affine secp256k1 arithmetic written out here and Keccak-256 from
tests/support/keccak_ref.py, so that the values the C++ tests expect do not come from the code under
test. Run it to print the vectors:

    python3 tests/core/crypto/stealth_vectors.py
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from keccak_ref import keccak256  # noqa: E402


# ---- secp256k1 ----------------------------------------------------------------------------------

P = 2**256 - 2**32 - 977
N = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141
G = (0x79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798,
     0x483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8)


def add(p, q):
    if p is None:
        return q
    if q is None:
        return p
    if p[0] == q[0] and (p[1] + q[1]) % P == 0:
        return None
    if p == q:
        lam = 3 * p[0] * p[0] * pow(2 * p[1], -1, P) % P
    else:
        lam = (q[1] - p[1]) * pow(q[0] - p[0], -1, P) % P
    x = (lam * lam - p[0] - q[0]) % P
    return (x, (lam * (p[0] - x) - p[1]) % P)


def mul(k, p):
    r = None
    while k:
        if k & 1:
            r = add(r, p)
        p = add(p, p)
        k >>= 1
    return r


def compressed(p):
    return bytes([2 + (p[1] & 1)]) + p[0].to_bytes(32, "big")


def decompress(b):
    x = int.from_bytes(b[1:], "big")
    y = pow((x**3 + 7) % P, (P + 1) // 4, P)
    if (y * y - x**3 - 7) % P:
        raise ValueError("not on the curve")
    if (y & 1) != (b[0] & 1):
        y = P - y
    return (x, y)


def xy(p):
    return p[0].to_bytes(32, "big") + p[1].to_bytes(32, "big")


OWN_DOMAIN = b"quenmark/address/v1"


def address(point, schema):
    prefix = OWN_DOMAIN if schema == "quenmark" else b""
    return "0x" + keccak256(prefix + xy(point))[12:].hex()


def shared(point, schema):
    return keccak256(point[0].to_bytes(32, "big")) if schema == "quenmark" else keccak256(compressed(point))


def payment(spend_pub, view_pub, r, schema):
    s = shared(mul(r, view_pub), schema)
    one_time = add(spend_pub, mul(int.from_bytes(s, "big") % N, G))
    return address(one_time, schema), compressed(mul(r, G)), s[0], s


def derived_scalar(label: bytes, data: bytes):
    for i in range(256):
        x = int.from_bytes(keccak256(label + data + bytes([i])), "big") % N
        if x:
            return x
    raise ValueError("no usable scalar")


def h32(k):
    return k.to_bytes(32, "big").hex()


def main():
    # Keys with published public keys (the 03195e…/02e075… pair that several ERC-5564
    # implementations use in their tests): checks this arithmetic against outside data.
    spend = 0xFB6C29CA5E7F75624FF4094F83A75945F9EB891753919722F6E7597CF0899EC0
    view = 0x3884B97F3571EF8C69E5601AD0EE153478FA0F83B35E019E9D84D0F95EF002C5
    spend_pub, view_pub = mul(spend, G), mul(view, G)
    assert compressed(spend_pub).hex() == "03195eec0f562a7a92665f8d085abaf84fe496fa7c53a8a898bce045266b5a33dc"
    assert compressed(view_pub).hex() == "02e075c0c31f3abf191e801a2f61d603e46293cd5ac8c4b5e11fb00624cf7fa98c"
    assert keccak256(b"").hex() == "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"

    r = 0x6C1A4F20B0D4E1B5A0F8E2D7C9B3A1F0E4D5C6B7A8918273645546372819A0B1
    print("meta-address st:eth:0x" + compressed(spend_pub).hex() + compressed(view_pub).hex())
    print("ephemeral private", h32(r))
    for schema in ("erc5564", "quenmark"):
        addr, eph, tag, s = payment(spend_pub, view_pub, r, schema)
        k = (spend + int.from_bytes(s, "big")) % N
        assert address(mul(k, G), schema) == addr
        print(schema, "ephemeral public", eph.hex())
        print(schema, "shared secret", s.hex(), "view tag", tag)
        print(schema, "stealth address", addr)
        print(schema, "stealth private key", h32(k))

    # An imported key: its view scalar and its self-payment number 3.
    imported = bytes.fromhex("4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318")
    iview = derived_scalar(b"quenmark/stealth/imported/v1", imported)
    print("imported view scalar", h32(iview))
    ispend = int.from_bytes(imported, "big")
    # The web3.js documentation's example key and its Ethereum address.
    assert address(mul(ispend, G), "erc5564") == "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23"
    ir = derived_scalar(b"quenmark/stealth/self/imported/v1", imported + (3).to_bytes(4, "big"))
    iaddr, ieph, itag, _ = payment(mul(ispend, G), mul(iview, G), ir, "quenmark")
    print("imported self-payment 3 scalar", h32(ir))
    print("imported self-payment 3", iaddr, ieph.hex(), itag)

    # The HD self-payment scalar of seed 00 01 … 3f, account 1, number 5.
    seed = bytes(range(64))
    sr = derived_scalar(b"quenmark/stealth/self/v1", seed + (1).to_bytes(4, "big") + (5).to_bytes(4, "big"))
    print("self-payment scalar seed 00..3f account 1 j 5", h32(sr))


if __name__ == "__main__":
    main()
