// SOL and SPL transfers, derived addresses, the curve test and SLIP-0010 keys, checked by a second
// implementation: @solana/web3.js compiles its own SOL transfer message and compares it byte for
// byte, decodes our SPL message into instructions, verifies every signature and derives the same
// program addresses.

#include "bitcoin_solana_node_check.h"
#include "chain/bitcoin_wire.h"
#include "chain/solana_wire.h"

#include "abandon_seed.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using nlohmann::json;
using test::abandonSeed;

// Passes our messages, addresses and keys to solana_check.js through runNodeCheck, where the
// "task" member picks the check, and compares the JSON that comes back. Bytes cross as hex or
// base58 and amounts as decimal text, so nothing is rounded on the way. Keys come from the abandon
// seed, while blockhashes and mints are hashes of fixed text, so each run sends the same input.
// The expected values are then taken from our own functions, so a failure means that the two
// implementations disagree.
std::string b58(ByteView bytes) { return base58Encode(bytes).toStdString(); }

TEST(SolanaPeer, SolTransfersMatchWeb3ByteForByte)
{
    // A blockhash is any 32 bytes as far as the message format goes; it has to be recent only when
    // a transaction is really sent.
    const Bytes hash = sha256(asBytes("recent blockhash"));
    // The last amount is 2^64 - 1, the most that the 8-byte lamports field can hold.
    for (const BigInt &lamports : {BigInt(1), BigInt(123456789), BigInt("18446744073709551615")}) {
        SCOPED_TRACE(lamports.str());
        const Bytes sender = solanaPubkey(abandonSeed(), 0);
        const Bytes recipient = solanaPubkey(abandonSeed(), 1);
        // The recipient comes before the sender. Both are Bytes, so the compiler would not notice
        // a swap.
        const Bytes message = solanaTransferBericht(hash, lamports, recipient, sender);
        // The signing key must belong to the sender, account 0, as the message asks for that
        // signature.
        const QString signedTx = solanaTeken(message, solanaPrivateKey(abandonSeed(), 0));
        // The bare message goes along with the signed transaction so that the two can be compared
        // on the other side.
        const json seen = test::runNodeCheck("solana_check.js", {{"task", "sol"},
                                                                 {"signed", signedTx.toStdString()},
                                                                 {"message", hexVan(message).toStdString()},
                                                                 {"sender", b58(sender)},
                                                                 {"recipient", b58(recipient)},
                                                                 {"blockhash", b58(hash)},
                                                                 {"lamports", lamports.str()}});
        EXPECT_TRUE(seen["compiledEqual"].get<bool>()) << seen["compiled"];
        EXPECT_TRUE(seen["signatureValid"].get<bool>());
        EXPECT_TRUE(seen["messageMatches"].get<bool>());
        EXPECT_EQ(seen["signatureCount"], 1);
        // The sender is the only signer and so also pays the fee.
        EXPECT_EQ(seen["feePayer"], b58(sender));
        EXPECT_EQ(seen["instructions"], 1);
        EXPECT_EQ(seen["transfer"]["from"], b58(sender));
        EXPECT_EQ(seen["transfer"]["to"], b58(recipient));
        EXPECT_EQ(seen["transfer"]["lamports"], lamports.str());
        EXPECT_EQ(seen["blockhash"], b58(hash));
    }
}

TEST(SolanaPeer, SplTransferDecodesToTheExpectedInstructions)
{
    const Bytes hash = sha256(asBytes("another blockhash"));
    const Bytes sender = solanaPubkey(abandonSeed(), 2);
    // This is account 0 of the same phrase, with spaces around it that solanaAdresBytes drops.
    const Bytes recipient = solanaAdresBytes("  HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk ");
    const QString mint = base58Encode(sha256(asBytes("a mint")));
    // Tokens move between the token accounts derived from owner and mint, not between the owners'
    // own addresses.
    const auto senderAta = tokenRekening(base58Encode(sender), mint);
    const auto recipientAta = tokenRekening(base58Encode(recipient), mint);
    // Both optionals are dereferenced below, so the test has to stop here if either is empty.
    ASSERT_TRUE(senderAta && recipientAta);
    // Above 2^53 a JavaScript number can no longer hold every integer, and the final 7 would be
    // lost; it is therefore passed as text. With 9 decimals it stands for 1000000000.000000007
    // tokens.
    const BigInt amount("1000000000000000007");
    // Five byte arrays follow the decimals: mint, recipient, recipient's token account, sender,
    // sender's token account. Their order is not checked by type.
    const Bytes message = splTransferBericht(amount, hash, 9, base58Decode(mint), recipient,
                                             base58Decode(*recipientAta), sender, base58Decode(*senderAta));
    const QString signedTx = solanaTeken(message, solanaPrivateKey(abandonSeed(), 2));
    const json seen = test::runNodeCheck("solana_check.js", {{"task", "spl"},
                                                             {"signed", signedTx.toStdString()},
                                                             {"message", hexVan(message).toStdString()},
                                                             {"sender", b58(sender)},
                                                             {"recipient", b58(recipient)},
                                                             {"mint", mint.toStdString()},
                                                             {"blockhash", b58(hash)},
                                                             {"amount", amount.str()},
                                                             {"decimals", 9}});
    EXPECT_TRUE(seen["instructionsEqual"].get<bool>()) << seen["actual"].dump() << "\n" << seen["expected"].dump();
    EXPECT_TRUE(seen["reserialised"].get<bool>());
    EXPECT_TRUE(seen["signatureValid"].get<bool>());
    EXPECT_TRUE(seen["messageMatches"].get<bool>());
    EXPECT_EQ(seen["signatureCount"], 1);
    EXPECT_EQ(seen["feePayer"], b58(sender));
    EXPECT_EQ(seen["senderTokenAccount"], senderAta->toStdString());
    EXPECT_EQ(seen["recipientTokenAccount"], recipientAta->toStdString());
    // Accounts carry no flags of their own in a message: these three counts, together with the
    // order of the accounts, say who signs and what may be written.
    EXPECT_EQ(seen["header"]["numRequiredSignatures"], 1);
    // The one signer pays the fee, so its account must be writable and no read-only signer is
    // left.
    EXPECT_EQ(seen["header"]["numReadonlySignedAccounts"], 0);
    EXPECT_EQ(seen["header"]["numReadonlyUnsignedAccounts"], 5);
    EXPECT_EQ(seen["blockhash"], b58(hash));
}

