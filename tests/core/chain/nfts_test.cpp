// Reading ERC-721 ownership from Transfer logs, and the ABI text reader with its bounds.

#include "chain/nfts.h"
#include "chain/beurs_wire.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Checks how NftBook::uitLogs reduces a list of Transfer logs to the tokens one owner still holds,
// and how _leesTekst decodes a string returned by a contract. The helpers build both inputs from
// 32-byte hex words made by woordVan and getalVan, which carry no 0x prefix of their own.
// Everything is passed in directly, so no node is involved.
const QString kOwner = QStringLiteral("0x00000000000000000000000000000000000000aa");
const QString kOther = QStringLiteral("0x00000000000000000000000000000000000000bb");

// An indexed address fills a whole 32-byte topic, so the 20 bytes are padded to a word.
std::string topicOf(const QString &address)
{
    return ("0x" + woordVan(address)).toStdString();
}

// ERC-20 and ERC-721 share the same event signature and differ in the number of topics: an ERC-721
// id is a fourth topic, while an ERC-20 amount sits in data. With erc721 false the id is therefore
// not used.
Json transferLog(const char *contract, const QString &from, const QString &to, int id, bool erc721 = true)
{
    Json topics = Json::array({NftBook::transferTopic().toStdString(), topicOf(from), topicOf(to)});
    if (erc721)
        topics.push_back(("0x" + getalVan(id)).toStdString());
    return Json{{"address", contract}, {"topics", topics}, {"data", erc721 ? "0x" : "0x01"}};
}

TEST(NftLogs, TransferTopicIsTheStandardOne)
{
    EXPECT_EQ(NftBook::transferTopic(), QStringLiteral("0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef"));
}

TEST(NftLogs, TheLastTransferDecides)
{
    const QString zero = QStringLiteral("0x0000000000000000000000000000000000000000");
    // The logs carry no block number or index, so their place in the list is the only order there
    // is.
    const std::vector<Json> logs{
        transferLog("0xCCcc000000000000000000000000000000000001", zero, kOwner, 1),   // minted, kept
        transferLog("0xcccc000000000000000000000000000000000001", zero, kOwner, 2),   // sent away later
        transferLog("0xcccc000000000000000000000000000000000001", kOwner, kOther, 2),
        transferLog("0xcccc000000000000000000000000000000000001", zero, kOwner, 3),   // away and back
        transferLog("0xcccc000000000000000000000000000000000001", kOwner, kOther, 3),
        transferLog("0xcccc000000000000000000000000000000000001", kOther, kOwner, 3),
        transferLog("0xdddd000000000000000000000000000000000002", zero, kOwner, 500, false), // ERC-20
        transferLog("0xdddd000000000000000000000000000000000002", zero, kOther, 1),
    };
    // The owner is passed in capitals to show that case does not matter; toUpper also changes the
    // x of the prefix, which is put back.
    const NftVondst found = NftBook::uitLogs(logs, kOwner.toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x")));
    // Eight logs less the ERC-20 one; transfers that leave the owner or never touch it count too.
    EXPECT_EQ(found.transfers, 7);
    ASSERT_EQ(found.items.size(), 2u);
    // The first log spelled this contract 0xCCcc, and it comes back in lower case. Names stay
    // empty because logs hold none.
    EXPECT_EQ(found.items[0], (NftItem{QStringLiteral("0xcccc000000000000000000000000000000000001"), 1, QString()}));
    EXPECT_EQ(found.items[1], (NftItem{QStringLiteral("0xcccc000000000000000000000000000000000001"), 3, QString()}));
}

TEST(NftLogs, MalformedLogsAreSkipped)
{
    Json noTopics = {{"address", "0xcccc000000000000000000000000000000000001"}};
    // Each log from here on starts out valid and to the owner, then has one part spoiled, so it
    // would be counted if that one check were dropped.
    Json shortTo = transferLog("0xcccc000000000000000000000000000000000001", kOther, kOwner, 1);
    shortTo["topics"][2] = "0x1234";
    Json longId = transferLog("0xcccc000000000000000000000000000000000001", kOther, kOwner, 1);
    // 65 hex digits are one more than 256 bits can hold.
    longId["topics"][3] = "0x" + std::string(65, '1');
    Json badHex = transferLog("0xcccc000000000000000000000000000000000001", kOther, kOwner, 1);
    badHex["topics"][3] = "0xzz";
    Json badContract = transferLog("not an address", kOther, kOwner, 1);
    Json numberTopic = transferLog("0xcccc000000000000000000000000000000000001", kOther, kOwner, 1);
    numberTopic["topics"][2] = 5;
    const std::vector<Json> logs{noTopics, shortTo, longId, badHex, badContract, numberTopic, Json::array(), Json()};
    const NftVondst found = NftBook::uitLogs(logs, kOwner);
    EXPECT_EQ(found.transfers, 0);
    EXPECT_TRUE(found.items.empty());
}

// Encodes as a contract does: the offset 32, the length in bytes, then the bytes filled with zeros
// to a whole word. "Punks" gives 10 hex digits and 54 zeros; empty text adds no third word.
QString abiString(const QByteArray &bytes)
{
    QString out = QStringLiteral("0x") + getalVan(32) + getalVan(bytes.size());
    QString hex = QString::fromLatin1(bytes.toHex());
    while (hex.size() % 64)
        hex += u'0';
    return out + hex;
}

TEST(NftText, ReadsUtf8AndChecksEveryBound)
{
    EXPECT_EQ(NftBook::_leesTekst(abiString("Punks")), QStringLiteral("Punks"));
    // The length word counts bytes, not characters: 5 bytes here give 4 characters.
    EXPECT_EQ(NftBook::_leesTekst(abiString("caf\xC3\xA9")), QStringLiteral("café"));
    EXPECT_EQ(NftBook::_leesTekst(abiString("")), QString());
    EXPECT_EQ(NftBook::_leesTekst(QStringLiteral("0x") + getalVan(32)), QString()); // shorter than two words
    EXPECT_EQ(NftBook::_leesTekst(QStringLiteral("0x")), QString());

    // Offsets and lengths beyond the answer, however large, fail without reading past it.
    const QStringList bad{
        QStringLiteral("0x") + getalVan(64) + getalVan(5),                       // length word past the end
        QStringLiteral("0x") + getalVan(32) + getalVan(33) + QString(64, u'6'),  // bytes past the end
        QStringLiteral("0x") + QString(64, u'f') + getalVan(5),                  // offset of 2^256 - 1
        QStringLiteral("0x") + getalVan(32) + QString(64, u'f'),                 // length of 2^256 - 1
        QStringLiteral("0x") + getalVan(32) + getalVan(2) + QStringLiteral("zz") + QString(62, u'0'),
    };
    // The second entry claims 33 bytes where one word of 32 follows. The last has sound bounds but
    // its bytes are not hex.
    for (const QString &answer : bad)
        EXPECT_THROW(NftBook::_leesTekst(answer), Error) << answer.toStdString();
}

} // namespace
} // namespace qm
