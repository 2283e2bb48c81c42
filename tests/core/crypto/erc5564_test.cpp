// The ERC-5564 / ERC-6538 codec: constants, call data (checked by an ABI decoding written here,
// independent of the codec), announcement logs and registry answers. The same calls against the
// standard contracts on a real EVM node are in erc5564_peer_test.cpp.

#include "crypto/erc5564.h"
#include "crypto/keccak.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using nlohmann::json;

// Compressed public keys as 66 hex digits: a 02 or 03 byte, then 32 bytes. The two address
// constants below are in lower case because they are compared as exact text with what parseLog and
// AbiReader give back, and both write lower-case digits.
constexpr const char *kSpendPub = "03195eec0f562a7a92665f8d085abaf84fe496fa7c53a8a898bce045266b5a33dc";
constexpr const char *kViewPub = "02e075c0c31f3abf191e801a2f61d603e46293cd5ac8c4b5e11fb00624cf7fa98c";
constexpr const char *kEphemeralPub = "034d0dcccefbb5809e5046e6ebc41ea3ff621bf870a1ab93a19c5da63919771a64";
constexpr const char *kStealth = "0x95cea55c136c5c21c55e8b3912fd904be7a61b3e";
constexpr const char *kCaller = "0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266";

QString str(const char *text)
{
    return QString::fromUtf8(text);
}

Bytes bytes(const char *hex)
{
    return hexToBytes(std::string_view(hex));
}

// Runs f and returns the text of the StealthException it throws, so a test can compare the exact
// message. When nothing is thrown, the placeholder text comes back and the comparison fails with a
// readable reason. An exception of another type is not caught here and fails the test by itself.
template <typename F>
QString refusal(F &&f)
{
    try {
        f();
    } catch (const StealthException &e) {
        return e.text();
    }
    return QStringLiteral("(no StealthException)");
}

// ---- an ABI encoder and decoder of the test's own ----------------------------------------------

std::string word(std::uint64_t n)
{
    // Sixteen hex digits and the closing zero byte. With the 48 zeros put in front, the result is
    // the 64 digits of a 32-byte big-endian word.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(n));
    return std::string(48, '0') + buf;
}

std::string dyn(const Bytes &b)
{
    std::string hex = bytesToHexStd(b);
    // Zeros fill the last word on the right. For 33 bytes there are 66 digits, 66 % 64 is 2, so 62
    // zeros bring the text to 128. The outer % 64 matters when the length is already whole:
    // without it a 32-byte string would gain a word of zeros.
    hex.append((64 - hex.size() % 64) % 64, '0');
    return word(b.size()) + hex;
}

std::string addressTopic(const std::string &address)
{
    // An indexed address is a full 32-byte topic: 24 zero digits, then the 40 digits left once the
    // 0x is cut off.
    return "0x" + std::string(24, '0') + address.substr(2);
}

// The two byte strings of an event's data (abi.encode(bytes, bytes)).
std::string eventData(const Bytes &first, const Bytes &second)
{
    // Rounds up to whole words, as dyn pads: a 33-byte key takes two.
    const std::size_t firstWords = (first.size() + 31) / 32;
    // The offsets count bytes from the start of the data. The first string begins after the two
    // head words, at 64. The second begins after the first one's length word and padded body: for
    // a 33-byte key, 64 + 32 + 64 = 160.
    return "0x" + word(64) + word(64 + 32 + 32 * firstWords) + dyn(first) + dyn(second);
}

// Builds a log in the JSON shape a node returns, readable by default: four topics (event, scheme,
// stealth address, caller) and two byte strings as data. Tests change one part of it to see how
// parseLog reacts.
json announcementLog(const Bytes &ephemeral, const Bytes &metadata, const std::string &scheme = "0x" + word(1))
{
    return json{
        {"address", "0x55649e01b5df198d18d95b5cc5051630cfd45564"},
        {"topics", json::array({Erc5564::announcementTopic().toStdString(), scheme, addressTopic(kStealth),
                                addressTopic(kCaller)})},
        {"data", eventData(ephemeral, metadata)},
        {"blockNumber", "0x1b4"},
        {"transactionHash", "0x" + std::string(64, 'a')},
        {"logIndex", "0x0"},
    };
}

