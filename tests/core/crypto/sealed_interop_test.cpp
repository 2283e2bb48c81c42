// The sealed box against an independent implementation (tests/core/crypto/sealed_check.py: Python's
// `cryptography` package for secp256k1 and AES-GCM, its own Keccak): boxes sealed here open there,
// boxes sealed there open here, and with the same ephemeral scalar both write the same bytes.

#include "chat_fixtures.h"
#include "crypto/chat_cipher.h"
#include "crypto/sealed.h"
#include "interop_python.h"
#include "platform/random_source.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace qm {
namespace {

using test::alice;
using test::bob;

// Runs the script once and returns its output split at spaces. Without exitCode a non-zero exit
// fails the test and shows the script's error text; with it, the caller judges the code. Failures
// here do not stop the caller, so it must check the number of fields before indexing.
QStringList runCheck(const QStringList &args, int *exitCode = nullptr)
{
    QProcess p;
    // Without an interpreter that has the cryptography package, plain python3 fails with its reason.
    p.start(test::interopPython().value_or(QStringLiteral("python3")),
            QStringList{QStringLiteral(QM_SOURCE_DIR "/tests/core/crypto/sealed_check.py")} + args);
    EXPECT_TRUE(p.waitForFinished(60000)) << "python3 did not finish";
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (exitCode)
        *exitCode = p.exitCode();
    else
        EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString sealedInteropHexOf(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toHex());
}

TEST(SealedInterop, OursOpenThere)
{
    const QString viewPriv = bytesToHex(bob().keys().view());
    for (bool pad : {true, false}) {
        const QString text = pad ? QStringLiteral("padded ✓ message") : QStringLiteral("pool memo");
        const SealedMessage m = seal(bob().metaAddress(), text, pad);
        // The tag goes along as an optional last argument, in decimal.
        const QStringList out = runCheck({QStringLiteral("open"), viewPriv, bytesToHex(m.ephemeral),
                                          bytesToHex(m.blob), QString::number(m.viewTag)});
        ASSERT_EQ(out.size(), 1);
        EXPECT_EQ(out[0], sealedInteropHexOf(text));
        // Not for Alice, and not with another tag.
        int code = 0;
        // No tag is passed here, so the refusal has to come from the wrong key and not from a tag
        // that differs.
        runCheck({QStringLiteral("open"), bytesToHex(alice().keys().view()), bytesToHex(m.ephemeral),
                  bytesToHex(m.blob)},
                 &code);
        EXPECT_EQ(code, 1);
        // The remainder keeps the tag within 0 to 255 and always different: 255 becomes 0.
        runCheck({QStringLiteral("open"), viewPriv, bytesToHex(m.ephemeral), bytesToHex(m.blob),
                  QString::number((m.viewTag + 1) % 256)},
                 &code);
        EXPECT_EQ(code, 1);
    }
}

TEST(SealedInterop, TheirsOpenHere)
{
    const QString viewPub = bytesToHex(alice().metaAddress().view());
    for (const char *pad : {"1", "0"}) {
        const QString text = QStringLiteral("from Python — ünïcødé");
        const QStringList out = runCheck({QStringLiteral("seal"), viewPub, sealedInteropHexOf(text), QLatin1String(pad)});
        // The fields are the ephemeral key, the blob, the view tag and the sender, in the order
        // the last test compares them.
        ASSERT_EQ(out.size(), 4);
        const Bytes ephemeral = hexToBytes(out[0]);
        const Bytes blob = hexToBytes(out[1]);
        // A padded box is 12 bytes of nonce, 3840 of plaintext and 16 of GCM tag, 3868 in all.
        // Unpadded, the middle part is the UTF-8 length of the text.
        EXPECT_EQ(blob.size(), std::string_view(pad) == "1" ? 3868u : 12u + text.toUtf8().size() + 16u);
        EXPECT_EQ(open(alice(), ephemeral, blob, out[2].toInt()), text);
        EXPECT_EQ(open(bob(), ephemeral, blob), std::nullopt);
    }
}

TEST(SealedInterop, SameScalarSameBytes)
{
    // Fills by position only, starting 5a, 5b, 58, so each call writes the same bytes again. That
    // is how r below can equal the scalar seal draws by itself.
    struct Fixed : RandomSource {
        void fill(std::span<std::uint8_t> out) override
        {
            for (std::size_t i = 0; i < out.size(); ++i)
                out[i] = std::uint8_t(0x5a ^ i);
        }
    } fixed;
    Bytes r(32);
    fixed.fill(r);
    // Has to be in place before seal is called, which takes its ephemeral scalar from the random
    // source.
    RandomSource::Override use(fixed);
    const SealedMessage m = seal(bob().metaAddress(), QStringLiteral("deterministic"));
    // Passing r as the extra last argument makes the script use that scalar; the nonce and key
    // follow from it, so whole blobs can be compared.
    const QStringList out = runCheck({QStringLiteral("seal"), bytesToHex(bob().metaAddress().view()),
                                      sealedInteropHexOf(QStringLiteral("deterministic")), QStringLiteral("1"), bytesToHex(r)});
    ASSERT_EQ(out.size(), 4);
    EXPECT_EQ(out[0], bytesToHex(m.ephemeral));
    EXPECT_EQ(out[1], bytesToHex(m.blob));
    EXPECT_EQ(out[2].toInt(), m.viewTag);
    EXPECT_EQ(out[3], m.sender.hex().toQString());
}

} // namespace
} // namespace qm
