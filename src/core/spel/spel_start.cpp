/*
 * Runs one grant request as a chain of coroutines that reports its failures as SpelStartFout.
 * vraag() takes both addresses and a copy of the signing key from an open wallet and hands them to
 * vraagMet(), which normalises them, copies this object's settings and starts the static
 * _vraagMet(). That one makes two HTTP calls: it fetches the challenge and checks it before
 * anything is signed, then gathers device proof and signature over one text and posts them.
 * Exceptions of other types thrown during this exchange are turned into a SpelStartFout by
 * vraagMet().
 */
#include "spel/spel_start.h"

#include "base/json_grens.h"
#include "config/config.h"
#include "net/http_klant.h"
#include "wallet/wallet.h"

#include <exception>

namespace qm {

namespace {

using Json = SpelKeten::Json;

const QString startGeenTelefoon = QStringLiteral("a starter grant needs a proven phone -- only on Android");

QString startWereldZegt(int status) { return QStringLiteral("the world answered ") + QString::number(status); }

// A body that is JSON at all, else "unreadable answer from the world".
Json startLees(const QByteArray &body)
{
    // The parser marks bad input as discarded, so the failure becomes a SpelStartFout here, with a
    // reason the player can read.
    Json parsed = leesJsonBegrensd<Json>(std::string_view(body.constData(), std::size_t(body.size())));
    if (parsed.is_discarded())
        throw SpelStartFout(QStringLiteral("unreadable answer from the world"));
    return parsed;
}

// A string comes back without its JSON quotes; any other value becomes compact JSON, so 5 reads
// "5". The replace handler keeps dump() from throwing on invalid UTF-8 in the world's answer.
QString startAlsTekst(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString startUrl(const QString &path) { return QStringLiteral("https://") + Config::current().worldHost + path; }

} // namespace

QCoro::Task<Json> SpelBureaubladToestel::bewijs(QString)
{
    throw SpelStartFout(startGeenTelefoon);
    // Not reached, but this co_return is what makes the function a coroutine: the exception is
    // then kept in the task and comes out at the co_await, not at the call.
    co_return Json::object();
}

const QRegularExpression &SpelStart::_nonce()
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{32}$"));
    return re;
}

const QRegularExpression &SpelStart::_tx()
{
    static const QRegularExpression re(QStringLiteral("^0x[0-9a-f]{64}$"));
    return re;
}

SpelStart::SpelStart(std::shared_ptr<SpelToestel> toestel) : _toestelBron(std::move(toestel)) {}

// The six parts are joined by "|" in this fixed order: label, world host, adres, evm, nonce, ts.
// The text is taken as given, so a different letter case in an address gives a different text to
// sign; vraagMet() lower-cases both first.
QString SpelStart::boodschap(const QString &adres, const QString &evm, const QString &nonce, std::int64_t ts)
{
    return QStringList{QStringLiteral("orvane-xr-start"), Config::current().worldHost, adres, evm, nonce,
                       QString::number(ts)}
        .join(u'|');
}

// The shared pointer is a parameter by value, so the coroutine's frame keeps the device alive
// until its proof is ready.
QCoro::Task<Json> SpelStart::_toestel(std::shared_ptr<SpelToestel> toestel, QString tekst)
{
    if (!toestel)
        throw SpelStartFout(startGeenTelefoon);
    auto bewijs = toestel->bewijs(std::move(tekst));
    Json proof = co_await std::move(bewijs);
    co_return proof;
}

// The wallet is read only before the first co_await, so the pointer need not stay valid while the
// request waits.
QCoro::Task<SpelStartUitslag> SpelStart::vraag(const Wallet *wallet)
{
    QString adres;
    QString evm;
    std::optional<Account> account = wallet ? wallet->current() : std::nullopt;
    if (wallet && wallet->isOpen() && account) {
        adres = account->address().toLower();
        evm = account->key()._adresMet({}).toLower();
    }
    // A null wallet, a locked one and one without a current account all end here, because the
    // addresses were left empty. The check also guards account->key() below, which needs an
    // account.
    if (adres.isEmpty() || evm.isEmpty())
        throw SpelStartFout(QStringLiteral("unlock your wallet first (WALLET tab)"));
    // The key signs, not the wallet: the signature is the account's whose addresses were sent,
    // even when the wallet switches accounts meanwhile.
    const WalletKey key = account->key();
    std::function<QString(const QString &)> signer = [key](const QString &text) { return key.signClaim(text); };
    auto vraagt = vraagMet(adres, evm, std::move(signer));
    SpelStartUitslag out = co_await std::move(vraagt);
    co_return out;
}

QCoro::Task<SpelStartUitslag> SpelStart::vraagMet(QString adres, QString evm, std::function<QString(const QString &)> signer)
{
    // Lower-cased here as well, for callers other than vraag(): the pattern below accepts
    // lower-case hex only, and the grant's answer is later compared with evm letter for letter.
    adres = adres.toLower();
    evm = evm.toLower();
    static const QRegularExpression evmPatroon(QStringLiteral("^0x[0-9a-f]{40}$"));
    if (!evmPatroon.match(evm).hasMatch())
        throw SpelStartFout(QStringLiteral("no EVM address"));
    // What the request needs of this object goes into its frame: the caller may let go of the
    // object while the request waits.
    Instellingen instellingen{_toestelBron, uitdagingTijd, startTijd};
    try {
        auto vraagt = _vraagMet(adres, evm, std::move(signer), std::move(instellingen));
        SpelStartUitslag out = co_await std::move(vraagt);
        co_return out;
    } catch (const SpelStartFout &) {
        // Rethrown as it is, so a reason such as "unexpected challenge from the world" is not
        // wrapped in "could not reach the world". This handler must stay before the std::exception
        // one, which would catch it too.
        throw;
    } catch (const std::exception &e) {
        const auto *error = dynamic_cast<const Error *>(&e);
        throw SpelStartFout(QStringLiteral("could not reach the world (")
                            + (error ? error->text() : QString::fromUtf8(e.what())) + QStringLiteral(")"));
    }
}

// Static, so it cannot lean on members of an object that may be gone by the time an answer
// arrives; all it needs comes in as values.
QCoro::Task<SpelStartUitslag> SpelStart::_vraagMet(QString adres, QString evm, std::function<QString(const QString &)> signer,
                                                   Instellingen instellingen)
{
    const QString host = Config::current().worldHost;
    // One client for this request, closed however it ends.
    auto klant = HttpKlant::voorWereld();
    KlantOpties opties;
    opties.maxBody = antwoordGrens;

    const QString uitdagingUrl = startUrl(QStringLiteral("/spel/uitdaging"));
    auto vraagUitdaging = klant->get(uitdagingUrl, {}, instellingen.uitdagingTijd, opties);
    const KlantAntwoord uitdaging = co_await std::move(vraagUitdaging);
    if (uitdaging.status != 200)
        throw SpelStartFout(startWereldZegt(uitdaging.status));
    const Json challenge = startLees(uitdaging.body);
    if (!challenge.is_object())
        throw SpelStartFout(QStringLiteral("unexpected answer from the world"));
    // Checked before the device proof and the signature are made: a challenge that names another
    // host, or none, ends the request with nothing signed.
    if (!challenge.contains("domein") || !challenge["domein"].is_string()
        || QString::fromStdString(challenge["domein"].get<std::string>()) != host)
        throw SpelStartFout(QStringLiteral("the server asked to sign for another domain"));
    // A missing or non-text nonce becomes the empty string, which _nonce() refuses below, so one
    // check covers absent, wrongly typed and malformed values.
    const QString nonce = challenge.contains("nonce") && challenge["nonce"].is_string()
        ? QString::fromStdString(challenge["nonce"].get<std::string>())
        : QString();
    // Only a whole number that fits a signed 64-bit integer passes. 1.5 and "5" fail, and so does
    // 9223372036854775808, one above INT64_MAX, which the conversion below would turn negative.
    const bool tsGeheel = challenge.contains("ts") && challenge["ts"].is_number_integer()
        && !(challenge["ts"].is_number_unsigned() && challenge["ts"].get<std::uint64_t>() > std::uint64_t(INT64_MAX));
    if (!_nonce().match(nonce).hasMatch() || !tsGeheel)
        throw SpelStartFout(QStringLiteral("unexpected challenge from the world"));
    const std::int64_t ts = challenge["ts"].get<std::int64_t>();

    const QString tekst = boodschap(adres, evm, nonce, ts);
    // The proof is asked for before the signature: without a device proof this throws and the
    // signer is never called. Both cover the same text.
    auto vraagBewijs = _toestel(instellingen.toestel, tekst);
    Json toestel = co_await std::move(vraagBewijs);
    const QString sig = signer(tekst);

    Json body = Json::object();
    body["adres"] = adres.toStdString();
    body["evm"] = evm.toStdString();
    body["nonce"] = nonce.toStdString();
    body["sig"] = sig.toStdString();
    body["toestel"] = std::move(toestel);
    Koppen koppen;
    koppen.emplace_back(QStringLiteral("content-type"), QStringLiteral("application/json"));
    const QString grantUrl = startUrl(QStringLiteral("/spel/start"));
    auto vraagGrant = klant->post(grantUrl, QByteArray::fromStdString(body.dump()), std::move(koppen), instellingen.startTijd, opties);
    const KlantAntwoord answer = co_await std::move(vraagGrant);
    klant.reset();

    // The body is read before the status is looked at, because a refusal with another status can
    // still carry its reason as JSON.
    const Json grant = startLees(answer.body);
    if (!grant.is_object())
        throw SpelStartFout(startWereldZegt(answer.status));
    // Only the JSON value true counts; 1 or "true" does not.
    const bool ok = grant.contains("ok") && grant["ok"].is_boolean() && grant["ok"].get<bool>();
    if (answer.status == 200 && ok) {
        const QString genoemd = grant.contains("evm") && grant["evm"].is_string()
            ? QString::fromStdString(grant["evm"].get<std::string>())
            : QString();
        // The answer must repeat the address in lower case, as it was sent; a missing one reads as
        // empty and is refused too.
        if (genoemd != evm)
            throw SpelStartFout(QStringLiteral("the answer names another address -- not trusted"));
        const QString tx = grant.contains("tx") && grant["tx"].is_string()
            ? QString::fromStdString(grant["tx"].get<std::string>())
            : QString();
        if (!_tx().match(tx).hasMatch())
            throw SpelStartFout(QStringLiteral("unexpected answer from the grant"));
        co_return SpelStartUitslag{tx};
    }
    // Reached for any status but 200, and for a 200 whose "ok" is not true. The world's own reason
    // goes before the bare status.
    if (grant.contains("reden"))
        throw SpelStartFout(startAlsTekst(grant["reden"]));
    throw SpelStartFout(startWereldZegt(answer.status));
}

} // namespace qm