// Reads call data the way the ABI defines it: a head of static words and offsets, each offset
// pointing (from the start of the arguments) at a length word and the bytes.
struct AbiReader {
    // The arguments without the selector, so that offsets taken from the head can be used as
    // indexes here directly.
    Bytes args;
    explicit AbiReader(const QString &calldata, const QString &selector)
    {
        EXPECT_TRUE(calldata.startsWith(selector)) << calldata.toStdString();
        // The selector text includes its 0x, so cutting its length removes both the prefix and the
        // four selector bytes.
        args = hexToBytes(calldata.mid(selector.size()));
        EXPECT_EQ(args.size() % 32, 0u);
    }
    // The head index counts words, not bytes: number(2) reads bytes 64 to 95.
    BigInt number(std::size_t head) const { return bytesToBigInt(ByteView(args).subspan(32 * head, 32)); }
    std::string address(std::size_t head) const
    {
        const ByteView w = ByteView(args).subspan(32 * head, 32);
        // An address fills the low 20 bytes of its word; the 12 bytes before it must be zero.
        for (std::size_t i = 0; i < 12; ++i)
            EXPECT_EQ(w[i], 0);
        return "0x" + bytesToHexStd(w.subspan(12));
    }
    Bytes dynamicBytes(std::size_t head) const
    {
        // Follows the offset in the head to the length word, then takes that many bytes after it.
        // In the announce call, head word 2 holds 128, so the length is read at byte 128 and the
        // key starts at byte 160.
        const auto offset = std::size_t(number(head));
        const auto length = std::size_t(bytesToBigInt(ByteView(args).subspan(offset, 32)));
        const ByteView body = ByteView(args).subspan(offset + 32);
        // Padding after the bytes is zero up to the word boundary.
        for (std::size_t i = length; i < (length + 31) / 32 * 32; ++i)
            EXPECT_EQ(body[i], 0);
        return Bytes(body.begin(), body.begin() + std::ptrdiff_t(length));
    }
};

// A fixed payment, so that the expected call data can be written out in full. The view tag 236 is
// a separate field here and turns up again as the first byte of the metadata.
StealthPayment vectorPayment()
{
    StealthPayment p;
    p.address = str(kStealth);
    p.ephemeral = bytes(kEphemeralPub);
    p.viewTag = 236;
    return p;
}

MetaAddress vectorMeta()
{
    return MetaAddress(bytes(kSpendPub), bytes(kViewPub));
}

// ---- constants ---------------------------------------------------------------------------------

TEST(Erc5564, ConstantsAreTheStandardsHashes)
{
    EXPECT_EQ(Erc5564::announcer(), str("0x55649E01B5Df198D18D95b5cc5051630cfD45564"));
    EXPECT_EQ(Erc5564::registry(), str("0x6538E6bf4B0eBd30A8Ea093027Ac2422ce5d6538"));
    EXPECT_EQ(Erc5564::schemeId, 1);
    EXPECT_EQ(Erc5564::announcementTopic(),
              str("0x5f0eab8057630ba7676c49b4f21a0231414e79474595be8e4c432fbf6bf0f4e7"));
    EXPECT_EQ(Erc5564::announceSelector(), str("0x4d1f9583"));
    EXPECT_EQ(Erc5564::metaAddressOfSelector(), str("0x7aa8b5ad"));
    EXPECT_EQ(Erc5564::registerKeysSelector(), str("0x042c7aa3"));
}

// ---- call data ---------------------------------------------------------------------------------

