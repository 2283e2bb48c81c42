// Every calldata builder of the facility economy against solc's decoder (SpelEcho5.sol on anvil):
// the city tuple with 32 proof elements, empty and multi-byte texts, the uint8 arguments at their
// bounds; and the city leaf as solc computes it from the decoded tuple.

#include "spel/spel_keten5.h"

#include "crypto/abi.h"
#include "crypto/keccak.h"

#include "anvil.h"
#include "evm_fixture.h"
#include "test_contracts.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

// The three tests share one node and one deployed contract. The pointers are static because gtest
// calls SetUpTestSuite once, before the first test, without an instance of the fixture.
class SpelEcho5 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The node must be there before the deployment, which needs its url.
        evmd = new AnvilPeer(79793);
        echo = new std::string(deployContract(evmd->url(), QStringLiteral("SpelEcho5")));
    }
    static void TearDownTestSuite()
    {
        delete echo;
        delete evmd;
        echo = nullptr;
        evmd = nullptr;
    }
    static QString answer(const QString &calldata)
    {
        return QString::fromStdString(callHex(evmd->url(), *echo, calldata.toStdString()));
    }
    static QString echoed(const QString &calldata)
    {
        // The answer is one ABI-encoded `bytes`: an offset word, a length word, then the data. The
        // cut at byte 64 holds because the offset of a lone dynamic value is 32.
        const Bytes bytes = SpelKeten::_data(answer(calldata));
        const BigInt length = SpelKeten::_woord(bytes, 1);
        return bytesToHex(ByteView(bytes).subspan(64, static_cast<std::size_t>(length)));
    }

    static inline AnvilPeer *evmd = nullptr;
    static inline std::string *echo = nullptr;
};

const QString echo5Player = QStringLiteral("0x9dE5b7A4Fd1F6d1A56bf5EaB8F2Cc1E39A7DA0a3");

// The id goes into the tuple, so a multi-byte one tests the text encoding as well.
SpelStad5 city(int proofLength, const QString &id = QStringLiteral("gent-1"))
{
    SpelStad5 s;
    s.id = id;
    s.naam = id;
    s.land = QStringLiteral("BE");
    s.profiel = Bytes(32, 0);
    // Gives 1, 8, 15 up to 218 (31 * 7 + 1): 32 different non-zero values that fit a byte, so a
    // shifted or swapped byte changes the result.
    for (int i = 0; i < 32; ++i)
        s.profiel[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + 1);
    // Elements are hashes of their index in decimal, so they differ from each other but open no
    // root; decoding does not need them to.
    for (int i = 0; i < proofLength; ++i)
        s.bewijs << QStringLiteral("0x") + bytesToHex(keccak256(asBytes(std::to_string(i))));
    return s;
}

TEST_F(SpelEcho5, EveryBuilderIsDecodedAsMeant)
{
    const std::vector<std::pair<const char *, QString>> calls = {
        {"players", SpelKeten5::players(echo5Player)},
        {"priceOfNext", SpelKeten5::priceOfNext(echo5Player)},
        {"buildCostOfNext", SpelKeten5::buildCostOfNext(echo5Player, 15)},
        {"kind", SpelKeten5::kind(3)},
        {"facility", SpelKeten5::facility(2147483648LL)},
        {"tankOf", SpelKeten5::tankOf(1)},
        {"built", SpelKeten5::built(QStringLiteral("gent-1"), 14)},
        {"hasFacilityIn", SpelKeten5::hasFacilityIn(echo5Player, QStringLiteral("gent-1"))},
        {"importOut", SpelKeten5::importOut(8)},
        {"importDayCap", SpelKeten5::importDayCap(4)},
        {"importPrice", SpelKeten5::importPrice(5)},
        {"IMPORT_ELECTRICITY_MILLI", SpelKeten5::importElectricityMilli()},
        {"remaining", SpelKeten5::remaining()},
        {"starterStakeOf", SpelKeten5::starterStakeOf(echo5Player)},
        {"join, 32 proof elements", SpelKeten5::join(city(32), 3, SpelKeten::validators()[0].valoper)},
        {"join, empty proof and validator", SpelKeten5::join(city(0), 0, QString())},
        {"join, multi-byte id", SpelKeten5::join(city(5, QStringLiteral("Liège–Zürich ✓")), 255, QStringLiteral("é"))},
        {"build", SpelKeten5::build(city(17), 14, 8)},
        {"build, bounds", SpelKeten5::build(city(1), 255, 255)},
        {"fill", SpelKeten5::fill(7, 2, (BigInt(1) << 256) - 1)},
        {"drain", SpelKeten5::drain(7, 0, 1)},
        {"importBuy", SpelKeten5::importBuy(9, 1000)},
        {"sync", SpelKeten5::sync(echo5Player)},
    };
    // mid(10) drops "0x" and the eight hex digits of the selector, which leaves the arguments.
    for (const auto &[name, calldata] : calls)
        EXPECT_EQ(echoed(calldata), calldata.mid(10)) << name;
    // importedOn's one key word, split back by solc into resource and day.
    const Bytes key = SpelKeten::_data(QStringLiteral("0x") + echoed(SpelKeten5::importedOn(3, 20000)));
    // This echo answers with two words for one argument, so importedOn could not stand in the
    // table above, where the answer must equal the arguments.
    EXPECT_EQ(SpelKeten::_woord(key, 0), 3);
    EXPECT_EQ(SpelKeten::_woord(key, 1), 20000);
}

TEST_F(SpelEcho5, Uint8BeyondItsRangeIsRefusedBySolc)
{
    // The builder lets 256 through without a SpelException; the RpcCallError comes from the call.
    EXPECT_THROW(answer(SpelKeten5::build(city(1), 256, 0)), RpcCallError);
    // Position 10 is past the prefix and selector, and 64 more digits skip the tuple's offset
    // word. What is replaced is the second head word, the kind.
    EXPECT_THROW(answer(SpelKeten5::join(city(1), 0, QString()).replace(
                     10 + 64, 64, QString::fromLatin1(bytesToHexStd(padTo32(256)).c_str()))),
                 RpcCallError);
}

TEST_F(SpelEcho5, SolcComputesTheSameCityLeaf)
{
    const SpelStad5 s = city(32);
    const QString calldata = SpelKeten::_call(Erc::selector(QStringLiteral("stadLeest((string,string,bytes,bytes32[]))")),
                                              {SpelKeten5::_stad(s)});
    const std::vector<BigInt> words = SpelKeten::uints(answer(calldata), 3);
    // Both sides are compared as numbers, the local leaf being hashed from id, land and profiel.
    EXPECT_EQ(words[0], bytesToBigInt(SpelKeten5::blad(s.id, s.land, s.profiel)));
    // The city was made with a profile of 32 bytes and 32 proof elements.
    EXPECT_EQ(words[1], 32);
    EXPECT_EQ(words[2], 32);
}

} // namespace
