// The balance claim without a chain: the snapshot document's rules, the Merkle leaves and proofs,
// the claim call data, and the check and send against a scripted JSON-RPC function. The real
// claim contract on anvil is in balance_claim_peer_test.cpp.

#include "migration/balance_claim.h"

#include "crypto/keccak.h"
#include "services/api_service.h"
#include "wallet/token.h"

#include "await.h"
#include "claim_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace qm;

namespace {

using test::buildClaimTree;
using test::hashPair;
using test::hex0x;
using Tree = test::ClaimTree;

// Tests the claim code in layers without a chain: leaves and proofs, the parsing of the document,
// the calldata, the rule for paying gas, and finally the check and the send. For those last two,
// ClaimChain answers the JSON-RPC calls from its fields and records them in order. The ClaimCheck
// fixture makes a key, tree, snapshot and chain that agree with one another; a test then breaks
// one part and looks at the error in the stand and at the recorded calls. A stand from
// controleerClaim is what stuurClaim needs, so the check comes before the send.
QString address(char digit) { return QStringLiteral("0x") + QString(40, QLatin1Char(digit)); }

// Gives a valid document around the three parts the tests vary. The total is taken as given and
// not added up here, so a caller can also pass a wrong one, and the Json parameters leave room for
// values of the wrong type.
std::string snapshotText(const QString &root, const Json &entries, const Json &total)
{
    Json doc = Json::object();
    doc["format"] = "quenmark-balanceclaim-v1";
    doc["domain"] = "quenmark/address/v1";
    doc["dryRun"] = false;
    doc["root"] = root.toStdString();
    doc["entries"] = entries;
    doc["total"] = total;
    doc["source"] = Json{{"height", 123}};
    return doc.dump();
}

// Returns the refusal text, or "(accepted)" if the document parses, so that both outcomes can be
// compared in the same way. Only FormatError is caught: another exception fails the test.
QString parseFailure(const std::string &text)
{
    try {
        ClaimSnapshot::parse(QString::fromStdString(text));
    } catch (const FormatError &e) {
        return e.text();
    }
    return QStringLiteral("(accepted)");
}

TEST(ClaimMerkle, OneEntryIsItsOwnRootAndTwoEntriesProveEachOther)
{
    const QString a = address('a');
    const QString b = address('b');
    const Bytes leafA = claimLeaf(a, 5);
    const Bytes leafB = claimLeaf(b, 7);
    // With a single entry the leaf itself is the root, and the proof has no steps.
    EXPECT_TRUE(verifyClaimProof(hex0x(leafA), a, 5, {}));
    // Upper-casing also turns "0x" into "0X". Putting the prefix back leaves only the digits in
    // upper case.
    EXPECT_TRUE(verifyClaimProof(hex0x(leafA).toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x")), a, 5, {}));

    const QString root = hex0x(hashPair(leafA, leafB));
    // The smaller of the two hashes goes first. A proof therefore needs no note of which side a
    // step is on, and a and b can each use the other's leaf.
    EXPECT_EQ(root, hex0x(keccak256(leafA < leafB ? concat({leafA, leafB}) : concat({leafB, leafA}))));
    EXPECT_TRUE(verifyClaimProof(root, a, 5, {hex0x(leafB)}));
    EXPECT_TRUE(verifyClaimProof(root, b, 7, {hex0x(leafA)}));
    EXPECT_FALSE(verifyClaimProof(root, a, 6, {hex0x(leafB)}));
    // The step has to be the neighbour's leaf; an entry's own leaf leads to another root.
    EXPECT_FALSE(verifyClaimProof(root, b, 7, {hex0x(leafB)}));
    // A step that is not 32 bytes makes the proof false, never an error.
    EXPECT_FALSE(verifyClaimProof(root, a, 5, {hex0x(leafB).left(64)}));
    // The right length this time, but "z" is no hex digit. The step above fails on length: 64
    // characters including "0x" leave 62 digits, 31 bytes.
    EXPECT_FALSE(verifyClaimProof(root, a, 5, {QStringLiteral("0x") + QString(64, QLatin1Char('z'))}));

    // The leaf is keccak256(keccak256(12 zero bytes, the address, the amount word)).
    Bytes encoded(12, 0);
    // 20 bytes after the 12 zeros fill the first word. With the amount's word after it, 64 bytes
    // go into the inner hash.
    const Bytes addr = hexToBytes(a.mid(2));
    encoded.insert(encoded.end(), addr.begin(), addr.end());
    const Bytes word = padTo32(5);
    encoded.insert(encoded.end(), word.begin(), word.end());
    // An inner node of the tree is also a hash over 64 bytes, but hashed once. The second round
    // for leaves keeps the two kinds apart, so that a node cannot pass for an entry.
    EXPECT_EQ(leafA, keccak256(keccak256(encoded)));
    EXPECT_EQ(claimLeaf(a.toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x")), 5), leafA);
    // The "0x" may be left out, and the digits' case does not matter: the same address has to give
    // the same leaf, or its proof would fail.
    EXPECT_EQ(claimLeaf(a.mid(2), 5), leafA);
}

TEST(ClaimMerkle, LeavesRefuseWhatIsNoAddressOrNoUint256)
{
    const std::vector<std::pair<QString, QString>> bad = {
        {QStringLiteral("0x1234"), QStringLiteral("not an address: 0x1234")},
        {QStringLiteral("qmk1xyz"), QStringLiteral("not an address: qmk1xyz")},
        {QStringLiteral("0x") + QString(40, QLatin1Char('g')), QStringLiteral("not an address: 0x") + QString(40, QLatin1Char('g'))},
    };
    for (const auto &[text, error] : bad) {
        try {
            claimLeaf(text, 1);
            ADD_FAILURE() << text.toStdString();
        } catch (const ArgumentError &e) {
            EXPECT_EQ(e.text(), error);
        }
    }
    // The nearest values outside the range on both sides. The largest one inside it, 2^256 - 1,
    // must still be accepted below.
    for (const BigInt &amount : {BigInt(-1), BigInt(1) << 256}) {
        try {
            claimLeaf(address('a'), amount);
            ADD_FAILURE() << amount;
        } catch (const ArgumentError &e) {
            EXPECT_EQ(e.text(), QStringLiteral("not a uint256"));
        }
    }
    EXPECT_NO_THROW(claimLeaf(address('a'), (BigInt(1) << 256) - 1));
}

TEST(ClaimSnapshotParse, AGoodDocumentIsReadWithExactAmounts)
{
    // 10^20 wei does not fit 64 bits: written as a bare JSON number it must still be exact.
    const std::vector<std::pair<QString, BigInt>> entries = {
        {address('a'), BigInt("100000000000000000000")},
        {address('b'), BigInt(7)},
        {address('c'), BigInt(255)},
        {address('d'), BigInt("340282366920938463463374607431768211456")},
        {address('e'), BigInt(0)},
    };
    const Tree tree = buildClaimTree(entries);
    // The list is written by hand because a Json value cannot hold an integer beyond 64 bits: it
    // would become a floating-point number and lose digits before the parser saw it.
    std::string list = "[";
    // The same amounts as in entries, index by index, in the forms a document may use: a bare
    // number, a decimal string and a hex string, where "0xFF" is 255.
    const std::vector<std::string> amounts = {"100000000000000000000", "\"7\"", "\"0xFF\"",
                                              "340282366920938463463374607431768211456", "0"};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Json proof = Json::array();
        for (const QString &p : tree.proofs[i])
            proof.push_back(p.toStdString());
        // Addresses are written in upper case here and looked up in lower case below, so the
        // parser has to normalise them. Otherwise one address in two spellings would count as two.
        list += (i ? "," : "") + std::string("{\"old\":\"") + entries[i].first.toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x")).toStdString() +
                "\",\"amount\":" + amounts[i] + ",\"proof\":" + proof.dump() + "}";
    }
    list += "]";
    BigInt sum = 0;
    for (const auto &e : entries)
        sum += e.second;
    const std::string text = "{\"format\":\"quenmark-balanceclaim-v1\",\"domain\":\"quenmark/address/v1\",\"dryRun\":false,"
                             "\"root\":\"" + tree.root.toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x")).toStdString() +
                             "\",\"entries\":" + list + ",\"total\":" + sum.str() + ",\"source\":{\"height\":12}}";
    const ClaimSnapshot snapshot = ClaimSnapshot::parse(QString::fromStdString(text));
    EXPECT_EQ(snapshot.root(), tree.root);
    ASSERT_EQ(snapshot.entries().size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // at() throws if the entry is not stored under its lower-case address.
        const ClaimEntry &entry = snapshot.entries().at(entries[i].first);
        EXPECT_EQ(entry.old, entries[i].first);
        EXPECT_EQ(entry.amount, entries[i].second);
        EXPECT_EQ(entry.proof, tree.proofs[i]);
        EXPECT_TRUE(verifyClaimProof(snapshot.root(), entry.old, entry.amount, entry.proof));
    }

    // The contract's root, as it may come back.
    EXPECT_TRUE(snapshot.hoortBij(tree.root));
    // Here the prefix becomes "0X" as well, and the comparison has to ignore that too.
    EXPECT_TRUE(snapshot.hoortBij(tree.root.toUpper()));
    EXPECT_TRUE(snapshot.hoortBij(tree.root.mid(2)));
    EXPECT_FALSE(snapshot.hoortBij(address('a')));

    // No entries, and a root with leading zeros read back without them.
    const QString zeros = QStringLiteral("0x00000") + tree.root.mid(7);
    // Entries and dryRun are left out altogether. Missing entries count as none, which makes "0"
    // the right total.
    const ClaimSnapshot empty = ClaimSnapshot::parse(QString::fromStdString(
        "{\"format\":\"quenmark-balanceclaim-v1\",\"domain\":\"quenmark/address/v1\",\"root\":\"" + zeros.toStdString() +
        "\",\"total\":\"0\"}"));
    EXPECT_TRUE(empty.entries().empty());
    // The first 7 characters, "0x" and five digits, were replaced by "0x00000". The contract's
    // side now has only the other 59 digits, so the two must be compared with leading zeros made
    // up.
    EXPECT_TRUE(empty.hoortBij(QStringLiteral("0x") + tree.root.mid(7)));
}

// Amounts are decimal however they are written: a leading zero is no octal prefix, and a digit
// string longer than any 256-bit number is refused with the snapshot's own error.
TEST(ClaimSnapshotParse, AmountsAreReadAsDecimal)
{
    const QString root = QStringLiteral("0x") + QString(64, QLatin1Char('1'));
    // read is the expected amount, or nullopt where the text must be refused. The number of digits
    // alone is no ground for refusal: 100,000 zeros before a 7 still make 7. Too large are 10^78,
    // as 2^256 is about 1.16 * 10^77, and hex 1 with 64 zeros, which is 2^256 exactly. "0x010" is
    // hex and gives 16, while a binary prefix is not accepted.
    const struct {
        std::string amount;
        std::optional<BigInt> read;
    } cases[] = {
        {"010", BigInt(10)},
        {"09", BigInt(9)},
        {"0008", BigInt(8)},
        {"0", BigInt(0)},
        {"0x010", BigInt(16)},
        {std::string(100000, '0') + "7", BigInt(7)},
        {"1" + std::string(78, '0'), std::nullopt},
        {"0x1" + std::string(64, '0'), std::nullopt},
        {"0b1", std::nullopt},
    };
    for (const auto &c : cases) {
        // Cut to 40 characters, because one of the amounts is 100,001 characters long.
        SCOPED_TRACE(c.amount.substr(0, 40));
        const Json entries = Json::array({Json{{"old", address('a').toStdString()}, {"amount", c.amount}}});
        // The total has to match the amount, or the document would be refused for its sum. In the
        // refused cases "0" is a readable number, so the error can come only from the amount.
        const std::string total = c.read ? c.read->str() : std::string("0");
        if (c.read) {
            const ClaimSnapshot snapshot = ClaimSnapshot::parse(QString::fromStdString(snapshotText(root, entries, total)));
            EXPECT_EQ(snapshot.entries().at(address('a')).amount, *c.read);
        } else {
            try {
                ClaimSnapshot::parse(QString::fromStdString(snapshotText(root, entries, total)));
                ADD_FAILURE() << "read";
            } catch (const FormatError &e) {
                EXPECT_TRUE(e.text().startsWith(QStringLiteral("not a whole number: "))) << e.text().toStdString();
            }
        }
    }
}

TEST(ClaimSnapshotParse, BrokenDocumentsAreRefusedWithTheirText)
{
    const QString root = QStringLiteral("0x") + QString(64, QLatin1Char('1'));
    const Json one = Json::array({Json{{"old", address('a').toStdString()}, {"amount", "5"}, {"proof", Json::array()}}});
    // Starts from a good document with one entry of 5 and changes a single field, so the refusal
    // belongs to that field. A discarded value stands for leaving the field out, which is
    // different from setting it to null.
    auto withField = [&](const char *key, Json value) {
        Json doc = Json::parse(snapshotText(root, one, "5"));
        if (value.is_discarded())
            doc.erase(key);
        else
            doc[key] = value;
        return doc.dump();
    };
    // The later rows keep the total in line with the amounts, so that the sum cannot be the reason
    // for the refusal: -5 goes with a total of "-5", and 5 + 1 with "6". In the last row the two
    // addresses differ only in case and must still count as the same one.
    const std::vector<std::pair<std::string, QString>> cases = {
        {"{", QStringLiteral("the snapshot is not JSON")},
        {"", QStringLiteral("the snapshot is not JSON")},
        // A NUL is no end of the text: what stands before it is not read as the document.
        {snapshotText(root, one, "5") + std::string(1, '\0') + "{}", QStringLiteral("the snapshot is not JSON")},
        {"[1]", QStringLiteral("the snapshot is not an object")},
        {withField("format", "quenmark-balanceclaim-v2"), QStringLiteral("unknown snapshot format")},
        {withField("format", Json::value_t::discarded), QStringLiteral("unknown snapshot format")},
        {withField("domain", "quenmark/address/v2"), QStringLiteral("the snapshot uses another address domain")},
        {withField("dryRun", true), QStringLiteral("this is a dry-run snapshot of a moving chain — not claimable")},
        {withField("root", "0x1234"), QStringLiteral("the snapshot root is not 32 bytes")},
        {withField("root", Json::value_t::discarded), QStringLiteral("the snapshot root is not 32 bytes")},
        {withField("entries", Json::array({1})), QStringLiteral("a snapshot entry is malformed")},
        {withField("entries", Json::object()), QStringLiteral("the snapshot entries are not a list")},
        {withField("total", "6"), QStringLiteral("the snapshot total is not the sum of its entries")},
        {withField("total", "4"), QStringLiteral("the snapshot total is not the sum of its entries")},
        {withField("total", "five"), QStringLiteral("not a whole number: five")},
        {withField("total", 5.5), QStringLiteral("not a whole number: 5.5")},
        {snapshotText(root, Json::array({Json{{"old", address('a').toStdString()}, {"amount", "-5"}}}), "-5"),
         QStringLiteral("not a whole number: -5")},
        {snapshotText(root, Json::array({Json{{"old", address('a').toStdString()}, {"amount", "5"}, {"proof", "0x12"}}}), "5"),
         QStringLiteral("the proof of ") + address('a') + QStringLiteral(" is not a list")},
        {snapshotText(root,
                      Json::array({Json{{"old", address('a').toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x")).toStdString()}, {"amount", "5"}},
                                   Json{{"old", address('a').toStdString()}, {"amount", "1"}}}),
                      "6"),
         QStringLiteral("address ") + address('a') + QStringLiteral(" appears twice")},
    };
    for (const auto &[text, error] : cases)
        EXPECT_EQ(parseFailure(text), error) << text;

    // A member nested deeper than any outside JSON may be is refused while reading: copied or
    // written out, 100,000 levels overflow the stack. 64 levels are still read.
    auto nested = [](int depth) { return std::string(std::size_t(depth), '[') + "1" + std::string(std::size_t(depth), ']'); };
    auto withSource = [&](const std::string &source) {
        std::string doc = snapshotText(root, one, "5");
        // Inserted just before the closing brace, so the extra member becomes the last one of the
        // document.
        return doc.insert(doc.size() - 1, ",\"extra\":" + source);
    };
    EXPECT_EQ(parseFailure(withSource(nested(100000))), QStringLiteral("the snapshot is not JSON"));
    // The limit also holds for a member the parser knows: it is refused for its depth before its
    // length is looked at.
    EXPECT_EQ(parseFailure(withField("root", Json::parse(nested(100)))), QStringLiteral("the snapshot is not JSON"));
    // 63 lists inside the document's own object make 64 levels, the deepest still read.
    EXPECT_EQ(parseFailure(withSource(nested(63))), QStringLiteral("(accepted)"));

    // dryRun false, and a missing proof, are fine.
    EXPECT_EQ(parseFailure(withField("dryRun", false)), QStringLiteral("(accepted)"));
    // Amount and total may also be plain JSON numbers. Without a proof the entry parses; whether
    // the proof leads to the root is not a matter for the parser.
    EXPECT_EQ(parseFailure(snapshotText(root, Json::array({Json{{"old", address('a').toStdString()}, {"amount", 5}}}), 5)),
              QStringLiteral("(accepted)"));
}

TEST(ClaimCall, TheCallDataIsTheAbiEncodingOfKeyAmountAndProof)
{
    const WalletKey key = WalletKey::generate();
    const QString empty = BalanceClaimAbi::claimCall(key.publicKey64(), 5, {});
    EXPECT_EQ(BalanceClaimAbi::claim(), Erc::selector(QStringLiteral("claim(bytes,uint256,bytes32[])")));
    // "0x" and 8 selector digits make 10 characters. The seven words are three for the head, one
    // for the key's length, two for the key and one for the number of proof steps.
    ASSERT_EQ(empty.size(), 10 + 7 * 64);
    EXPECT_TRUE(empty.startsWith(BalanceClaimAbi::claim()));
    // Word i of the arguments, counted after the selector, so offsets in the data divided by 32
    // are indexes here.
    auto word = [&](const QString &data, int i) { return data.mid(10 + 64 * i, 64); };
    // The key starts after the three head words: 3 * 32 = 96, hex 60.
    EXPECT_EQ(word(empty, 0), QString(62, QLatin1Char('0')) + QStringLiteral("60"));
    EXPECT_EQ(word(empty, 1), QString(63, QLatin1Char('0')) + QStringLiteral("5"));
    // The proof starts after the head, the key's length and its two words: 6 * 32 = 192, hex c0.
    EXPECT_EQ(word(empty, 2), QString(62, QLatin1Char('0')) + QStringLiteral("c0"));
    // The length of the key in bytes: hex 40 is 64.
    EXPECT_EQ(word(empty, 3), QString(62, QLatin1Char('0')) + QStringLiteral("40"));
    EXPECT_EQ(word(empty, 4) + word(empty, 5), bytesToHex(key.publicKey64()));
    EXPECT_EQ(word(empty, 6), QString(64, QLatin1Char('0')));

    // One step is passed with "0x" and one without, both in upper case. They must come out as the
    // same lower-case word.
    const QString step = QStringLiteral("0x") + QString(64, QLatin1Char('A'));
    const QString two = BalanceClaimAbi::claimCall(key.publicKey64(), 5, {step, step.mid(2)});
    EXPECT_EQ(word(two, 6), QString(63, QLatin1Char('0')) + QStringLiteral("2"));
    EXPECT_EQ(word(two, 7), QString(64, QLatin1Char('a')));
    EXPECT_EQ(word(two, 8), QString(64, QLatin1Char('a')));

    try {
        // The compressed form of the key. It has to be refused here, because the head's offsets
        // count on a key of exactly two words.
        BalanceClaimAbi::claimCall(key.publicKey33(), 5, {});
        ADD_FAILURE();
    } catch (const ArgumentError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("a public key here is 64 bytes, not 33"));
    }
    try {
        // 40 characters including "0x" leave 38 digits, 19 bytes.
        BalanceClaimAbi::claimCall(key.publicKey64(), 5, {step.left(40)});
        ADD_FAILURE();
    } catch (const ArgumentError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("a proof step is 32 bytes"));
    }

    // The two addresses of a key: the own-chain one (domain) and the plain Ethereum one.
    EXPECT_EQ(oldAddressOf(key.publicKey64()), key.address());
    EXPECT_EQ(newAddressOf(key.publicKey64()), key.ethereumAddress().toLower());
}

TEST(ClaimStandTest, OnlyAStandWithAGasLimitAndEnoughCoinPaysItself)
{
    const ClaimStand stopped(address('9'), address('1'), address('2'), QStringLiteral("x"));
    EXPECT_EQ(stopped.gasLimiet(), 0);
    EXPECT_FALSE(stopped.zelfBetalen());
    // The last three arguments are gas limit, gas price and coin balance. 100000 * 10 is exactly
    // the balance, and exactly enough counts as enough.
    const ClaimStand exact(address('9'), address('1'), address('2'), std::nullopt, std::nullopt, {}, 100000, 10, 1000000);
    EXPECT_EQ(exact.gasKosten(), 1000000);
    EXPECT_TRUE(exact.zelfBetalen());
    const ClaimStand shortBy1(address('9'), address('1'), address('2'), std::nullopt, std::nullopt, {}, 100000, 10, 999999);
    EXPECT_FALSE(shortBy1.zelfBetalen());
    // A cost of 0 is covered by a balance of 0, yet the stand cannot pay: a gas limit of 0 means
    // there is no transaction to send.
    const ClaimStand free(address('9'), address('1'), address('2'), std::nullopt, std::nullopt, {}, 0, 0, 0);
    EXPECT_FALSE(free.zelfBetalen());
}

// ---- the check and the send against a scripted chain

struct ClaimChain {
    // Hex for 79793, the only chain id the claim accepts.
    std::string chainId = "0x137b1";
    // Code that is not empty and holds the selector of claim. A bare "0x" is how a node answers
    // for an address without code.
    std::string code = "0x60806040" + BalanceClaimAbi::claim().mid(2).toStdString() + "57";
    // Has to be filled in by whoever makes the chain, with the root of the snapshot in use; left
    // empty it matches none.
    std::string root;
    std::string claimed = "0x" + std::string(64, '0');
    // With a zero word the contract's funds are read as coin with eth_getBalance. With an address
    // in it they are asked of that token, and tokenFunds is the answer.
    std::string token = "0x" + std::string(64, '0');
    std::string funds = "0x8ac7230489e80000";   // 10 coins
    std::string tokenFunds = "0x0";
    // A function and not a text, so that a test can also let the estimate throw.
    std::function<Json()> estimate = [] { return Json("0x186a0"); };   // 100000
    // 10^9 wei. The balance below it is 10^18 wei, one coin.
    std::string gasPrice = "0x3b9aca00";
    std::string balance = "0xde0b6b3a7640000";
    std::vector<std::pair<std::string, Json>> calls;

    RpcFunctie rpc()
    {
        return [this](QString method, Json params) { return answer(this, std::move(method), std::move(params)); };
    }
    // A static function that gets the chain as a parameter, not a coroutine lambda with a capture.
    // Parameters are copied into the coroutine's frame, while captures live in the lambda object
    // and may be gone before the coroutine ends.
    static QCoro::Task<Json> answer(ClaimChain *chain, QString method, Json params)
    {
        // Recorded before the answer is made, so a call whose answer throws is in the list too.
        chain->calls.emplace_back(method.toStdString(), params);
        Json result = chain->reply(method.toStdString(), params);
        co_return result;
    }
    // Gives the node's answer by method name, and for eth_call by the calldata. Calls without
    // arguments must match exactly; those followed by an address are matched by their selector,
    // and rfind at position 0 tests just the start. An eth_call that matches none of them ends at
    // the throw below.
    Json reply(const std::string &m, const Json &p)
    {
        if (m == "eth_chainId")
            return chainId;
        if (m == "eth_getCode")
            return code;
        if (m == "eth_call") {
            const std::string data = p[0]["data"];
            if (data == BalanceClaimAbi::root().toStdString())
                return root;
            if (data.rfind(BalanceClaimAbi::claimed().toStdString(), 0) == 0)
                return claimed;
            if (data == BalanceClaimAbi::token().toStdString())
                return token;
            if (data.rfind(Erc::balanceOf().toStdString(), 0) == 0)
                return tokenFunds;
        }
        // Two balances are asked with the same method: that of the key's new address, and
        // otherwise that of the contract.
        if (m == "eth_getBalance")
            return p[0] == balanceOwner ? balance : funds;
        if (m == "eth_gasPrice")
            return gasPrice;
        if (m == "eth_estimateGas")
            return estimate();
        if (m == "eth_getTransactionCount")
            return "0x0";
        // A node answers with the hash of the raw transaction. Computing it here lets a test
        // compare the hash stuurClaim returns with what was really sent.
        if (m == "eth_sendRawTransaction")
            return transactieHash(QString::fromStdString(p[0].get<std::string>())).toStdString();
        // A method the script does not know fails the test, so a new call in the claim code cannot
        // slip in unnoticed.
        throw std::runtime_error("unexpected " + m);
    }
    int count(const std::string &m) const
    {
        return int(std::count_if(calls.begin(), calls.end(), [&](const auto &c) { return c.first == m; }));
    }
    // Compared as text with the address in the request, so it must be in lower case.
    std::string balanceOwner;
};

class ClaimCheck : public ::testing::Test {
protected:
    ClaimCheck()
    {
        const QString old = key.address();
        // The key's own entry is at index 1, which the tests count on when they use
        // tree.proofs[1].
        entries = {{address('a'), 11}, {old, amount}, {address('b'), 13}};
        tree = buildClaimTree(entries);
        chain.root = tree.root.toStdString();
        chain.balanceOwner = key.ethereumAddress().toLower().toStdString();
        // Comes last because document() reads the entries and the tree.
        snapshot = ClaimSnapshot::parse(QString::fromStdString(document()));
    }

    // Writes the snapshot, if asked with another amount or proof for the key's own entry, while
    // the root stays that of the real tree.
    std::string document(std::optional<BigInt> ownAmount = std::nullopt, std::optional<QStringList> ownProof = std::nullopt)
    {
        Json list = Json::array();
        BigInt total = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const bool own = entries[i].first == key.address();
            const BigInt a = own && ownAmount ? *ownAmount : entries[i].second;
            const QStringList proof = own && ownProof ? *ownProof : tree.proofs[i];
            Json p = Json::array();
            for (const QString &s : proof)
                p.push_back(s.toStdString());
            list.push_back(Json{{"old", entries[i].first.toStdString()}, {"amount", a.str()}, {"proof", p}});
            // Adds up the amounts as written, the changed one included. The document then parses,
            // and the error is left for the check of the proof to find.
            total += a;
        }
        return snapshotText(tree.root, list, total.str());
    }

    // Runs the check against the chain as it is at that moment, so a test can change chain and
    // call it again.
    ClaimStand check(std::optional<ClaimSnapshot> other = std::nullopt)
    {
        return test::await(controleerClaim(contract, key, chain.rpc(), other ? *other : snapshot));
    }

    WalletKey key = WalletKey::generate();
    BigInt amount = BigInt("2500000000000000000");
    std::vector<std::pair<QString, BigInt>> entries;
    Tree tree;
    ClaimChain chain;
    ClaimSnapshot snapshot;
    // Spaces around it and upper-case digits, as a user may paste it. The check has to clean it
    // up: the calls below go to the trimmed, lower-case address.
    QString contract = QStringLiteral(" 0x") + QString(40, QLatin1Char('C')) + QStringLiteral(" ");
};

TEST_F(ClaimCheck, AGoodClaimGathersEverythingInOrder)
{
    const ClaimStand stand = check();
    EXPECT_FALSE(stand.error()) << stand.error()->toStdString();
    EXPECT_EQ(stand.oldAddress(), key.address());
    EXPECT_EQ(stand.newAddress(), key.ethereumAddress().toLower());
    ASSERT_TRUE(stand.entry());
    EXPECT_EQ(stand.entry()->amount, amount);
    EXPECT_EQ(stand.calldata(), BalanceClaimAbi::claimCall(key.publicKey64(), amount, tree.proofs[1]));
    // The estimate of 100000 and a fifth more.
    EXPECT_EQ(stand.gasLimiet(), 120000);
    EXPECT_EQ(stand.gasPrijs(), 1000000000);
    EXPECT_EQ(stand.gasSaldo(), BigInt("1000000000000000000"));
    EXPECT_TRUE(stand.zelfBetalen());

    std::vector<std::string> methods;
    for (const auto &c : chain.calls)
        methods.push_back(c.first);
    // The chain id is asked first, before anything about the contract. The three eth_call are
    // root, claimed and token; the first balance is the contract's and the last one is the key's,
    // for the gas.
    EXPECT_EQ(methods, (std::vector<std::string>{"eth_chainId", "eth_getCode", "eth_call", "eth_call", "eth_call",
                                                 "eth_getBalance", "eth_gasPrice", "eth_estimateGas", "eth_getBalance"}));
    const std::string c = "0x" + std::string(40, 'c');
    EXPECT_EQ(chain.calls[1].second, Json::array({c, "latest"}));
    EXPECT_EQ(chain.calls[3].second[0]["data"], (BalanceClaimAbi::claimed() + Erc::word(key.address())).toStdString());
    // Compared as text, so the names and their order are fixed along with the values. The from
    // address matters: it is the one that will send the claim.
    EXPECT_EQ(chain.calls[7].second[0].dump(), "{\"from\":\"" + key.ethereumAddress().toLower().toStdString() +
                                                   "\",\"to\":\"" + c + "\",\"data\":\"" +
                                                   stand.calldata().toStdString() + "\"}");

    // Sending signs the calldata from the new address with the stand's gas.
    const QString hash = test::await(stuurClaim(key, chain.rpc(), stand));
    // Sending the raw transaction is the last call stuurClaim makes.
    const std::string raw = chain.calls.back().second[0];
    EXPECT_EQ(hash, transactieHash(QString::fromStdString(raw)));
    // The same transaction put together by hand, with nonce 0 as the scripted chain answers.
    // Comparing the signed texts works only because signing the same transaction again gives the
    // same signature.
    LegacyTx tx;
    tx.chainId = 79793;
    tx.nonce = 0;
    tx.to = QString::fromStdString(c);
    tx.gasLimit = 120000;
    tx.gasPrice = 1000000000;
    tx.data = hexToBytes(stand.calldata().mid(2));
    EXPECT_EQ(QString::fromStdString(raw), key.signTransaction(tx));
}

TEST_F(ClaimCheck, TheGasLimitIsTheEstimateWithAFifthMoreWithinBounds)
{
    // The fifth is added in whole numbers, rounded down: 17501 becomes 21001.2 and so 21001, and
    // 416666 becomes 499999. 10000 would give 12000 and is raised to 21000, the cost of a bare
    // transfer; 450000 would give 540000 and is cut to 500000.
    const std::vector<std::pair<std::int64_t, std::int64_t>> limits = {
        {10000, 21000}, {100000, 120000}, {17501, 21001}, {416666, 499999}, {450000, 500000}};
    for (const auto &[estimate, limit] : limits) {
        chain.estimate = [e = estimate] { return Json("0x" + QString::number(e, 16).toStdString()); };
        EXPECT_EQ(check().gasLimiet(), limit) << estimate;
    }
}

TEST_F(ClaimCheck, ARefusedEstimateIsShownAndTheClaimCannotBeSent)
{
    // A refusal by the node itself is a verdict on the claim, so it ends up in the stand as text
    // instead of being thrown.
    chain.estimate = []() -> Json { throw ChainRpcError(QStringLiteral("execution reverted: paused")); };
    const ClaimStand stand = check();
    EXPECT_EQ(stand.error(), QStringLiteral("evmd refuses this claim (execution reverted: paused) — nothing was sent"));
    EXPECT_EQ(stand.gasLimiet(), 0);
    EXPECT_FALSE(stand.zelfBetalen());
    // Entry and calldata are kept, so the user can still be shown what was refused.
    ASSERT_TRUE(stand.entry());
    EXPECT_FALSE(stand.calldata().isEmpty());
    try {
        test::await(stuurClaim(key, chain.rpc(), stand));
        ADD_FAILURE();
    } catch (const ClaimStateError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("not ready to send this claim"));
    }
    EXPECT_EQ(chain.count("eth_sendRawTransaction"), 0);

    // A contract short of funds says so, whatever the estimate says.
    chain.funds = "0x1";
    // The estimate still throws here, but the shortage of funds is the clearer reason and takes
    // precedence.
    EXPECT_EQ(check().error(), QStringLiteral("the claim contract does not hold enough to pay this out (yet)"));

    // A transport failure of the estimate is no verdict: it ends the check.
    chain.estimate = []() -> Json { throw OnionException(QStringLiteral("circuit closed")); };
    // The funds are still short at this point, so the throw also shows that the estimate is asked
    // for even then.
    EXPECT_THROW(check(), OnionException);
}

TEST_F(ClaimCheck, ChainSideReasonsComeBackAsTheStandsError)
{
    // change alters a chain that is otherwise good. An empty error means the claim is fine, and
    // withEntry tells whether the check got as far as finding the key's entry and proving it.
    struct Case {
        std::function<void(ClaimChain &)> change;
        QString error;
        bool withEntry;
    };
    const std::vector<Case> cases = {
        {[](ClaimChain &c) { c.chainId = "0x1"; },
         QStringLiteral("the chain behind /ruza answers chain id 1, not 79793 — nothing is signed"), false},
        {[](ClaimChain &c) { c.code = "0x"; }, QStringLiteral("there is no claim contract at that address on evmd"), false},
        {[](ClaimChain &c) { c.root = "0x" + std::string(64, '7'); },
         QStringLiteral("this snapshot does not belong to that contract (the roots differ)"), false},
        {[](ClaimChain &c) { c.claimed = "0x" + std::string(63, '0') + "1"; }, QStringLiteral("already claimed"), true},
        {[](ClaimChain &c) { c.funds = "0x22b1c8c1227a0000"; },   // 2.5 coins less one wei would be short; this is exactly 2.5
         QString(), true},
        {[](ClaimChain &c) { c.funds = "0x22b1c8c12279ffff"; },
         QStringLiteral("the claim contract does not hold enough to pay this out (yet)"), true},
        {[](ClaimChain &c) {
             // An address fills the last 40 digits of its word. From here on the 10 coins of the
             // contract no longer count, only its token balance, and that is why the last case is
             // refused.
             c.token = "0x" + std::string(24, '0') + std::string(40, 'e');
             c.tokenFunds = "0x" + std::string(64, 'f');
         },
         QString(), true},
        {[](ClaimChain &c) { c.token = "0x" + std::string(24, '0') + std::string(40, 'e'); },
         QStringLiteral("the claim contract does not hold enough to pay this out (yet)"), true},
    };
    const std::string root = chain.root;
    const std::string owner = chain.balanceOwner;
    for (const Case &c : cases) {
        // A new chain for each case, so that neither changes nor recorded calls carry over. Its
        // root and owner are empty by default and have to be put back before the change.
        ClaimChain fresh;
        fresh.root = root;
        fresh.balanceOwner = owner;
        c.change(fresh);
        // Assigned into the member, because check() takes its answers from there.
        chain = fresh;
        const ClaimStand stand = check();
        EXPECT_EQ(stand.error().value_or(QString()), c.error);
        EXPECT_EQ(stand.entry().has_value(), c.withEntry) << c.error.toStdString();
        EXPECT_EQ(stand.oldAddress(), key.address());
        EXPECT_EQ(stand.newAddress(), key.ethereumAddress().toLower());
        EXPECT_EQ(chain.count("eth_sendRawTransaction"), 0);
    }
    // The token's funds were asked of the token.
    const auto tokenCall = std::find_if(chain.calls.begin(), chain.calls.end(), [](const auto &c) {
        // The chain still holds the calls of the last case, which is one with a token, so the
        // search finds its call.
        return c.first == "eth_call" && c.second[0]["to"] == "0x" + std::string(40, 'e');
    });
    ASSERT_NE(tokenCall, chain.calls.end());
    EXPECT_EQ(tokenCall->second[0]["data"], (Erc::balanceOf() + Erc::word(QStringLiteral("0x") + QString(40, QLatin1Char('c')))).toStdString());
}

TEST_F(ClaimCheck, AWrongAmountOrProofIsRefusedBeforeAnythingIsSent)
{
    // The proof keeps its length and only the first step is wrong.
    QStringList badProof = tree.proofs[1];
    badProof[0] = QStringLiteral("0x") + QString(64, QLatin1Char('5'));
    // One wei too much, a wrong step and no steps at all. All three parse, since the parser does
    // not check proofs against the root.
    const std::vector<ClaimSnapshot> broken = {
        ClaimSnapshot::parse(QString::fromStdString(document(amount + 1))),
        ClaimSnapshot::parse(QString::fromStdString(document(std::nullopt, badProof))),
        ClaimSnapshot::parse(QString::fromStdString(document(std::nullopt, QStringList{}))),
    };
    for (const ClaimSnapshot &s : broken) {
        const ClaimStand stand = check(s);
        EXPECT_EQ(stand.error(), QStringLiteral("the snapshot file is damaged: the proof for ") + key.address()
                                     + QStringLiteral(" does not match the root"));
        // Unlike with the chain's own reasons, no entry is handed out: an amount that is not
        // proven must not be shown as the key's balance.
        EXPECT_FALSE(stand.entry());
        EXPECT_THROW(test::await(stuurClaim(key, chain.rpc(), stand)), ClaimStateError);
    }
    EXPECT_EQ(chain.count("eth_sendRawTransaction"), 0);
    // The proof is checked locally, before the node is asked to estimate anything.
    EXPECT_EQ(chain.count("eth_estimateGas"), 0);

    // A key the snapshot does not know.
    const WalletKey stranger = WalletKey::generate();
    // Called directly, because check() always uses the fixture's own key.
    const ClaimStand none = test::await(controleerClaim(contract, stranger, chain.rpc(), snapshot));
    EXPECT_EQ(none.error(), QStringLiteral("this key had no balance in the snapshot"));

    // A contract text that is no address is raised, before any call.
    chain.calls.clear();
    try {
        test::await(controleerClaim(QStringLiteral("qmk1contract"), key, chain.rpc(), snapshot));
        ADD_FAILURE();
    } catch (const FormatError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("that is not a contract address (0x + 40 hex)"));
    }
    // A bad address is a mistake in the input and not a result of the check, so it is thrown and
    // no stand is made.
    EXPECT_TRUE(chain.calls.empty());
}

TEST_F(ClaimCheck, SendingRefusesStandsThatAreNotReadyOrAnotherChain)
{
    const ClaimStand ready = check();
    ASSERT_TRUE(ready.zelfBetalen());

    // Too little coin for gas: the calldata is for someone else to send.
    chain.balance = "0x1";
    // One wei against a cost of 120000 * 10^9. That is no error of the claim, so error() stays
    // empty and only zelfBetalen() says no.
    const ClaimStand poor = check();
    EXPECT_FALSE(poor.error());
    EXPECT_FALSE(poor.zelfBetalen());
    EXPECT_THROW(test::await(stuurClaim(key, chain.rpc(), poor)), ClaimStateError);

    // A stand of another key is not this key's claim.
    EXPECT_THROW(test::await(stuurClaim(WalletKey::generate(), chain.rpc(), ready)), ClaimStateError);

    // Hex for 31337. The stand was made while the chain was still the right one, so stuurClaim has
    // to ask for the chain id again itself before it signs.
    chain.chainId = "0x7a69";
    try {
        test::await(stuurClaim(key, chain.rpc(), ready));
        ADD_FAILURE();
    } catch (const ClaimStateError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("wrong chain id 31337"));
    }
    EXPECT_EQ(chain.count("eth_sendRawTransaction"), 0);
}

} // namespace