TEST(Erc5564, NativeMetadataLayout)
{
    const BigInt oneEther("1000000000000000000");
    const Bytes m = Erc5564::metadataNative(7, oneEther);
    // One byte of view tag, 24 bytes of 0xEE and a 32-byte amount: 1 + 24 + 32 = 57.
    ASSERT_EQ(m.size(), 57u);
    EXPECT_EQ(m[0], 7);
    EXPECT_EQ(Bytes(m.begin() + 1, m.begin() + 25), Bytes(24, 0xEE));
    EXPECT_EQ(bytesToHexStd(ByteView(m).subspan(25)), "0000000000000000000000000000000000000000000000000de0b6b3a7640000");
    // The view tag has one byte, so 255 is the largest accepted value and 256 is refused instead
    // of being cut to 0.
    EXPECT_EQ(Erc5564::metadataNative(255, 0)[0], 255);
    EXPECT_THROW(Erc5564::metadataNative(256, 0), RangeError);
    EXPECT_THROW(Erc5564::metadataNative(1, -1), RangeError);
    // 2^256 is the first amount that no longer fits the 32-byte word.
    EXPECT_THROW(Erc5564::metadataNative(1, BigInt(1) << 256), RangeError);
}

TEST(Erc5564, AnnounceCalldataDecodesWithTheAbi)
{
    const BigInt amount("1234567890123456789");
    const QString data = Erc5564::announceCalldata(vectorPayment(), amount);
    // In hex digits: 8 for the selector, 256 for the four head words, 192 for the 33-byte key and
    // 192 for the 57-byte metadata, both being a length word and two padded words. That makes 648,
    // plus the 0x.
    EXPECT_EQ(data.size(), 2 + 648);
    AbiReader abi(data, Erc5564::announceSelector());
    EXPECT_EQ(abi.number(0), 1);
    EXPECT_EQ(abi.address(1), kStealth);
    // Four head words end at byte 128, where the key's length word stands. The key takes 32 + 64
    // bytes, which puts the metadata at 224.
    EXPECT_EQ(abi.number(2), 128);
    EXPECT_EQ(abi.number(3), 224);
    EXPECT_EQ(abi.dynamicBytes(2), bytes(kEphemeralPub));
    EXPECT_EQ(abi.dynamicBytes(3), Erc5564::metadataNative(236, amount));
    // And the whole text, word by word.
    EXPECT_EQ(data.toStdString(), "0x4d1f9583" + word(1) + std::string(24, '0') + std::string(kStealth + 2) + word(128)
                                      + word(224) + dyn(bytes(kEphemeralPub))
                                      + dyn(Erc5564::metadataNative(236, amount)));

    StealthPayment bad = vectorPayment();
    bad.address = str("qmk1notanaddress");
    EXPECT_EQ(refusal([&] { Erc5564::announceCalldata(bad, amount); }), str("not a 0x address"));
}

TEST(Erc5564, RegistryCalldataDecodesWithTheAbi)
{
    const QString reg = Erc5564::registerKeysCalldata(vectorMeta());
    // 8 digits of selector, 128 for two head words, 64 for the length word and 192 for the 66 key
    // bytes padded to three words.
    EXPECT_EQ(reg.size(), 2 + 392);
    AbiReader r(reg, Erc5564::registerKeysSelector());
    EXPECT_EQ(r.number(0), 1);
    EXPECT_EQ(r.number(1), 64);
    // Both keys travel as one byte string, the spend key first; swapping them would register a
    // different meta-address.
    EXPECT_EQ(r.dynamicBytes(1), concat({bytes(kSpendPub), bytes(kViewPub)}));

    // Surrounding spaces, a capital 0X and capital digits are accepted on input, but the encoded
    // word is the same as for the plain lower-case form.
    const QString of = Erc5564::metaAddressOfCalldata(str(" 0XF39FD6E51AAD88F6F4CE6AB8827279CFFFB92266 "));
    EXPECT_EQ(of.size(), 2 + 8 + 128);
    AbiReader o(of, Erc5564::metaAddressOfSelector());
    EXPECT_EQ(o.address(0), kCaller);
    EXPECT_EQ(o.number(1), 1);
}

