// Writes the seeds of fuzz/corpus/<target>/ that only the core itself can make: valid addresses
// and ids, sealed boxes and notes, ratchet states and messages, signed envelopes, vault documents,
// logs that announce a real payment, a claim snapshot whose proof holds. Their files are named
// gen-*; the hand-written seeds and the regression inputs (regress-*) are left alone. Run it again
// when a format changes:
//   cmake --build build --target fuzz_make_seeds && build/fuzz/fuzz_make_seeds fuzz/corpus
// Keys are fixed, so the output is the same each run except where the format draws randomness
// (nonces, ratchet keys).

#include "chain/bitcoin.h"
#include "chain/bitcoin_wire.h"
#include "chain/nfts.h"
#include "chain/solana.h"
#include "chat/attachment.h"
#include "chat/envelope.h"
#include "chat/ratchet.h"
#include "crypto/abi.h"
#include "crypto/chat_cipher.h"
#include "crypto/chat_identity.h"
#include "crypto/erc5564.h"
#include "crypto/qm_address.h"
#include "crypto/sealed.h"
#include "crypto/stealth.h"
#include "crypto/vault.h"
#include "migration/balance_claim.h"
#include "wallet/pool_actions.h"
#include "wallet/pool_note.h"

#include <filesystem>
#include <fstream>
#include <iostream>

using namespace qm;

namespace {

std::filesystem::path corpus;

void schrijf(const char *target, const std::string &name, std::string_view content)
{
    const auto folder = corpus / target;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / ("gen-" + name), std::ios::binary).write(content.data(), std::streamsize(content.size()));
}
void schrijf(const char *target, const std::string &name, const QString &content)
{
    schrijf(target, name, content.toStdString());
}
void schrijf(const char *target, const std::string &name, ByteView content)
{
    schrijf(target, name, std::string_view(reinterpret_cast<const char *>(content.data()), content.size()));
}

// The identity the sealed and envelope targets open with (the same fixed seed).
const ChatIdentity &ik()
{
    static const ChatIdentity identity = ChatIdentity::fromSeed(Bytes(64, 0x5a));
    return identity;
}

QString word(const BigInt &n) { return getalVan(n); }

void addresses()
{
    const Bytes seed(64, 0x21);
    const Bytes twenty(20, 0xab);
    schrijf("addresses", "display", encodeAddress(twenty));
    schrijf("addresses", "wire", QStringLiteral("0x") + bytesToHex(twenty));
    const MetaAddress meta = StealthKeys::fromKey(Bytes(32, 0x11)).metaAddress();
    schrijf("addresses", "meta", meta.encode());
    schrijf("addresses", "meta-erc5564", meta.encodeErc5564());
    schrijf("addresses", "chat-id", ik().id());
    schrijf("addresses", "chat-id-compact", ik().compact());
    schrijf("addresses", "bitcoin-segwit", segwitAddress(seed, 0, QStringLiteral("bc"), 0));
    schrijf("addresses", "litecoin-segwit", segwitAddress(seed, 2, QStringLiteral("ltc"), 0));
    schrijf("addresses", "bitcoin-legacy", legacyAddress(seed, 0, 0, 0));
    schrijf("addresses", "bitcoin-script-hash", base58Check(5, twenty));
    schrijf("addresses", "dogecoin", legacyAddress(seed, 3, 0, 30));
    schrijf("addresses", "solana", solanaAddress(seed, 0));
}

