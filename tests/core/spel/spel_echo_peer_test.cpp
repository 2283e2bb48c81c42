// Every calldata builder of the company game against solc's own decoder: SpelEcho.sol (on anvil)
// has a function of each signature that returns the arguments it decoded, encoded again. The
// bytes it returns must be the app's calldata after the selector, and a call solc cannot decode
// (a wrong selector, a word out of its type, an offset past the end) reverts.

#include "spel/spel_keten.h"

#include "crypto/abi.h"

#include "anvil.h"
#include "evm_fixture.h"
#include "test_contracts.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

// This is one above the largest uint256, so the calls below use two256 - 1, whereas u128 is
// already the largest uint128 itself.
const BigInt two256 = BigInt(1) << 256;
const BigInt u128 = (BigInt(1) << 128) - 1;

// One node and one echo contract live as long as the suite, since a call changes nothing that a
// later test reads. The echo string holds the address that the tests call.
class SpelEcho : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        evmd = new AnvilPeer(79793);
        echo = new std::string(deployContract(evmd->url(), QStringLiteral("SpelEcho")));
    }
    static void TearDownTestSuite()
    {
        delete echo;
        delete evmd;
        echo = nullptr;
        evmd = nullptr;
    }

    // The `bytes` that the echo returned for this calldata, as hex without "0x".
    static QString echoed(const QString &calldata)
    {
        const QString answer = QString::fromStdString(callHex(evmd->url(), *echo, calldata.toStdString()));
        const Bytes bytes = SpelKeten::_data(answer);
        // A function that returns one dynamic value puts the offset 32 in the first word. Another
        // value would mean that the length and data are not where the next lines look for them.
        const BigInt offset = SpelKeten::_woord(bytes, 0);
        EXPECT_EQ(offset, 32);
        const BigInt length = SpelKeten::_woord(bytes, 1);
        // The two head words take 64 bytes, so data of the stated length must end within the
        // answer. EXPECT is used because gtest's ASSERT macros need a function that returns void.
        EXPECT_LE(length + 64, bytes.size());
        return bytesToHex(ByteView(bytes).subspan(64, static_cast<std::size_t>(length)));
    }

    static inline AnvilPeer *evmd = nullptr;
    static inline std::string *echo = nullptr;
};

const QString player = QStringLiteral("0x9dE5b7A4Fd1F6d1A56bf5EaB8F2Cc1E39A7DA0a3");
const QString valoper = QStringLiteral("cosmosvaloper1dtky7dpw3esn9w3vryurxjfpgnzk3qvew0tess");

// The low bytes of element i all hold i + 1: the first ends in 0101, the third in 0303. A lost or
// swapped element therefore changes the encoding.
QStringList proof(int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("0x") + bytesToHex(padTo32(BigInt(i + 1) * BigInt("0x0101010101010101010101")));
    return out;
}

TEST_F(SpelEcho, EveryBuilderIsDecodedAsMeant)
{
    const QString oil = SpelKeten::grondstoffen()[4].token;
    // The values sit at edges of the encoding: empty texts and lists, a text of 33 bytes that
    // spills one byte into a second word, and numbers at zero and at the top of their type.
    const std::vector<std::pair<const char *, QString>> calls = {
        {"CITY_ROOT", SpelKeten::cityRoot()},
        {"players", SpelKeten::players(player)},
        {"priceOfNext", SpelKeten::priceOfNext(player)},
        {"buildCostOfNext", SpelKeten::buildCostOfNext(player)},
        {"pending", SpelKeten::pending(player)},
        {"stakedOf", SpelKeten::stakedOf(player)},
        {"fullBoostOf", SpelKeten::fullBoostOf(player)},
        {"hasCompanyIn", SpelKeten::hasCompanyIn(player, QStringLiteral("c0042"))},
        {"join", SpelKeten::join(QStringLiteral("c0042"), QStringLiteral("NL"), proof(3), valoper)},
        {"join, empty proof and validator", SpelKeten::join(QStringLiteral("c0001"), QStringLiteral("BE"), {}, QString())},
        {"join, multi-byte texts", SpelKeten::join(QStringLiteral("Liège–Zürich ✓"), QString(33, u'x'), proof(17),
                                                   QStringLiteral("é"))},
        {"buyCompany", SpelKeten::buyCompany(QStringLiteral("c9999"), QStringLiteral("FR"), proof(14))},
        {"stakeResource", SpelKeten::stakeResource(5, two256 - 1)},
        {"unstakeResource", SpelKeten::unstakeResource(0, 0)},
        {"claim", SpelKeten::claim()},
        {"sync", SpelKeten::sync(player)},
        {"setValidator", SpelKeten::setValidator(valoper)},
        {"setValidator, empty", SpelKeten::setValidator(QString())},
        {"list, uint128 bounds", SpelKeten::list(oil, u128, u128)},
        {"list, small", SpelKeten::list(oil, 0, 1)},
        {"buy", SpelKeten::buy(BigInt(1) << 31)},
        {"cancel", SpelKeten::cancel(0)},
        {"proceeds", SpelKeten::proceeds(player)},
        {"withdraw", SpelKeten::withdraw()},
        {"listingCount", SpelKeten::listingCount()},
        {"listings", SpelKeten::listings(two256 - 1)},
        {"balanceOf", SpelKeten::balanceOf(player)},
        {"allowance", SpelKeten::allowance(player, SpelKeten::spel)},
        {"approve", SpelKeten::approve(SpelKeten::markt, two256 - 1)},
        {"stakeOf", SpelKeten::stakeOf(player, valoper)},
        {"starterStakeOf", SpelKeten::starterStakeOf(player)},
        {"delegate", SpelKeten::delegate(player, valoper, BigInt("1000000000000000000"))},
    };
    for (const auto &[name, calldata] : calls) {
        // The comparison below cuts off ten characters by position, so a missing "0x" would shift
        // it; the test stops here instead.
        ASSERT_TRUE(calldata.startsWith(QStringLiteral("0x"))) << name;
        // solc encodes the decoded values afresh, so equality also fixes the layout: offsets,
        // padding and the order of the tails must be the standard ones, not merely decodable.
        EXPECT_EQ(echoed(calldata), calldata.mid(10)) << name;
    }
}