TEST(Erc5564, AddressWords)
{
    // The result is the bare word without a 0x, ready to be joined into call data.
    const QString expected = QString(24, QLatin1Char('0')) + str(kCaller).mid(2);
    // White space around the text is dropped and the prefix is optional.
    for (const char *ok : {"0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266", "  0xF39Fd6e51aad88F6F4ce6aB8827279cffFb92266\n",
                           "0XF39FD6E51AAD88F6F4CE6AB8827279CFFFB92266", "f39fd6e51aad88f6f4ce6ab8827279cfffb92266"})
        EXPECT_EQ(Erc5564::_addressWord(str(ok)), expected) << ok;
    // Among these are 39 and 41 digits, a letter outside hex and a second prefix. In the last one,
    // the text after the first 0x is exactly 40 characters long, so a length check alone would let
    // it through; the x inside must be refused as a digit.
    for (const char *bad : {"", "0x", "0xf39fd6e51aad88f6f4ce6ab8827279cfffb9226", "0xf39fd6e51aad88f6f4ce6ab8827279cfffb922660",
                            "0xg39fd6e51aad88f6f4ce6ab8827279cfffb92266", "qmk1f39fd6e51aad88f6f4ce6ab8827279cfffb92266",
                            "f39fd6e51aad88f6f4ce6ab8827279cfffb92266 0x", "0x0xf39fd6e51aad88f6f4ce6ab8827279cfffb922"})
        EXPECT_EQ(refusal([&] { Erc5564::_addressWord(str(bad)); }), str("not a 0x address")) << bad;
}

TEST(Erc5564, AbiNumberReader)
{
    // Three words at bytes 0, 32 and 64. Byte 60 is the fourth from the end of the second word, so
    // 0x40 there is worth 2^30; byte 92 has the same place in the third.
    Bytes data(96, 0);
    data[31] = 0x40;
    data[63] = 0x01;
    data[60] = 0x40;  // 2^30 + 1 in the second word
    data[92] = 0x40;  // 2^30 exactly in the third
    EXPECT_EQ(Erc5564::_int(data, 0), 64);
    // 2^30 itself is still accepted. One more, in the word at 32, is refused below.
    EXPECT_EQ(Erc5564::_int(data, 64), std::int64_t(1) << 30);
    // The window covers bytes 1 to 32, so the 0x40 at byte 31 moves up one place and reads as
    // 0x4000.
    EXPECT_EQ(Erc5564::_int(data, 1), 0x4000);  // any byte offset, not only whole words
    EXPECT_EQ(refusal([&] { Erc5564::_int(data, 32); }), str("ABI value out of range"));
    // A word at 65 would end at byte 97, one past the 96 available.
    EXPECT_EQ(refusal([&] { Erc5564::_int(data, 65); }), str("ABI word out of range"));
    EXPECT_EQ(refusal([&] { Erc5564::_int(data, 96); }), str("ABI word out of range"));
    EXPECT_EQ(refusal([&] { Erc5564::_int(data, -1); }), str("ABI word out of range"));
    // The set byte is the highest one. A reader looking at just the low bytes would see 0, so this
    // shows that the whole word counts for the limit.
    Bytes huge(32, 0);
    huge[0] = 1;
    EXPECT_EQ(refusal([&] { Erc5564::_int(huge, 0); }), str("ABI value out of range"));

    EXPECT_EQ(Erc5564::_hexInt(json(12)), 12);
    EXPECT_EQ(Erc5564::_hexInt(json("0x1b4")), 436);
    // Text without the 0x prefix is not read as decimal; like null and a fraction, it gives 0 and
    // no error.
    EXPECT_EQ(Erc5564::_hexInt(json("12")), 0);
    EXPECT_EQ(Erc5564::_hexInt(json()), 0);
    EXPECT_EQ(Erc5564::_hexInt(json(1.5)), 0);
    EXPECT_EQ(Erc5564::_dynamic(Bytes{}).toStdString(), word(0));
    // A length word and one full word, without padding; the 33rd byte on the next line adds
    // another word.
    EXPECT_EQ(Erc5564::_dynamic(Bytes(32, 1)).size(), 128);
    EXPECT_EQ(Erc5564::_dynamic(Bytes(33, 1)).size(), 192);
}

// ---- logs --------------------------------------------------------------------------------------

