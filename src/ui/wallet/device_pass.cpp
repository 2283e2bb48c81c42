#include "device_pass.h"

#include "crypto/hkdf.h"
#include "crypto/vault.h"
#include "platform/dpapi.h"
#include "platform/preferences.h"
#include "platform/sleutelbos.h"

#include <QByteArray>

namespace qm::device_pass {

namespace {

const QString kKey = QStringLiteral("quenmark_pass");

SecretBytes sealKey(const SecretBytes &seed)
{
    return hkdf(kDomain, {}, seed.view(), 32);
}

bool isBase64(const QString &piece)
{
    if (piece.isEmpty())
        return false;
    return bool(QByteArray::fromBase64Encoding(piece.toLatin1(), QByteArray::AbortOnBase64DecodingErrors));
}

// The shape verzegelMetSleutel gives: two base64 pieces around one ".".
bool looksSealed(const QString &value)
{
    const QStringList pieces = value.split(QLatin1Char('.'));
    return pieces.size() == 2 && isBase64(pieces[0]) && isBase64(pieces[1]);
}

} // namespace

std::optional<SecretString> lees(const SecretBytes *seed, bool *wasPlain)
{
    if (wasPlain)
        *wasPlain = false;
    Sleutelbos &bos = Sleutelbos::current();
    if (bos.beschikbaar()) {
        if (auto inBos = bos.lees(kKey); inBos && !inBos->isEmpty())
            return SecretString(*inBos);
    }
    Preferences &prefs = Preferences::current();
    const std::optional<QString> stored = prefs.getString(kKey);
    if (!stored || stored->isEmpty())
        return SecretString();
    Dpapi &dpapi = Dpapi::current();
    if (dpapi.beschikbaar()) {
        if (auto open = dpapi.open(*stored))
            return SecretString(*open);
    }
    if (looksSealed(*stored)) {
        if (!seed || seed->empty())
            return std::nullopt;
        std::optional<SecretString> open;
        try {
            open = SecretString(openMetSleutel(*stored, sealKey(*seed)));
        } catch (const std::exception &) {
            // Sealed under another wallet's seed: of no use to this one.
            return SecretString();
        }
        // Sealed while no keyring answered: into the keyring now that one does.
        if (bos.beschikbaar())
            bewaar(*open, seed);
        return open;
    }
    // A plain value from before: taken once, and gone from the preferences at once.
    SecretString plain(*stored);
    prefs.remove(kKey);
    if (wasPlain)
        *wasPlain = true;
    bewaar(plain, seed);
    return plain;
}

bool bewaar(const SecretString &pass, const SecretBytes *seed)
{
    Preferences &prefs = Preferences::current();
    Sleutelbos &bos = Sleutelbos::current();
    if (pass.empty()) {
        prefs.remove(kKey);
        bos.wis(kKey);
        return true;
    }
    Dpapi &dpapi = Dpapi::current();
    if (dpapi.beschikbaar()) {
        if (auto blob = dpapi.sluit(pass.toQString())) {
            prefs.setString(kKey, *blob);
            return true;
        }
    }
    if (bos.beschikbaar() && bos.schrijf(kKey, pass.toQString())) {
        prefs.remove(kKey);
        return true;
    }
    if (seed && !seed->empty()) {
        prefs.setString(kKey, verzegelMetSleutel(pass.toQString(), sealKey(*seed)));
        return true;
    }
    return false;
}

bool opgeslagen()
{
    if (Preferences::current().contains(kKey))
        return true;
    Sleutelbos &bos = Sleutelbos::current();
    if (!bos.beschikbaar())
        return false;
    const std::optional<QString> inBos = bos.lees(kKey);
    return inBos && !inBos->isEmpty();
}

} // namespace qm::device_pass
