/*
 * Checks the RLP encoder by exact output bytes. Integers and byte strings go through small
 * wrappers that append to an empty buffer, while lists put a header before items already encoded.
 * The lengths chosen lie around the points where the header changes form.
 */
#include "crypto/wallet_key.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

Bytes rlpHex(const char *h) { return hexToBytes(std::string_view(h)); }

Bytes encInt(const BigInt &v)
{
    Bytes out;
    rlp::appendInt(out, v);
    return out;
}

Bytes encBytes(ByteView b)
{
    Bytes out;
    rlp::appendBytes(out, b);
    return out;
}

} // namespace

TEST(Rlp, Integers)
{
    // Integers are written big-endian without leading zeros, so 0 is the empty string 80 and 1024
    // is 82 04 00. A single byte below 0x80 stands for itself, which is why 127 has no header and
    // 128 does.
    const struct {
        BigInt value;
        const char *encoding;
    } cases[] = {
        {0, "80"},
        {1, "01"},
        {127, "7f"},
        {128, "8180"},
        {255, "81ff"},
        {1024, "820400"},
        {BigInt("20000000000"), "8504a817c800"},
        {BigInt("1000000000000000000"), "880de0b6b3a7640000"},
        {BigInt(1) << 64, "89010000000000000000"},
        // A 56-byte number takes the long string form.
        {(BigInt(1) << (55 * 8)), "b838" "01" "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(bytesToHexStd(encInt(c.value)), c.encoding) << c.value;
}

TEST(Rlp, Strings)
{
    EXPECT_EQ(bytesToHexStd(encBytes(Bytes{})), "80");
    // A zero byte as a string stays 00, unlike the integer 0, which becomes 80.
    EXPECT_EQ(bytesToHexStd(encBytes(rlpHex("00"))), "00");
    EXPECT_EQ(bytesToHexStd(encBytes(rlpHex("7f"))), "7f");
    EXPECT_EQ(bytesToHexStd(encBytes(rlpHex("80"))), "8180");
    EXPECT_EQ(bytesToHexStd(encBytes(asBytes("dog"))), "83646f67");

    // Up to 55 bytes the header is 0x80 plus the length, so 55 gives b7. Beyond that it is b7 plus
    // the number of length bytes, then the length: 70000 is 011170, three bytes, hence ba.
    const struct {
        std::size_t length;
        const char *header;
    } lengths[] = {
        {55, "b7"}, {56, "b838"}, {255, "b8ff"}, {256, "b90100"}, {1024, "b90400"}, {70000, "ba011170"},
    };
    for (const auto &c : lengths) {
        const Bytes payload(c.length, 0xaa);
        const Bytes enc = encBytes(payload);
        const Bytes header = rlpHex(c.header);
        // Must hold before the comparisons below, which read that many bytes from enc.
        ASSERT_EQ(enc.size(), header.size() + c.length) << c.length;
        EXPECT_TRUE(std::equal(header.begin(), header.end(), enc.begin())) << c.length;
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), enc.begin() + std::ptrdiff_t(header.size())));
    }
}

TEST(Rlp, Appends)
{
    // The byte already in the buffer must survive: ff, then 80 for zero, then 83 and "cat".
    Bytes out = rlpHex("ff");
    rlp::appendInt(out, 0);
    rlp::appendBytes(out, asBytes("cat"));
    EXPECT_EQ(bytesToHexStd(out), "ff8083636174");
}

TEST(Rlp, Lists)
{
    EXPECT_EQ(bytesToHexStd(rlp::list(Bytes{})), "c0");
    Bytes catDog;
    rlp::appendBytes(catDog, asBytes("cat"));
    rlp::appendBytes(catDog, asBytes("dog"));
    // Two items of four bytes each give a payload of 8, so the header is c0 + 8.
    EXPECT_EQ(bytesToHexStd(rlp::list(catDog)), "c88363617483646f67");

    const struct {
        std::size_t length;
        const char *header;
    } lengths[] = {{55, "f7"}, {56, "f838"}, {300, "f9012c"}, {65536, "fa010000"}};
    for (const auto &c : lengths) {
        // A byte of 01 is a complete item by itself, so the payload is a well-formed list body.
        const Bytes payload(c.length, 0x01);
        const Bytes enc = rlp::list(payload);
        const Bytes header = rlpHex(c.header);
        ASSERT_EQ(enc.size(), header.size() + c.length);
        EXPECT_TRUE(std::equal(header.begin(), header.end(), enc.begin())) << c.length;
    }
}
