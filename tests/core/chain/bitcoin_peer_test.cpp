// Whole Bitcoin, Litecoin and Dogecoin payments (several inputs, change, a given fee rate), built
// and signed here and then read by a second implementation: bitcoinjs-lib decodes the raw
// transaction, computes every input's digest itself and tiny-secp256k1 verifies each signature.

#include "bitcoin_solana_node_check.h"
#include "chain/bitcoin.h"

#include "abandon_seed.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using nlohmann::json;
using test::abandonSeed;

// SHA-256 of a label gives 32 bytes, so 64 hex characters in the form of a transaction id. The
// same n gives the same id on every run, and different n keep the outpoints apart.
QString txidOf(int n) { return hexVan(sha256(asBytes("funding " + std::to_string(n)))); }

// One payment with the outcome it must have. The inputs and change fields are expectations: they
// are compared with the selection the builder reports and never passed to it.
struct PaymentCase {
    const char *name;
    std::uint32_t coinType;
    BitcoinNet net;
    QString destination;
    QString ownAddress;
    std::vector<Utxo> utxos;
    BigInt amount;
    BigInt feeRate;      // per virtual byte, or per 1000 bytes on Dogecoin
    std::size_t inputs;  // expected number chosen
    bool change;
};

// The amounts are tuned to the outputs on offer, so changing a value, an amount or a rate can
// change the number of inputs or make the change disappear. Mind the argument order: segwitAddress
// takes the prefix and then the index, legacyAddress the index and then the version byte.
std::vector<PaymentCase> cases()
{
    const auto &seed = abandonSeed();
    std::vector<PaymentCase> out;
    const std::vector<Utxo> btcUtxos{
        {txidOf(1), 0, 15000}, {txidOf(2), 3, 40000}, {txidOf(3), 1, 25000}, {txidOf(4), 7, 9000}};
    // 40000 + 25000 + 15000 cover 70000 at 12 sat/vB with change; 40000 + 25000 alone do not.
    out.push_back({"bitcoin to P2WSH", 0, BitcoinNet::bitcoin(),
                   "bc1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3qccfmv3",
                   segwitAddress(seed, 0, "bc", 0), btcUtxos, 70000, 12, 3, true});
    // 40000 alone is short of 50000. With 25000 added there are 65000, which leaves 15000 for the
    // fee and a change output.
    out.push_back({"bitcoin to P2PKH", 0, BitcoinNet::bitcoin(), "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa",
                   segwitAddress(seed, 0, "bc", 2), btcUtxos, 50000, 5, 2, true});
    // 40000 + 25000 is the only pair that reaches 64300, and it leaves 700. No change output is
    // expected, so the whole 700 must turn up as the fee.
    out.push_back({"bitcoin to P2SH, no change", 0, BitcoinNet::bitcoin(), base58Check(5, Bytes(20, 0x42)),
                   segwitAddress(seed, 0, "bc", 0), btcUtxos, 64300, 2, 2, false});
    // Only 1200000 + 800000 reaches 1900000 with two inputs; the 100000 left over pays the fee and
    // the change.
    out.push_back({"litecoin to P2WPKH", 2, BitcoinNet::litecoin(), segwitAddress(seed, 2, "ltc", 5),
                   segwitAddress(seed, 2, "ltc", 1),
                   {{txidOf(10), 0, 1200000}, {txidOf(11), 1, 800000}, {txidOf(12), 2, 300000}}, 1900000, 20, 2,
                   true});
    out.push_back({"litecoin to L address", 2, BitcoinNet::litecoin(), legacyAddress(seed, 2, 0, 48),
                   segwitAddress(seed, 2, "ltc", 0), {{txidOf(13), 4, 500000}, {txidOf(14), 0, 600000}}, 1000000, 3,
                   2, true});
    // The Dogecoin rate is per 1000 bytes. 300000000 + 250000000 leaves 50000000 above the amount,
    // while a transaction of some 374 bytes costs about 374000, so there is change.
    out.push_back({"dogecoin to D address", 3, BitcoinNet::dogecoin(), legacyAddress(seed, 3, 4, 30),
                   legacyAddress(seed, 3, 0, 30),
                   {{txidOf(20), 0, 300000000}, {txidOf(21), 1, 250000000}, {txidOf(22), 5, 100000000}},
                   500000000, 1000000, 2, true});
    // Two outputs of 100000000 leave 1000000 above the amount. As in the Bitcoin case without
    // change, all of it must end up as the fee.
    out.push_back({"dogecoin to P2SH", 3, BitcoinNet::dogecoin(), base58Check(22, Bytes(20, 0x17)),
                   legacyAddress(seed, 3, 1, 30), {{txidOf(23), 0, 100000000}, {txidOf(24), 2, 100000000}},
                   199000000, 1000000, 2, false});
    return out;
}