TEST(Erc5564, ParsesAnAnnouncementLog)
{
    const Bytes metadata = Erc5564::metadataNative(236, 5);
    const auto a = Erc5564::parseLog(announcementLog(bytes(kEphemeralPub), metadata));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->address, str(kStealth));
    EXPECT_EQ(a->ephemeral, bytes(kEphemeralPub));
    EXPECT_EQ(a->viewTag, 236);
    EXPECT_EQ(a->block, 436);

    // Topic text in upper case, a one-byte metadata, a block given as a number.
    json log = announcementLog(bytes(kEphemeralPub), Bytes{9});
    // toUpper also turns the prefix into 0X, so it is put back and just the digits differ in case
    // from the codec's topic.
    log["topics"][0] = Erc5564::announcementTopic().toUpper().replace(QLatin1String("0X"), QLatin1String("0x")).toStdString();
    log["topics"][2] = "0x000000000000000000000000" + QString::fromLatin1(kStealth + 2).toUpper().toStdString();
    log["blockNumber"] = 12;
    const auto b = Erc5564::parseLog(log);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->address, str(kStealth));
    EXPECT_EQ(b->viewTag, 9);
    EXPECT_EQ(b->block, 12);
}

TEST(Erc5564, LogsThatAreNotReadableAnnouncementsGiveNothing)
{
    const Bytes eph = bytes(kEphemeralPub);
    const Bytes meta = Erc5564::metadataNative(1, 1);
    struct Case {
        const char *name;
        json log;
    };
    std::vector<Case> cases;
    // Each case starts from a fresh readable log and spoils one thing, so a nullopt can be traced
    // to that change. The parameter is auto because the lambdas passed in have different types.
    auto with = [&](const char *name, auto change) {
        json log = announcementLog(eph, meta);
        change(log);
        cases.push_back({name, log});
    };
    with("scheme 2", [](json &l) { l["topics"][1] = "0x" + word(2); });
    with("three topics", [](json &l) { l["topics"].erase(3); });
    with("five topics", [](json &l) { l["topics"].push_back("0x" + word(0)); });
    with("no topics", [](json &l) { l.erase("topics"); });
    with("other event", [](json &l) { l["topics"][0] = "0x" + word(5); });
    with("uncompressed key", [&](json &l) { l["data"] = eventData(concat({Bytes{4}, Bytes(64, 1)}), meta); });
    // The length of 33 is right here, so it is the leading byte that has to be rejected; the case
    // above has 65 bytes.
    with("key with prefix 04", [&](json &l) { l["data"] = eventData(concat({Bytes{4}, Bytes(32, 1)}), meta); });
    with("empty metadata", [&](json &l) { l["data"] = eventData(eph, Bytes{}); });
    with("no data", [](json &l) { l.erase("data"); });
    with("data not a text", [](json &l) { l["data"] = 5; });
    with("bad hex", [](json &l) { l["data"] = "0xzz" + l["data"].get<std::string>().substr(4); });
    with("first offset 2^30+1", [](json &l) {
        // substr(66) skips the 0x and the first word, leaving the rest of the data as it was. The
        // value is one above the limit that AbiNumberReader shows, and here it ends in nullopt,
        // not in a StealthException.
        l["data"] = "0x" + word((1u << 30) + 1) + l["data"].get<std::string>().substr(66);
    });
    with("offset past the end", [](json &l) { l["data"] = "0x" + word(64) + word(4096) + dyn(Bytes(33, 2)) + dyn(Bytes{1}); });
    with("length past the end", [&](json &l) {
        std::string d = eventData(eph, meta);
        // Position 130 is behind the 0x and two head words, where the key's length word stands. It
        // now claims 1000 bytes, far more than follow.
        d.replace(2 + 128, 64, word(1000));
        l["data"] = d;
    });
    with("short address topic", [](json &l) { l["topics"][2] = "0x1234"; });
    with("short caller topic", [](json &l) { l["topics"][3] = "0x"; });
    with("address topic not a text", [](json &l) { l["topics"][2] = 7; });
    with("transaction hash not a text", [](json &l) { l["transactionHash"] = 1; });
    // A 0x prefix followed by something that is not hex spoils the log, unlike the prefixless text
    // below, which leaves it readable with block 0.
    with("bad block number", [](json &l) { l["blockNumber"] = "0xq"; });
    for (const auto &c : cases)
        EXPECT_EQ(Erc5564::parseLog(c.log), std::nullopt) << c.name;

    json stringBlock = announcementLog(eph, meta);
    stringBlock["blockNumber"] = "12";
    ASSERT_TRUE(Erc5564::parseLog(stringBlock));
    EXPECT_EQ(Erc5564::parseLog(stringBlock)->block, 0);
    EXPECT_EQ(Erc5564::parseLog(json::object()), std::nullopt);
}