void abiLogs()
{
    // An ERC-5564 announcement of a payment to the keys the target recognises with.
    const MetaAddress meta = StealthKeys::fromKey(Bytes(32, 0x11)).metaAddress();
    const StealthPayment payment = createStealthPayment(meta, SecretBytes(Bytes(32, 0x33)), StealthSchema::erc5564);
    const Bytes metadata = Erc5564::metadataNative(payment.viewTag, BigInt(1000));
    const QString data = QStringLiteral("0x") + word(0x40) + word(0x40 + 32 + 64) + Erc5564::_dynamic(payment.ephemeral)
                         + Erc5564::_dynamic(metadata);
    nlohmann::ordered_json log;
    log["address"] = Erc5564::announcer().toLower().toStdString();
    log["topics"] = {Erc5564::announcementTopic().toStdString(), ("0x" + word(1)).toStdString(),
                     ("0x" + Erc5564::_addressWord(payment.address)).toStdString(),
                     ("0x" + Erc5564::_addressWord(QStringLiteral("0x") + QString(40, u'c'))).toStdString()};
    log["data"] = data.toStdString();
    log["blockNumber"] = "0x1b4";
    log["transactionHash"] = "0x" + std::string(64, 'e');
    schrijf("abi_logs", "erc5564-announcement", log.dump());

    // The own chain's announcement as the stealth book reads it.
    const StealthPayment own = createStealthPayment(meta, SecretBytes(Bytes(32, 0x34)));
    nlohmann::ordered_json ownLog;
    ownLog["topics"] = {"0x" + std::string(64, '1'), ("0x" + Erc5564::_addressWord(own.address)).toStdString()};
    const QString tag = QStringLiteral("%1").arg(own.viewTag, 2, 16, QLatin1Char('0'));
    ownLog["data"] = (QStringLiteral("0x") + word(0x40) + tag + QString(62, u'0') + word(33)
                      + bytesToHex(own.ephemeral) + QString(62, u'0'))
                         .toStdString();
    ownLog["blockNumber"] = "0x10";
    schrijf("abi_logs", "stealth-announcement", nlohmann::ordered_json::array({ownLog, log}).dump());

    // The registry's answer with a meta-address, and an ABI string.
    schrijf("abi_logs", "registry-answer", QStringLiteral("0x") + word(0x20) + Erc5564::_dynamic(meta.erc6538Bytes()));
    schrijf("abi_logs", "abi-string", QStringLiteral("0x") + word(0x20) + Erc5564::_dynamic(asBytes("Quen Mark")));

    // An ERC-721 transfer to the owner the target asks for.
    nlohmann::ordered_json nft;
    nft["address"] = "0x" + std::string(40, '7');
    nft["topics"] = {NftBook::transferTopic().toStdString(), "0x" + std::string(64, '0'),
                     "0x" + std::string(24, '0') + "000000000000000000000000000000000000dead", "0x2a"};
    schrijf("abi_logs", "nft-transfer", nlohmann::ordered_json::array({nft, nft}).dump());

    // A pool deposit payload with one memo sealed to the chat identity.
    const SealedNote note = sealNote(ik().metaAddress(), PoolNote(100'000, SecretBytes(Bytes(32, 0x44))));
    Bytes body(8, 0x01);
    body.push_back(0); // the empty memo list a body ends with
    try {
        schrijf("abi_logs", "pool-payload", PoolActions::poolDeposit(body, {note.bytes}));
    } catch (const std::exception &e) {
        std::cerr << "pool payload: " << e.what() << "\n";
    }

    // A Metaplex metadata account: 65 bytes of keys, then name and symbol as length-prefixed texts.
    Bytes account(65, 0x09);
    for (const std::string text : {"Quen Token", "QUEN"}) {
        const auto n = std::uint32_t(text.size());
        account.insert(account.end(), {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)});
        account.insert(account.end(), text.begin(), text.end());
    }
    schrijf("abi_logs", "solana-metadata", account);
}

void sealed()
{
    const SealedMessage box = seal(ik().metaAddress(), QStringLiteral("hallo, dit is een bericht"));
    schrijf("sealed", "box", concat({box.ephemeral, box.blob}));
    const SealedMessage unpadded = seal(ik().metaAddress(), QStringLiteral("kort"), false);
    schrijf("sealed", "box-unpadded", concat({unpadded.ephemeral, unpadded.blob}));
    const PoolNote note(2'500'000, SecretBytes(Bytes(32, 0x55)));
    schrijf("sealed", "note", sealNote(ik().metaAddress(), note).bytes);
    // The plaintext of a note's memo: the base64 of its 40 bytes.
    const SecretBytes plain = note.toBytes();
    schrijf("sealed", "note-plaintext",
            QByteArray(reinterpret_cast<const char *>(plain.data()), qsizetype(plain.size())).toBase64().toStdString());
    const OwnedNote owned(2'500'000, SecretBytes(Bytes(32, 0x55)), Bytes(32, 0x66), 12);
    schrijf("sealed", "owned-note", owned.toJson().dump());
    schrijf("sealed", "sealed-text", verzegelMetSleutel(QStringLiteral("[]"), Bytes(32, 0x07)));
}

void ratchet()
{
    const SecretBytes root(Bytes(32, 0x01));
    const SecretBytes bobPrivate(Bytes(32, 0x02));
    Ratchet alice = Ratchet::starting(root, chat::publicOf(bobPrivate));
    Ratchet bob = Ratchet::receiving(root, bobPrivate);
    const RatchetMessage m1 = alice.encrypt(QStringLiteral("een"));
    const RatchetMessage m2 = alice.encrypt(QStringLiteral("twee"));
    const RatchetMessage m3 = alice.encrypt(QStringLiteral("drie"));
    const QString bobBefore = bob.encode();
    schrijf("ratchet", "first-message", bobBefore + u'\n' + m1.encode());
    schrijf("ratchet", "waiting-state-only", bobBefore);
    bob.decrypt(m1);
    schrijf("ratchet", "skip-one", bob.encode() + u'\n' + m3.encode());
    schrijf("ratchet", "next-message", bob.encode() + u'\n' + m2.encode());
    bob.decrypt(m3);
    schrijf("ratchet", "skipped-key-stored", bob.encode() + u'\n' + m2.encode());
    const RatchetMessage reply = bob.encrypt(QStringLiteral("terug"));
    schrijf("ratchet", "reply-turns", alice.encode() + u'\n' + reply.encode());
    // A message with its body as hex under "b".
    nlohmann::ordered_json hex;
    hex["h"] = m1.h.toJson();
    hex["b"] = bytesToHexStd(m1.body);
    schrijf("ratchet", "hex-body", u'\n' + QString::fromStdString(hex.dump()));
}

void envelope()
{
    const ChatIdentity sender = ChatIdentity::fromSeed(Bytes(64, 0x6b));
    Envelope one;
    one.from = sender.id();
    one.text = QStringLiteral("hallo");
    schrijf("envelope", "signed", one.signedFor(sender, ik().metaAddress()).encode());
    Envelope group = one;
    group.g = QStringLiteral("groep-1");
    group.gn = QStringLiteral("De groep");
    group.m = {sender.id(), ik().id()};
    schrijf("envelope", "group", group.signedFor(sender, ik().metaAddress()).encode());
    // A voice note's first piece of two.
    Attachment voice;
    voice.id = QStringLiteral("0123456789abcdef");
    voice.kind = AttachmentKind::voice;
    voice.name = QStringLiteral("memo.ogg");
    voice.bytes = Bytes(kPieceBytes + 10, 0x4f);
    voice.seconds = 4;
    Envelope piece = one;
    piece.text.clear();
    piece.p = voice.split().front().toJson();
    schrijf("envelope", "attachment-piece", piece.signedFor(sender, ik().metaAddress()).encode());
    Envelope whole = one;
    whole.text.clear();
    whole.p = Attachment{QStringLiteral("fedcba9876543210"), AttachmentKind::image, QStringLiteral("foto.jpg"),
                         Bytes(100, 0xd8), 0}
                  .split()
                  .front()
                  .toJson();
    schrijf("envelope", "attachment-whole", whole.signedFor(sender, ik().metaAddress()).encode());
    schrijf("envelope", "legacy", sender.id() + QStringLiteral("\nhallo oud"));
}

void vault()
{
    const SealedVault vault = SealedVault::seal(SecretString(std::string("een twee drie")), SecretString(std::string("a password")));
    schrijf("vault", "document", vault.toJson());
    // The cheapest parameters the reader takes, so that the target opens it (wrong password or not).
    const SealedVault cheap = SealedVault::_sealWith(SecretString(std::string("een twee drie")),
                                                    SecretString(std::string("a password")), Bytes(32, 1), Bytes(12, 2));
    QString text = cheap.toJson();
    text.replace(QStringLiteral("\"n\":16384"), QStringLiteral("\"n\":2")).replace(QStringLiteral("\"r\":8"), QStringLiteral("\"r\":1"));
    schrijf("vault", "cheap-parameters", text);
}

void serverAnswers()
{
    // One entry is its own root: the proof is empty and holds for the target's key.
    const Bytes key(64, 0x42);
    const QString old = oldAddressOf(key);
    const BigInt amount("1234500000000000000000");
    nlohmann::ordered_json doc;
    doc["format"] = "quenmark-balanceclaim-v1";
    doc["domain"] = "quenmark/address/v1";
    doc["dryRun"] = false;
    doc["root"] = ("0x" + bytesToHex(claimLeaf(old, amount))).toStdString();
    doc["entries"] = {{{"old", old.toStdString()}, {"amount", amount.str()}, {"proof", nlohmann::ordered_json::array()}}};
    doc["total"] = amount.str();
    doc["source"] = {{"height", 123}};
    schrijf("server_answers", "claim-snapshot", doc.dump());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: fuzz_make_seeds <fuzz/corpus>\n";
        return 2;
    }
    corpus = argv[1];
    addresses();
    abiLogs();
    sealed();
    ratchet();
    envelope();
    vault();
    serverAnswers();
    return 0;
}
