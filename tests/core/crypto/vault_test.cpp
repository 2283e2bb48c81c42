/*
 * Follows a password vault from its parts to the whole: the scrypt key derivation, sealing and
 * opening, the JSON document and its refusals, the coroutine variants, the key-sealed text form
 * and the UTF-8 check, and an exchange with Python. A password and a salt are stretched to a key,
 * AES-GCM seals the payload under it, and the document carries the parameters, salt, nonce and
 * data needed to open it again. Where output must be repeatable, a counting random source replaces
 * the normal one for the length of a scope. Refusals are checked by their exact text, through a
 * helper that turns an exception into a string.
 */
#include "crypto/vault.h"

#include "await.h"
#include "wallet_test_support.h"

#include <QTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace qm {
namespace {

// The length comes from the terminating zero byte, so a text with a zero byte inside would be cut
// there.
SecretString vaultSecret(const char *text) { return SecretString(std::string(text)); }

// The caller names E and the compiler deduces F. Only an E becomes text; any other exception type
// passes through and fails the test. The marker returned at the end means that f finished, so
// comparing with an expected message also catches a refusal that did not happen.
template <typename E, typename F>
QString vaultErrorText(F &&f)
{
    try {
        f();
    } catch (const E &e) {
        return e.text();
    }
    return QStringLiteral("<no error>");
}

// A document with any parameters, built from the pieces (scrypt, then the sealed text form for
// AES-GCM), so that opening is checked against parameters we never seal with.
QString documentWith(const char *payload, const char *password, std::int64_t n, std::int64_t r, std::int64_t p,
                     bool withVersion = true)
{
    // This salt is 23 bytes long where seal draws 32, so a reader that counted on a fixed salt
    // length would fail on these documents.
    const Bytes salt = asBytes("some salt of any length");
    const std::string pw(password);
    const SecretBytes key = _stretch(asBytes(pw), salt, n, r, p);
    // The sealed text is the nonce and the ciphertext in base64 with a dot between them. Base64
    // has no dot in its alphabet, so the split gives exactly two pieces, ready to be copied into
    // the document without decoding.
    const QStringList pieces = verzegelMetSleutel(QString::fromUtf8(payload), key).split(QLatin1Char('.'));
    nlohmann::ordered_json doc;
    // Leaving the version out reaches the case in which fromJson has to fill in 1 by itself.
    if (withVersion)
        doc["v"] = 1;
    doc["kdf"] = "scrypt";
    doc["n"] = n;
    doc["r"] = r;
    doc["p"] = p;
    doc["salt"] = QByteArray(reinterpret_cast<const char *>(salt.data()), qsizetype(salt.size())).toBase64().toStdString();
    doc["nonce"] = pieces[0].toStdString();
    doc["data"] = pieces[1].toStdString();
    return QString::fromStdString(doc.dump());
}

// RFC 7914, section 12.
TEST(Scrypt, Rfc7914Vectors)
{
    // Each derived value is 128 hex digits, the full 64 bytes of the published vector. The rows
    // vary n, r and p, so swapped or ignored parameters would show.
    const struct {
        const char *password;
        const char *salt;
        std::int64_t n, r, p;
        const char *derived;
    } vectors[] = {
        {"", "", 16, 1, 1,
         "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442"
         "fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906"},
        {"password", "NaCl", 1024, 8, 16,
         "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
         "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640"},
        {"pleaseletmein", "SodiumChloride", 16384, 8, 1,
         "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2"
         "d5432955613f0fcf62d49705242a9af9e61e85dc0d651e40dfcf017b45575887"},
    };
    for (const auto &v : vectors) {
        // The last argument asks for 64 bytes; the call further down leaves it out and gets the
        // length the vault uses.
        const SecretBytes key = _stretch(asBytes(v.password), asBytes(v.salt), v.n, v.r, v.p, 64);
        EXPECT_EQ(bytesToHexStd(key), v.derived) << v.password;
        // The vault takes the first 32 bytes.
        EXPECT_EQ(bytesToHexStd(_stretch(asBytes(v.password), asBytes(v.salt), v.n, v.r, v.p)),
                  std::string(v.derived, 64));
    }
}

TEST(SealedVault, SealThenOpenGivesThePayloadBack)
{
    const SecretString payload = vaultSecret("abandon abandon abandon abandon abandon abandon abandon abandon "
                                        "abandon abandon abandon about");
    const SealedVault vault = SealedVault::seal(payload, vaultSecret("correct horse"));
    // These sizes are part of what a reader of the document may meet: a 32-byte salt for scrypt
    // and the usual 12-byte nonce for AES-GCM.
    EXPECT_EQ(vault.salt().size(), 32u);
    EXPECT_EQ(vault.nonce().size(), 12u);
    // GCM does not pad; it adds a tag of 16 bytes. The payload here has 93 characters, so the data
    // has 109 bytes.
    EXPECT_EQ(vault.data().size(), payload.size() + 16);
    // Scrypt needs about 128 × n × r bytes: 128 × 16384 × 8 is 16 MiB for each unlock.
    EXPECT_EQ(vault.n(), 16384);
    EXPECT_EQ(vault.r(), 8);
    EXPECT_EQ(vault.p(), 1);
    EXPECT_EQ(vault.v(), 1);
    EXPECT_EQ(vault.open(vaultSecret("correct horse")), payload);

    // The vault read back must be equal and must also open, which shows that the document holds
    // everything opening needs besides the password.
    const SealedVault back = SealedVault::fromJson(vault.toJson());
    EXPECT_EQ(back, vault);
    EXPECT_EQ(back.open(vaultSecret("correct horse")), payload);
}

TEST(SealedVault, PasswordNeedsEightCharactersAsTheScreensCountThem)
{
    // Length is counted in UTF-16 units. Seven é would pass if bytes were counted (14), and four
    // emoji would fail if code points were counted (4), so the last two rows together rule out
    // both other ways.
    const struct {
        const char *password;
        bool accepted;
    } table[] = {
        {"1234567", false},
        {"12345678", true},
        {"", false},
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", false},   // 7 × é: 14 bytes, 7 characters
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80", true}, // 4 emoji: 8 UTF-16 units
    };
    for (const auto &row : table) {
        // The payload stays the same in each row, so the outcome depends on the password alone.
        const QString error = vaultErrorText<VaultException>([&] { SealedVault::seal(vaultSecret("x"), vaultSecret(row.password)); });
        if (row.accepted)
            EXPECT_EQ(error, QStringLiteral("<no error>")) << row.password;
        else
            EXPECT_EQ(error, QStringLiteral("a password of at least 8 characters")) << row.password;
    }
}

TEST(SealedVault, TwoSealsOfTheSamePayloadDiffer)
{
    const SealedVault a = SealedVault::seal(vaultSecret("the payload"), vaultSecret("password1"));
    const SealedVault b = SealedVault::seal(vaultSecret("the payload"), vaultSecret("password1"));
    // A fresh salt gives another key even for the same password, and the nonce is drawn anew as
    // well. AES-GCM loses its protection when one key and nonce pair seals two different texts, so
    // neither value may be fixed.
    EXPECT_NE(a.salt(), b.salt());
    EXPECT_NE(a.nonce(), b.nonce());
    EXPECT_NE(a.data(), b.data());
}

TEST(SealedVault, DocumentMembersInTheirOrder)
{
    test::CountingRandom random;
    // The replacement holds while `use` lives, so seal has to run inside this scope.
    RandomSource::Override use(random);
    const SealedVault vault = SealedVault::seal(vaultSecret("p"), vaultSecret("password1"));
    const QString json = vault.toJson();
    // Salt is bytes 1..32, nonce 33..44 of the counting source.
    Bytes salt(32), nonce(12);
    // Byte i holds i + 1, so the salt runs from 1 to 32. The nonce goes on at 33 and ends at 44,
    // which pins the order of the draws: salt first, then nonce.
    for (int i = 0; i < 32; ++i)
        salt[i] = std::uint8_t(i + 1);
    for (int i = 0; i < 12; ++i)
        nonce[i] = std::uint8_t(i + 33);
    auto b64 = [](const Bytes &b) {
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size())).toBase64());
    };
    // A comparison of whole strings fixes the names, the order and the absence of spaces. Base64
    // text needs no JSON escapes, so it can be pasted in as it is. The data comes from the vault
    // itself: only its place is checked here, not its bytes.
    EXPECT_EQ(json, QStringLiteral(R"({"v":1,"kdf":"scrypt","n":16384,"r":8,"p":1,"salt":")") + b64(salt)
                        + QStringLiteral(R"(","nonce":")") + b64(nonce) + QStringLiteral(R"(","data":")")
                        + b64(vault.data()) + QStringLiteral("\"}"));
}