// Three shapes throw instead of giving nullopt: topics that are not a list, an event topic that is
// not text, and a scheme that is not hex. A caller looping over logs must therefore handle
// FormatError as well as an empty result, although a non-text address topic counts as merely
// unreadable.
TEST(Erc5564, LogsOfTheWrongShapeAreTheCallersFault)
{
    json log = announcementLog(bytes(kEphemeralPub), Bytes{1});
    json notList = log;
    notList["topics"] = "0x00";
    EXPECT_THROW(Erc5564::parseLog(notList), FormatError);
    json notText = log;
    notText["topics"][0] = 1;
    EXPECT_THROW(Erc5564::parseLog(notText), FormatError);
    json badScheme = log;
    badScheme["topics"][1] = "0xnothex";
    EXPECT_THROW(Erc5564::parseLog(badScheme), FormatError);
}

// ---- registry answers --------------------------------------------------------------------------

TEST(Erc5564, RegistryAnswers)
{
    const MetaAddress meta = vectorMeta();
    // An answer with one byte string: the offset 32, a length of 66 and the two keys padded to
    // three words.
    const QString full = QStringLiteral("0x") + QString::fromStdString(word(32) + dyn(meta.erc6538Bytes()));
    EXPECT_EQ(Erc5564::decodeMetaAddressResult(full), std::optional<MetaAddress>(meta));

    // A single 33-byte key is accepted and serves as both spend and view key.
    const auto single = Erc5564::decodeMetaAddressResult(QStringLiteral("0x") + QString::fromStdString(word(32) + dyn(bytes(kViewPub))));
    ASSERT_TRUE(single);
    EXPECT_EQ(single->spend(), bytes(kViewPub));
    EXPECT_EQ(single->view(), bytes(kViewPub));

    // Nothing registered: no code at the address, or an empty byte string.
    EXPECT_EQ(Erc5564::decodeMetaAddressResult(str("0x")), std::nullopt);
    EXPECT_EQ(Erc5564::decodeMetaAddressResult(str("")), std::nullopt);
    EXPECT_EQ(Erc5564::decodeMetaAddressResult(QString::fromStdString("0x" + word(32) + word(0))), std::nullopt);

    // The data is 64 bytes long and the offset is 64, so the length word would start just past the
    // end.
    EXPECT_EQ(refusal([&] { Erc5564::decodeMetaAddressResult(QString::fromStdString("0x" + word(64) + word(66))); }),
              str("registry answer is malformed"));
    EXPECT_EQ(refusal([&] {
                  // The length says 66 bytes, but one word of 32 follows.
                  Erc5564::decodeMetaAddressResult(QString::fromStdString("0x" + word(32) + word(66) + std::string(64, '1')));
              }),
              str("registry answer is malformed"));
    // The encoding itself is sound here; 40 bytes is neither one key nor two, so the refusal comes
    // from the key check and has another message.
    EXPECT_EQ(refusal([&] { Erc5564::decodeMetaAddressResult(QString::fromStdString("0x" + word(32) + dyn(Bytes(40, 2)))); }),
              str("a stealth meta-address is two 33-byte keys"));
    EXPECT_EQ(refusal([&] {
                  // The offset 2^31 is above the number reader's limit, so its own message appears
                  // and not the one for a malformed answer.
                  Erc5564::decodeMetaAddressResult(QString::fromStdString("0x" + word(std::uint64_t(1) << 31) + word(0)));
              }),
              str("ABI value out of range"));
}

} // namespace
} // namespace qm