// The network parameters in the shape bitcoinjs-lib uses. Dogecoin has an empty hrp here, which is
// passed as null because it has no bech32 addresses.
json networkOf(const BitcoinNet &net)
{
    return {{"bech32", net.hrp.isEmpty() ? json(nullptr) : json(net.hrp.toStdString())},
            {"pubKeyHash", net.pubkeyHashVersion},
            {"scriptHash", net.scriptHashVersion}};
}

TEST(BitcoinPeer, PaymentsVerifyInASecondImplementation)
{
    for (const auto &c : cases()) {
        SCOPED_TRACE(c.name);
        const bool dogecoin = c.coinType == 3;
        // The builders take a key index and not an address, so the index is found again by
        // deriving the first eight addresses. 99 means no match; a new case must therefore use an
        // own address with an index from 0 to 7.
        const std::uint32_t index = [&] {
            for (std::uint32_t i = 0; i < 8; ++i)
                if ((dogecoin ? legacyAddress(abandonSeed(), 3, i, 30)
                              : segwitAddress(abandonSeed(), c.coinType, c.net.hrp, i))
                    == c.ownAddress)
                    return i;
            return 99u;
        }();
        ASSERT_NE(index, 99u);
        // dogeBetaling takes no network argument and reads the rate per 1000 bytes, where
        // bitcoinBetaling reads it per virtual byte.
        const Betaling b = dogecoin
            ? dogeBetaling(c.amount, c.coinType, index, c.destination, c.utxos, c.feeRate, abandonSeed())
            : bitcoinBetaling(c.amount, c.coinType, c.net, index, c.destination, c.utxos, c.feeRate, abandonSeed());
        ASSERT_EQ(b.keuze.gekozen.size(), c.inputs);
        ASSERT_EQ(b.keuze.change > 0, c.change);
        // This has to stop the test on a mismatch, because the change output is read further down
        // as element 1.
        ASSERT_EQ(b.outputs.size(), c.change ? 2u : 1u);

        const HdNode node = dogecoin ? legacyNode(abandonSeed(), 3, index)
                                     : segwitNode(abandonSeed(), c.coinType, index);
        // All the inputs spend from one address, so this one script serves as the previous script
        // of each of them.
        const Bytes ownScript = dogecoin ? p2pkhScript(node.publicKey()) : p2wpkhScript(node.publicKey());
        // A raw transaction names the outputs it spends but holds neither their scripts nor their
        // values. The checker needs both for the digests, in the order of the inputs, so the list
        // follows the chosen outputs.
        json prevouts = json::array();
        BigInt in = 0;
        for (const auto &u : b.keuze.gekozen) {
            prevouts.push_back({{"script", hexVan(ownScript).toStdString()},
                                {"value", u.value.convert_to<std::int64_t>()}});
            in += u.value;
        }
        const json seen = test::runNodeCheck(
            "bitcoin_check.js", {{"hex", b.hex.toStdString()}, {"network", networkOf(c.net)}, {"prevouts", prevouts}});

        // Every input: the right outpoint, the right key, a signature that verifies strictly.
        ASSERT_EQ(seen["inputs"].size(), b.keuze.gekozen.size());
        for (std::size_t i = 0; i < b.keuze.gekozen.size(); ++i) {
            const json &inp = seen["inputs"][i];
            EXPECT_TRUE(inp["verified"].get<bool>()) << inp.dump();
            EXPECT_EQ(inp["txid"], b.keuze.gekozen[i].txid.toStdString());
            EXPECT_EQ(inp["vout"], b.keuze.gekozen[i].vout);
            EXPECT_EQ(inp["pubkey"], hexVan(node.publicKey()).toStdString());
            EXPECT_EQ(inp["kind"], dogecoin ? "p2pkh" : "p2wpkh");
            // 0xfffffffd signals that the payment may be replaced by one with a higher fee;
            // 0xffffffff marks the input as final.
            EXPECT_EQ(inp["sequence"], dogecoin ? 0xffffffffLL : 0xfffffffdLL);
        }
        EXPECT_EQ(seen["version"], dogecoin ? 1 : 2);
        EXPECT_EQ(seen["locktime"], 0);
        EXPECT_EQ(seen["hasWitnesses"], !dogecoin);

        // Outputs: the payment to the destination, then the change to our own address.
        ASSERT_EQ(seen["outputs"].size(), b.outputs.size());
        EXPECT_EQ(seen["outputs"][0]["address"], c.destination.toStdString());
        EXPECT_EQ(BigInt(seen["outputs"][0]["value"].get<std::int64_t>()), c.amount);
        BigInt out = 0;
        for (const auto &o : seen["outputs"])
            out += o["value"].get<std::int64_t>();
        if (c.change) {
            EXPECT_EQ(seen["outputs"][1]["address"], c.ownAddress.toStdString());
            EXPECT_EQ(BigInt(seen["outputs"][1]["value"].get<std::int64_t>()), b.keuze.change);
        }
        // The fee is not written in a transaction. It is what the inputs hold beyond the outputs,
        // so the builder's figure is compared with the decoded amounts.
        EXPECT_EQ(in - out, b.keuze.fee);

        // The estimate counts 72-byte signatures: the real size differs by at most a byte an input.
        // With a change output the fee is exactly the rate times the estimate.
        const std::int64_t real = seen["vsize"].get<std::int64_t>();
        const auto n = b.keuze.gekozen.size();
        const std::int64_t estimate = dogecoin ? oudeGrootte(n, b.outputs) : virtueleGrootte(n, b.outputs);
        // A signature byte counts fully in a Dogecoin input but only a quarter in the witness of
        // the other two, so one unit an input is the wider of the two margins.
        EXPECT_LE(std::abs(real - estimate), std::int64_t(n)) << real << " against " << estimate;
        if (c.change) {
            // The division drops the fraction: 1000000 * 374 / 1000 gives 374000. Without change
            // this equality does not hold, since the leftover joins the fee: 700 in the Bitcoin
            // case.
            EXPECT_EQ(b.keuze.fee, dogecoin ? BigInt(c.feeRate * estimate / 1000) : BigInt(c.feeRate * estimate));
        }
    }
}