TEST(SealedVault, OpensWithTheStoredParameters)
{
    // Sealed with 1024, 4 and 2. If open used the 16384, 8 and 1 of seal instead, scrypt would
    // give another key and the GCM tag would not match.
    const QString doc = documentWith("payload with other parameters", "password1", 1024, 4, 2, false);
    const SealedVault vault = SealedVault::fromJson(doc);
    EXPECT_EQ(vault.v(), 1);
    EXPECT_EQ(vault.n(), 1024);
    EXPECT_EQ(vault.r(), 4);
    EXPECT_EQ(vault.p(), 2);
    EXPECT_EQ(vault.open(vaultSecret("password1")), vaultSecret("payload with other parameters"));

    // A fractional number is cut to its integer part.
    QString fractional = doc;
    // The replacement relies on dump writing no space after the colon.
    fractional.replace(QStringLiteral("\"n\":1024"), QStringLiteral("\"n\":1024.75"));
    EXPECT_EQ(SealedVault::fromJson(fractional).n(), 1024);
}

TEST(SealedVault, WrongPasswordOrChangedBytesIsAWrongPassword)
{
    const SealedVault vault = SealedVault::seal(vaultSecret("vaultSecret words"), vaultSecret("password1"));
    // Nothing in the document says whether a password is right. Another password gives another
    // key, and the failing GCM tag is the only sign.
    EXPECT_EQ(vaultErrorText<VaultException>([&] { vault.open(vaultSecret("password2")); }), QStringLiteral("wrong password"));

    auto doc = nlohmann::json::parse(vault.toJson().toStdString());
    for (const char *member : {"data", "nonce", "salt"}) {
        // Starting from a fresh copy keeps it to one changed member per round.
        auto changed = doc;
        auto bytes = QByteArray::fromBase64(QByteArray::fromStdString(changed[member].get<std::string>()));
        // One flipped bit is enough in each member: in the data it hits the tag at the end, in the
        // nonce it changes the tag that is computed, and in the salt it changes the key.
        bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x01);
        changed[member] = bytes.toBase64().toStdString();
        // The changed bytes are encoded again, so the document still reads well and the refusal
        // has to come from open, not from fromJson.
        const SealedVault tampered = SealedVault::fromJson(QString::fromStdString(changed.dump()));
        EXPECT_EQ(vaultErrorText<VaultException>([&] { tampered.open(vaultSecret("password1")); }),
                  QStringLiteral("wrong password"))
            << member;
    }
}

