#include "device_pass.h"

#include "crypto/hkdf.h"
#include "crypto/vault.h"
#include "platform/dpapi.h"
#include "platform/preferences.h"
#include "platform/sleutelbos.h"

#include <QByteArray>
#include <QCoroFuture>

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

// A value under the key that is kept protected: a data protection blob or a sealed one.
bool protectedForm(const QString &value)
{
    Dpapi &dpapi = Dpapi::current();
    if (dpapi.beschikbaar() && dpapi.open(value))
        return true;
    return looksSealed(value);
}

} // namespace

std::optional<SecretBytes> zaadVan(const SecretBytes *seed)
{
    if (!seed || seed->empty())
        return std::nullopt;
    return *seed;
}

bool vergeten()
{
    return Preferences::current().getBool(kVergetenKey).value_or(false);
}

namespace {
std::uint64_t vergeetRondes = 0;
} // namespace

std::uint64_t vergeetRonde()
{
    return vergeetRondes;
}

QCoro::Task<> vergeet(Preferences::Changes samen, Door door)
{
    if (door == Door::gebruiker)
        ++vergeetRondes;
    Preferences &prefs = Preferences::current();
    samen.push_back({kKey, std::nullopt});
    bool nodig = !vergeten();
    for (const Preferences::Change &change : samen)
        nodig = nodig || prefs.stored(change.key).has_value();
    if (nodig) {
        samen.push_back({kVergetenKey, Preferences::Value(true)});
        QFuture<void> writing = prefs.apply(std::move(samen));
        co_await writing;
    }
}

QCoro::Task<Rest> uitHetBos()
{
    const Wissen bos = co_await Sleutelbos::current().wis(kKey);
    switch (bos) {
    case Wissen::weg:
        co_return Rest::niets;
    case Wissen::gehouden:
        co_return Rest::bosHoudtVast;
    case Wissen::zonderAntwoord:
        break;
    }
    co_return Rest::bosZwijgt;
}

namespace {

QCoro::Task<std::optional<SecretString>> leesUitDeOpslag(std::optional<SecretBytes> seed)
{
    Sleutelbos &bos = Sleutelbos::current();
    const bool inBosMogelijk = co_await bos.beschikbaar();
    if (inBosMogelijk) {
        const std::optional<QString> inBos = co_await bos.lees(kKey);
        if (inBos && !inBos->isEmpty())
            co_return SecretString(*inBos);
    }
    Preferences &prefs = Preferences::current();
    const std::optional<QString> stored = prefs.getString(kKey);
    if (!stored || stored->isEmpty())
        co_return SecretString();
    Dpapi &dpapi = Dpapi::current();
    if (dpapi.beschikbaar()) {
        if (auto open = dpapi.open(*stored))
            co_return SecretString(*open);
    }
    if (looksSealed(*stored)) {
        if (!seed || seed->empty())
            co_return std::nullopt;
        std::optional<SecretString> open;
        try {
            open = SecretString(openMetSleutel(*stored, sealKey(*seed)));
        } catch (const std::exception &) {
            // Sealed under another wallet's seed: of no use to this one.
            co_return SecretString();
        }
        // Sealed while no keyring answered: into the keyring now that one does. A store that
        // cannot write leaves it sealed where it is.
        if (inBosMogelijk) {
            SecretString pass = *open;
            try {
                co_await bewaar(std::move(pass), seed);
            } catch (const PreferencesError &) {
            }
        }
        co_return open;
    }
    // A plain value from before: stored protected when that is possible, and only then gone
    // from the preferences (bewaar replaces or removes it). Until then it stays where it was:
    // removed first, it would be lost with a start that ends before the wallet is opened.
    SecretString plain(*stored);
    SecretString copy = plain;
    try {
        co_await bewaar(std::move(copy), seed);
    } catch (const PreferencesError &) {
    }
    co_return plain;
}

} // namespace

QCoro::Task<std::optional<SecretString>> lees(std::optional<SecretBytes> seed)
{
    if (vergeten())
        co_return SecretString();
    std::optional<SecretString> pass = co_await leesUitDeOpslag(std::move(seed));
    // Forgotten while the keyring was asked: what it gave is no longer this device's.
    if (vergeten())
        co_return SecretString();
    co_return pass;
}

QCoro::Task<bool> bewaar(SecretString pass, std::optional<SecretBytes> seed)
{
    Preferences &prefs = Preferences::current();
    Sleutelbos &bos = Sleutelbos::current();
    if (pass.empty() || vergeten())
        co_return false;
    Dpapi &dpapi = Dpapi::current();
    if (dpapi.beschikbaar()) {
        if (auto blob = dpapi.sluit(pass.toQString())) {
            QFuture<void> writing = prefs.setString(kKey, *blob);
            co_await writing;
            co_return true;
        }
    }
    const bool inBosMogelijk = co_await bos.beschikbaar();
    if (vergeten())
        co_return false;
    if (inBosMogelijk) {
        const bool geschreven = co_await bos.schrijf(kKey, pass.toQString());
        // Forgotten while the keyring wrote: out of it again.
        if (vergeten()) {
            co_await bos.wis(kKey);
            co_return false;
        }
        if (geschreven) {
            QFuture<void> removing = prefs.remove(kKey);
            co_await removing;
            co_return true;
        }
    }
    if (seed && !seed->empty()) {
        QFuture<void> writing = prefs.setString(kKey, verzegelMetSleutel(pass.toQString(), sealKey(*seed)));
        co_await writing;
        co_return true;
    }
    co_return false;
}

QCoro::Task<QString> plek()
{
    // The order bewaar() tries them in.
    if (Dpapi::current().beschikbaar())
        co_return QStringLiteral("protection");
    const bool inBos = co_await Sleutelbos::current().beschikbaar();
    co_return inBos ? QStringLiteral("keyring") : QStringLiteral("seed");
}

QCoro::Task<bool> opgeslagen()
{
    const std::optional<QString> stored = Preferences::current().getString(kKey);
    if (stored && !stored->isEmpty() && protectedForm(*stored))
        co_return true;
    Sleutelbos &bos = Sleutelbos::current();
    const bool inBosMogelijk = co_await bos.beschikbaar();
    if (!inBosMogelijk)
        co_return false;
    const std::optional<QString> inBos = co_await bos.lees(kKey);
    co_return inBos && !inBos->isEmpty();
}

} // namespace qm::device_pass
