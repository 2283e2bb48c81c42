#include "crypto/evm_address.h"

#include "crypto/qm_address.h"

#include <gtest/gtest.h>

#include <random>

namespace qm {
namespace {

// The examples of EIP-55 itself, and the wrapped ether of the built-in token table.
TEST(EvmAddress, ChecksumVectors)
{
    for (const char *want : {"0x52908400098527886E0F7030069857D2E4169EE7", "0x8617E340B3D01FA5F11F306F4090FD50E238070D",
                             "0xde709f2102306220921060314715629080e2fb77", "0x27b1fdb04752bbc536007a920d24acb045561c26",
                             "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359",
                             "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB", "0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb",
                             "0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2"}) {
        const QString address = QString::fromLatin1(want);
        EXPECT_EQ(evmChecksumAddress(hexToBytes(address.mid(2).toLower())), address);
        EXPECT_EQ(toEvmDisplayAddress(address.toLower()), address);
        EXPECT_EQ(toEvmDisplayAddress(QStringLiteral("  0X") + address.mid(2).toUpper() + u' '), address);
    }
}

TEST(EvmAddress, OtherTextsComeBackUnchanged)
{
    for (const char *text : {"", "0x", "0x1234", "not an address", "0xZZaaA39b223FE8D0A0e5C4F27eAD9083C756Cc2",
                             "qmk1qqqq", "0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2ab"})
        EXPECT_EQ(toEvmDisplayAddress(QString::fromLatin1(text)), QString::fromLatin1(text)) << text;
}

TEST(EvmAddress, ShortForm)
{
    EXPECT_EQ(shortEvmAddress(QStringLiteral("0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2")), QStringLiteral("0xC02aaA3…56Cc2"));
    EXPECT_EQ(shortEvmAddress(QStringLiteral("0x1234")), QStringLiteral("0x1234"));
}

// Capitals and small letters both: only Ethereum writes an address so.
TEST(EvmAddress, EthereumCase)
{
    const struct {
        const char *text;
        bool ethereum;
    } table[] = {
        {"0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2", true},
        {" 0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2 ", true},
        {"0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cC2", true}, // a capital that the checksum does not want
        {"0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2", false},
        {"0xC02AAA39B223FE8D0A0E5C4F27EAD9083C756CC2", false},
        {"0x52908400098527886E0F7030069857D2E4169EE7", false}, // the checksum with no small letter
        {"0x0000000000000000000000000000000000000000", false},
        {"0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756C", false},
        {"qmk1qqqq", false},
    };
    for (const auto &row : table)
        EXPECT_EQ(inEthereumCase(QString::fromLatin1(row.text)), row.ethereum) << row.text;
}

// Writer and readers over random addresses: the checksummed form reads back to its bytes, as the
// display form of every other form, and is refused where an own-chain account is named.
TEST(EvmAddress, RoundTripOverRandomAddresses)
{
    std::mt19937 random(55);
    for (int i = 0; i < 2000; ++i) {
        Bytes address(20);
        for (std::uint8_t &b : address)
            b = std::uint8_t(random());
        const QString lower = QStringLiteral("0x") + bytesToHex(address);
        const QString checksummed = evmChecksumAddress(address);
        ASSERT_EQ(checksummed.toLower(), lower);
        EXPECT_EQ(decodeAddress(checksummed), address);
        EXPECT_EQ(toEvmDisplayAddress(checksummed), checksummed);
        EXPECT_EQ(toEvmDisplayAddress(lower.toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x"))), checksummed);
        if (inEthereumCase(checksummed)) {
            EXPECT_THROW(readOwnChainRecipient(checksummed), AddressFormatException);
        } else {
            EXPECT_EQ(readOwnChainRecipient(checksummed).wire, lower);
        }
    }
}

} // namespace
} // namespace qm