TEST(SealedVault, DocumentsThatCannotBeRead)
{
    // Sealed once and then varied, because each seal costs a full scrypt run.
    const auto good = nlohmann::json::parse(SealedVault::seal(vaultSecret("x"), vaultSecret("password1")).toJson().toStdString());
    auto with = [&](const char *member, nlohmann::json value) {
        auto doc = good;
        // A discarded value removes the member. Null cannot serve for that, since a null that is
        // really written is a case of its own.
        if (value.is_discarded())
            doc.erase(member);
        else
            doc[member] = value;
        return QString::fromStdString(doc.dump());
    };
    const nlohmann::json absent = nlohmann::json::value_t::discarded;
    const QString unreadable = QStringLiteral("this vault file cannot be read");
    // Only the kdf rows name what was found; an absent kdf reads as null there. The other rows
    // share one text. Among the n values, 1000 is no power of two, 1 is below scrypt's minimum of
    // 2, and 1e300 does not fit a 64-bit integer, so it has to be refused before conversion.
    const struct {
        QString text;
        QString error;
    } table[] = {
        {with("kdf", "pbkdf2"), QStringLiteral("unknown key derivation: pbkdf2")},
        {with("kdf", absent), QStringLiteral("unknown key derivation: null")},
        {with("kdf", nullptr), QStringLiteral("unknown key derivation: null")},
        {with("kdf", 7), QStringLiteral("unknown key derivation: 7")},
        {QStringLiteral("not json"), unreadable},
        {QStringLiteral("[1,2]"), unreadable},
        {QStringLiteral(""), unreadable},
        {with("salt", "***"), unreadable},
        {with("nonce", 12), unreadable},
        {with("data", absent), unreadable},
        {with("n", "16384"), unreadable},
        {with("r", absent), unreadable},
        {with("v", "1"), unreadable},
        // Parameters outside sane bounds: a damaged or hostile document must not exhaust memory.
        {with("n", 1000), unreadable},
        {with("n", 1), unreadable},
        {with("n", 0), unreadable},
        {with("n", -16384), unreadable},
        {with("n", 1 << 21), unreadable},
        {with("n", 1e300), unreadable},
        {with("r", 0), unreadable},
        {with("r", 33), unreadable},
        {with("p", 0), unreadable},
        {with("p", 17), unreadable},
        {[&] { auto d = good; d["n"] = 1 << 20; d["r"] = 16; return QString::fromStdString(d.dump()); }(), unreadable},
        // Nested deeper than any outside JSON may be: its kdf written into the error text would
        // overflow the stack.
        {[&] {
             QString text = with("kdf", absent);
             // Position 1 is just behind the opening brace, and the trailing comma joins the new
             // member to those that follow. The good kdf was taken out first, so the name occurs
             // once.
             text.insert(1, QStringLiteral("\"kdf\":") + QString(100000, u'[') + QString(100000, u']') + u',');
             return text;
         }(),
         unreadable},
    };
    // Only fromJson runs here: these documents are refused on reading, before a password or scrypt
    // comes into play.
    for (const auto &row : table)
        EXPECT_EQ(vaultErrorText<VaultException>([&] { SealedVault::fromJson(row.text); }), row.error) << row.text.toStdString();

    // Bounds themselves.
    EXPECT_TRUE(SealedVault::saneParameters(16384, 8, 1));
    // 128 × 2^20 × 8 is 1 GiB and still accepted, also with p at 16. With r at 9 it would be 1152
    // MiB and is refused, although r may go to 32 when n is small. So n and r are also bounded
    // together, not just one by one.
    EXPECT_TRUE(SealedVault::saneParameters(1 << 20, 8, 16));
    EXPECT_TRUE(SealedVault::saneParameters(2, 32, 1));
    EXPECT_FALSE(SealedVault::saneParameters(1 << 20, 9, 1));
    // An absent "v" reads as 1.
    EXPECT_EQ(SealedVault::fromJson(with("v", absent)).v(), 1);
}