TEST_F(SpelEcho, EveryKindAtOnceWithATuple)
{
    // The 65 bytes need three words with padding. The tuple has dynamic members of its own, whose
    // offsets count from the start of the tuple and not from the start of the arguments.
    const AbiArgs args = {
        AbiUint{12345},
        AbiAdres{player},
        AbiB32{QString(64, u'c')},
        AbiTekst{QStringLiteral("ünïcode")},
        AbiBytes{Bytes(65, 0x5a)},
        AbiB32Lijst{proof(32)},
        AbiTuple{{AbiTekst{QString()}, AbiUint{two256 - 1}, AbiBytes{}, AbiB32Lijst{proof(2)}}},
    };
    // The types in the signature must follow the order of args, because the selector is a hash of
    // this exact text.
    const QString calldata = SpelKeten::_call(
        Erc::selector(QStringLiteral("alles(uint256,address,bytes32,string,bytes,bytes32[],(string,uint256,bytes,bytes32[]))")),
        args);
    EXPECT_EQ(echoed(calldata), calldata.mid(10));
}

TEST_F(SpelEcho, SolcCountsTextsInUtf8BytesAndListsInElements)
{
    const QString calldata = SpelKeten::_call(Erc::selector(QStringLiteral("tel(string,bytes32[])")),
                                              {AbiTekst{QStringLiteral("Liège–Zürich ✓")}, AbiB32Lijst{proof(20)}});
    const QString answer = QString::fromStdString(callHex(evmd->url(), *echo, calldata.toStdString()));
    // The text has 14 characters: ten of one byte, two of two bytes (è, ü) and two of three (–,
    // ✓), so 10 + 4 + 6 = 20 bytes. Counting QString units would give 14.
    EXPECT_EQ(SpelKeten::uints(answer, 2), (std::vector<BigInt>{20, 20}));
}

TEST_F(SpelEcho, WhatTheEncoderRefusesSolcRefusesToo)
{
    // A uint128 one above its range, written by hand: solc's decoder reverts on it, which is why
    // the builder refuses it before encoding.
    const QString listSelector = Erc::selector(QStringLiteral("list(address,uint128,uint128)"));
    // abiEncode takes the number as a full word without a range check, which is what lets the
    // value reach solc here.
    const QString tooBig = listSelector + abiEncode({AbiAdres{player}, AbiUint{u128 + 1}, AbiUint{1}});
    EXPECT_THROW(callHex(evmd->url(), *echo, tooBig.toStdString()), RpcCallError);
    EXPECT_THROW(SpelKeten::list(player, u128 + 1, 1), SpelException);
    // An address word with bits above its 160.
    const QString highBits = Erc::selector(QStringLiteral("sync(address)")) + QStringLiteral("01") + QString(62, u'0');
    // The word is the byte 01 followed by 31 zero bytes, while an address fills the last 20.
    EXPECT_THROW(callHex(evmd->url(), *echo, highBits.toStdString()), RpcCallError);
    // A text whose offset points past the calldata.
    const QString pastEnd = Erc::selector(QStringLiteral("setValidator(string)")) + bytesToHex(padTo32(4096));
    // The arguments are a single word of 32 bytes, so an offset of 4096 has nothing behind it.
    EXPECT_THROW(callHex(evmd->url(), *echo, pastEnd.toStdString()), RpcCallError);
}

} // namespace