TEST(BitcoinPeer, TheCheckRefusesSignaturesOverOtherOutputs)
{
    // The same signatures under a payment one unit larger: the second implementation must say no.
    const PaymentCase c = cases().front();
    const Betaling b = bitcoinBetaling(c.amount, c.coinType, c.net, 0, c.destination, c.utxos, c.feeRate, abandonSeed());
    // Index 0 matches the first case, whose own address is the Bitcoin address at index 0. Putting
    // another case first would need the same index here and in the payment above.
    const HdNode node = segwitNode(abandonSeed(), 0, 0);
    std::vector<Bytes> signatures;
    // The digest commits to the original outputs and to each input's own value. For a P2WPKH input
    // BIP143 takes the P2PKH script of the same key as script code, which is why p2pkhScript
    // stands here and p2wpkhScript in the prevouts.
    for (std::size_t i = 0; i < b.keuze.gekozen.size(); ++i)
        signatures.push_back(derHandtekening(
            bip143Hash(i, b.keuze.gekozen, p2pkhScript(node.publicKey()), b.outputs, b.keuze.gekozen[i].value),
            node.key()));
    // A copy, so that the signatures above keep belonging to the unchanged outputs. The BIP143
    // digest covers all outputs here, so one unit more in the first must break the signature of
    // every input.
    std::vector<Uitgang> changed = b.outputs;
    changed[0].value += 1;
    const Bytes raw = bouwTransactie(signatures, b.keuze.gekozen, node.publicKey(), changed);
    json prevouts = json::array();
    for (const auto &u : b.keuze.gekozen)
        prevouts.push_back({{"script", hexVan(p2wpkhScript(node.publicKey())).toStdString()},
                            {"value", u.value.convert_to<std::int64_t>()}});
    // The control: the untouched payment with the same prevouts has to verify. Otherwise wrong
    // scripts or values could cause the refusal below and the test would prove nothing.
    const json honest = test::runNodeCheck(
        "bitcoin_check.js", {{"hex", b.hex.toStdString()}, {"network", networkOf(c.net)}, {"prevouts", prevouts}});
    const json tampered = test::runNodeCheck(
        "bitcoin_check.js", {{"hex", hexVan(raw).toStdString()}, {"network", networkOf(c.net)}, {"prevouts", prevouts}});
    for (std::size_t i = 0; i < b.keuze.gekozen.size(); ++i) {
        EXPECT_TRUE(honest["inputs"][i]["verified"].get<bool>());
        EXPECT_FALSE(tampered["inputs"][i]["verified"].get<bool>());
    }
}