TEST(SealedVault, ScryptRunsOffTheEventLoopWithTheSameResult)
{
    // Two sources, so that both seals draw from byte 1. With one shared source the second seal
    // would start at byte 45 and get another salt and nonce, and the vaults could not be equal.
    test::CountingRandom a, b;
    SealedVault syncVault, asyncVault;
    {
        RandomSource::Override use(a);
        syncVault = SealedVault::seal(vaultSecret("phrase words"), vaultSecret("password1"));
    }
    {
        RandomSource::Override use(b);
        // The await finishes inside the scope, so whatever the coroutine draws while it runs still
        // comes from b.
        asyncVault = test::await(SealedVault::sealAsync(vaultSecret("phrase words"), vaultSecret("password1")));
    }
    EXPECT_EQ(asyncVault, syncVault);

    // The event loop keeps turning while scrypt runs: a timer queued before the unlock starts
    // fires before the unlock's result comes back.
    bool ticked = false;
    bool tickedBeforeResult = false;
    // A timer of 0 ms fires only when the event loop gets a turn, so `ticked` stays false as long
    // as this thread is blocked.
    QTimer::singleShot(0, [&] { ticked = true; });
    // A coroutine lambda keeps its captures in the lambda object, not in the coroutine's frame.
    // `opening` is therefore a named variable that outlives the await below.
    auto opening = [&]() -> QCoro::Task<SecretString> {
        auto task = syncVault.openAsync(vaultSecret("password1"));
        SecretString payload = co_await std::move(task);
        // Noted right after resuming. If openAsync did its scrypt work on this thread without
        // giving way, the timer would not have fired yet and this would be false.
        tickedBeforeResult = ticked;
        co_return payload;
    };
    EXPECT_EQ(test::await(opening()), vaultSecret("phrase words"));
    EXPECT_TRUE(tickedBeforeResult);

    EXPECT_THROW(
        {
            try {
                // The inner try checks the text and throws again, so that EXPECT_THROW can check
                // the type. An error from the work must reach whoever awaits it as the same
                // exception.
                test::await(syncVault.openAsync(vaultSecret("password2")));
            } catch (const VaultException &e) {
                EXPECT_EQ(e.text(), QStringLiteral("wrong password"));
                throw;
            }
        },
        VaultException);
    // The minimum password length holds for the asynchronous path too: five characters are
    // refused.
    EXPECT_THROW(test::await(SealedVault::sealAsync(vaultSecret("x"), vaultSecret("short"))), VaultException);
}