TEST(SolanaPeer, DerivedAddressesAgreeWithWeb3)
{
    json cases = json::array();
    std::vector<std::pair<QString, QString>> pairs;
    for (int i = 0; i < 12; ++i) {
        // The first owner is the system program id, 32 zero bytes, which tests that leading zeros
        // survive base58 on both sides; the others are accounts 1 to 11.
        const QString owner = i == 0 ? QString(kSystemProgramId) : base58Encode(solanaPubkey(abandonSeed(), i));
        const QString mint = base58Encode(sha256(asBytes("mint " + std::to_string(i))));
        pairs.emplace_back(owner, mint);
        cases.push_back({{"owner", owner.toStdString()}, {"mint", mint.toStdString()}});
    }
    const json seen = test::runNodeCheck("solana_check.js", {{"task", "pda"}, {"cases", cases}});
    // The loop below indexes the results by the position of each pair, so the sizes must agree
    // first.
    ASSERT_EQ(seen["results"].size(), pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(seen["results"][i]["tokenAccount"], tokenRekening(pairs[i].first, pairs[i].second)->toStdString());
        // The metadata address depends on the mint alone, so the owner is not passed.
        EXPECT_EQ(seen["results"][i]["metadata"], metadataAdres(pairs[i].second)->toStdString());
    }
}

TEST(SolanaPeer, CurveTestAgreesWithWeb3)
{
    // Hashes (about half on the curve) and a few chosen encodings. Left out: x = 0 with the sign bit
    // set, which web3.js refuses by RFC 8032 while this test ignores the sign bit on purpose.
    std::vector<Bytes> points;
    for (int i = 0; i < 300; ++i)
        points.push_back(sha256(asBytes("point " + std::to_string(i))));
    // y = 0, which counts as on the curve.
    points.push_back(Bytes(32, 0));
    points.push_back(hexToBytes(std::string_view("5866666666666666666666666666666666666666666666666666666666666666")));
    // In little-endian order this is 2^255 - 19, the field prime itself, and the next one is the
    // prime plus 1. Both lie just outside the range of y, where an implementation that reduces
    // first would answer differently.
    points.push_back(hexToBytes(std::string_view("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")));
    points.push_back(hexToBytes(std::string_view("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")));
    json hexes = json::array();
    for (const auto &p : points)
        hexes.push_back(hexVan(p).toStdString());
    // All 304 points go over in a single call.
    const json seen = test::runNodeCheck("solana_check.js", {{"task", "curve"}, {"points", hexes}});
    ASSERT_EQ(seen["onCurve"].size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        EXPECT_EQ(seen["onCurve"][i].get<bool>(), opDeCurve(points[i])) << hexVan(points[i]).toStdString();
}

TEST(SolanaPeer, Slip10KeysAgreeWithASecondDerivation)
{
    for (std::uint32_t index : {0u, 1u, 5u, 1000u}) {
        // The seed is passed and not our key, so the whole derivation is done a second time on the
        // other side.
        const json seen = test::runNodeCheck(
            "solana_check.js",
            {{"task", "slip10"}, {"seed", hexVan(abandonSeed()).toStdString()}, {"index", index}});
        EXPECT_EQ(seen["address"], solanaAddress(abandonSeed(), index).toStdString());
        // The address also depends on the public key and base58, so comparing the private key
        // separately shows whether a difference arises in the derivation or after it.
        EXPECT_EQ(seen["key"], hexVan(solanaPrivateKey(abandonSeed(), index)).toStdString());
    }
}

} // namespace
} // namespace qm