TEST(BitcoinPeer, AddressesReadTheSameInTheSecondImplementation)
{
    // Our address text of each script equals bitcoinjs-lib's, through a transaction that pays them.
    const auto &seed = abandonSeed();
    struct Net {
        BitcoinNet net;
        std::uint32_t coinType;
    };
    // Bitcoin and Litecoin give seven addresses each, a segwit and a legacy one for three indices
    // plus one P2SH. Dogecoin gives four, as it has no segwit form.
    for (const Net &n : {Net{BitcoinNet::bitcoin(), 0}, Net{BitcoinNet::litecoin(), 2}, Net{BitcoinNet::dogecoin(), 3}}) {
        std::vector<QString> addresses;
        for (std::uint32_t i = 0; i < 3; ++i) {
            if (!n.net.hrp.isEmpty())
                addresses.push_back(segwitAddress(seed, n.coinType, n.net.hrp, i));
            addresses.push_back(legacyAddress(seed, n.coinType, i, n.net.pubkeyHashVersion));
        }
        addresses.push_back(base58Check(n.net.scriptHashVersion, Bytes(20, 9)));
        std::vector<Uitgang> outputs;
        // Each address goes through our own parser to a script, and the other library turns that
        // script back into text. An error in either the address or the script shows as a
        // difference.
        for (const auto &a : addresses)
            outputs.push_back({scriptVoorAdres(a, n.net), 1000});
        const Utxo u{txidOf(99), 0, 100000};
        // The input carries an empty signature script and its verdict is not looked at; it is
        // there only so that the outputs sit in a complete transaction.
        const Bytes raw = bouwOudeTransactie({Bytes{}}, {u}, outputs);
        const json seen = test::runNodeCheck(
            "bitcoin_check.js", {{"hex", hexVan(raw).toStdString()},
                                 {"network", networkOf(n.net)},
                                 {"prevouts", json::array({{{"script", "51"}, {"value", 100000}}})}});
        ASSERT_EQ(seen["outputs"].size(), addresses.size());
        for (std::size_t i = 0; i < addresses.size(); ++i)
            EXPECT_EQ(seen["outputs"][i]["address"], addresses[i].toStdString());
    }
}

} // namespace
} // namespace qm