TEST(SealedText, SealAndOpenWithAKey)
{
    const Bytes key(32, 0x42);
    const QString text = QStringLiteral("pool note ✓ 1.5");
    const QString sealed = verzegelMetSleutel(text, key);
    EXPECT_EQ(sealed.count(QLatin1Char('.')), 1);
    EXPECT_EQ(sealed.section(QLatin1Char('.'), 0, 0).size(), 16); // base64 of 12 bytes
    EXPECT_EQ(openMetSleutel(sealed, key), text);
    // Each call draws a new nonce, so sealed values cannot be compared to find out whether their
    // texts are equal.
    EXPECT_NE(verzegelMetSleutel(text, key), sealed);

    const Bytes other(32, 0x43);
    // A sealed value has exactly one dot. The rows have none, two, and an empty text.
    const struct {
        QString text;
        QString error;
    } table[] = {
        {QStringLiteral("no dot here"), QStringLiteral("this is not a sealed value")},
        {sealed + QStringLiteral(".x"), QStringLiteral("this is not a sealed value")},
        {QString(), QStringLiteral("this is not a sealed value")},
    };
    for (const auto &row : table)
        EXPECT_EQ(vaultErrorText<VaultException>([&] { openMetSleutel(row.text, key); }), row.error);
    EXPECT_EQ(vaultErrorText<VaultException>([&] { openMetSleutel(sealed, other); }),
              QStringLiteral("the wrong key, or tampered bytes"));
    // The first piece decodes to 12 bytes, a nonce of the right size, but the second to only 3,
    // less than the 16-byte tag. Such a short value must end in the ordinary refusal, not in a
    // negative ciphertext length.
    EXPECT_EQ(vaultErrorText<VaultException>([&] { openMetSleutel(QStringLiteral("AAAAAAAAAAAAAAAA.AAAA"), key); }),
              QStringLiteral("the wrong key, or tampered bytes"));
    // Text that is not base64 raises FormatError, a different type from the refusals above, so a
    // caller has to expect both.
    EXPECT_THROW(openMetSleutel(QStringLiteral("not*base64.AAAA"), key), FormatError);
    // AES itself would accept 16 bytes as a 128-bit key; sealing insists on 32.
    EXPECT_THROW(verzegelMetSleutel(text, Bytes(16, 1)), ArgumentError);
}

TEST(Utf8, StrictDecoding)
{
    // The refused rows still follow the bit pattern or come close to it: c0 af would give 0x2F,
    // which fits in one byte, ed a0 80 gives U+D800, and f4 90 80 80 gives U+110000. The last two
    // rows are a byte that UTF-8 never uses and a continuation byte without a lead.
    const struct {
        const char *bytes;
        bool valid;
    } table[] = {
        {"plain", true},
        {"\xc3\xa9", true},
        {"\xe2\x80\x94", true},
        {"\xf0\x9f\x98\x80", true},
        {"\xc0\xaf", false},         // overlong
        {"\xed\xa0\x80", false},     // a surrogate
        {"\xf4\x90\x80\x80", false}, // above U+10FFFF
        {"\xc3", false},             // cut short
        {"\xff", false},
        {"\x80", false},
    };
    // The bytes are reported as hex, since the refused rows could not be printed as text.
    for (const auto &row : table)
        EXPECT_EQ(_isStrictUtf8(asBytes(row.bytes)), row.valid) << bytesToHexStd(asBytes(row.bytes));
}

// An independent implementation (Python's hashlib.scrypt and the cryptography package's AESGCM)
// opens what we seal, and we open what it seals.
TEST(VaultInterop, OursOpensThereAndTheirsOpensHere)
{
    // An assertion and not a skip: without Python the test fails, so a missing interop check is
    // noticed.
    ASSERT_TRUE(test::interopPython()) << "needs python3 with the cryptography package";
    const QString payload = QStringLiteral("{\"zin\":\"legal winner thank year wave sausage worth useful legal "
                                           "winner thank yellow\",\"ingevoerd\":[{\"sleutel\":\"aa\",\"naam\":\"Oud ✓\"}]}");
    // The é makes both sides agree on how a password becomes bytes before scrypt; another encoding
    // would give another key.
    const std::string password = "wachtwoord-é-1";

    const SealedVault ours = SealedVault::seal(SecretString(payload), SecretString(password));
    // The mode and password go in as arguments and the document as input; the result comes back in
    // `out`, and `err` explains a failure.
    const auto opened = test::runInterop({QStringLiteral("open"), QString::fromStdString(password)}, ours.toJson().toUtf8());
    ASSERT_TRUE(opened.ok) << opened.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(opened.out), payload);

    const auto sealed = test::runInterop({QStringLiteral("seal"), QString::fromStdString(password)}, payload.toUtf8());
    ASSERT_TRUE(sealed.ok) << sealed.err.toStdString();
    EXPECT_EQ(SealedVault::fromJson(QString::fromUtf8(sealed.out)).open(SecretString(password)).toQString(), payload);

    // Other parameters, sealed there.
    const auto other = test::runInterop({QStringLiteral("seal"), QStringLiteral("password1"), QStringLiteral("2048"),
                                         QStringLiteral("2"), QStringLiteral("3")},
                                        QByteArray("short"));
    ASSERT_TRUE(other.ok) << other.err.toStdString();
    // The parameters were passed as n, r and p, so the vault has to take 2048, 2 and 3 from the
    // document to derive the same key.
    const SealedVault theirs = SealedVault::fromJson(QString::fromUtf8(other.out));
    EXPECT_EQ(theirs.n(), 2048);
    EXPECT_EQ(theirs.open(vaultSecret("password1")), vaultSecret("short"));

    // A plaintext that is not UTF-8 is refused as a wrong password, as a changed document is.
    const auto binary = test::runInterop({QStringLiteral("seal"), QStringLiteral("password1")}, QByteArray("\xff\xfe"));
    ASSERT_TRUE(binary.ok) << binary.err.toStdString();
    EXPECT_EQ(vaultErrorText<VaultException>(
                  [&] { SealedVault::fromJson(QString::fromUtf8(binary.out)).open(vaultSecret("password1")); }),
              QStringLiteral("wrong password"));
}

TEST(VaultInterop, SealedTextBothWays)
{
    ASSERT_TRUE(test::interopPython()) << "needs python3 with the cryptography package";
    Bytes key(32);
    // The key runs from 200 down to 169 with no byte repeated, so a reversed or shifted key would
    // not open the text.
    for (int i = 0; i < 32; ++i)
        key[i] = std::uint8_t(200 - i);
    const QString hexKey = bytesToHex(key);
    const QString text = QStringLiteral("note: 12.5 ✓");

    const auto opened = test::runInterop({QStringLiteral("open-key"), hexKey}, verzegelMetSleutel(text, key).toUtf8());
    ASSERT_TRUE(opened.ok) << opened.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(opened.out), text);

    // The other direction, with a nonce chosen on the Python side: the dotted form has to be the
    // same in both.
    const auto sealed = test::runInterop({QStringLiteral("seal-key"), hexKey}, text.toUtf8());
    ASSERT_TRUE(sealed.ok) << sealed.err.toStdString();
    EXPECT_EQ(openMetSleutel(QString::fromUtf8(sealed.out), key), text);
}

} // namespace
} // namespace qm
