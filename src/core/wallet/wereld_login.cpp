/*
 * Runs a two-request exchange with the world host: a GET fetches a challenge, a claim built from
 * it is signed, and a POST trades the signature for a link. The wallet entry point supplies the
 * address and a signing callback to the general one, which owns the HTTP client and turns failures
 * into one error type. Each answer is checked field by field before its values are used, so
 * nothing is signed for a challenge of the wrong shape or domain.
 */
#include "wallet/wereld_login.h"

#include "base/json_grens.h"
#include "config/config.h"
#include "net/http_klant.h"
#include "wallet/wallet.h"

#include <QPointer>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>

namespace qm {
namespace {

using namespace std::chrono_literals;

// The pattern is anchored, so the whole text must match: 31 or 33 digits, or upper-case hex, are
// refused. It also keeps "|" out of the nonce, which would shift the fields of the claim.
const QRegularExpression &wereldNonce()
{
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{32}")));
    return re;
}

// Matches a path only, 52 characters in all: "/spel/in/" and 43 more. An absolute address from the
// server fails.
const QRegularExpression &wereldLink()
{
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral("/spel/in/[A-Za-z0-9_-]{43}")));
    return re;
}

QString wereldAntwoordde(int status)
{
    return QStringLiteral("the world answered ") + QString::number(status);
}

// Malformed JSON shows up here as a discarded value, which becomes a WereldFout. Valid JSON of any
// type passes, so callers test for an object themselves.
nlohmann::json wereldJson(const QByteArray &body)
{
    nlohmann::json parsed = leesJsonBegrensd<nlohmann::json>(std::string_view(body.constData(), std::size_t(body.size())));
    if (parsed.is_discarded())
        throw WereldFout(QStringLiteral("unreadable answer from the world"));
    return parsed;
}

// Precondition: the value is a JSON string, since get throws on other types. Callers test
// is_string() first.
QString wereldTekst(const nlohmann::json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

QCoro::Task<WereldAanmelding> wereldStappen(HttpKlant *klant, QString host, QString address,
                                            std::function<QString(const QString &)> sign)
{
    const QString base = QStringLiteral("https://") + host;

    auto get = klant->get(base + QStringLiteral("/spel/uitdaging"), Koppen{}, 10s);
    const KlantAntwoord uitdaging = co_await std::move(get);
    if (uitdaging.status != 200)
        throw WereldFout(wereldAntwoordde(uitdaging.status));
    const nlohmann::json vraag = wereldJson(uitdaging.body);
    if (!vraag.is_object())
        throw WereldFout(QStringLiteral("unexpected answer from the world"));
    // This must come before signing: a challenge naming another domain ends the exchange without a
    // signature.
    const auto domein = vraag.find("domein");
    if (domein == vraag.end() || !domein->is_string() || wereldTekst(*domein) != host)
        throw WereldFout(QStringLiteral("the server asked to sign for another domain"));
    const auto nonceVeld = vraag.find("nonce");
    const auto tsVeld = vraag.find("ts");
    if (nonceVeld == vraag.end() || !nonceVeld->is_string() || !wereldNonce().match(wereldTekst(*nonceVeld)).hasMatch()
        || tsVeld == vraag.end() || !tsVeld->is_number_integer())
        throw WereldFout(QStringLiteral("unexpected challenge from the world"));
    const QString nonce = wereldTekst(*nonceVeld);
    // Only a JSON integer gets here, so dump() gives plain digits: 1234 becomes "1234", while
    // 1234.0 was refused above.
    const QString ts = QString::fromStdString(tsVeld->dump());

    // Five fields joined by "|", with the address in the same lower-case form as "adres" in the
    // body below.
    const QString claim = QStringLiteral("orvane-xr-login|") + host + QLatin1Char('|') + address + QLatin1Char('|')
        + nonce + QLatin1Char('|') + ts;
    const QString sig = sign(claim);

    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["adres"] = address.toStdString();
    body["nonce"] = nonce.toStdString();
    body["sig"] = sig.toStdString();
    const QByteArray text = QByteArray::fromStdString(body.dump());
    Koppen koppen;
    koppen.emplace_back(QStringLiteral("content-type"), QStringLiteral("application/json"));
    auto post = klant->post(base + QStringLiteral("/spel/aanmelden"), text, koppen, 15s);
    const KlantAntwoord antwoord = co_await std::move(post);
    // The body is read before the status is judged, so a refusal with another status can still
    // give its reason.
    const nlohmann::json uit = wereldJson(antwoord.body);
    if (!uit.is_object())
        throw WereldFout(wereldAntwoordde(antwoord.status));
    const auto ok = uit.find("ok");
    // Only a JSON true counts; 1 or "true" goes on to the refusal below.
    if (antwoord.status == 200 && ok != uit.end() && ok->is_boolean() && ok->get<bool>()) {
        const auto link = uit.find("link");
        if (link == uit.end() || !link->is_string() || !wereldLink().match(wereldTekst(*link)).hasMatch())
            throw WereldFout(QStringLiteral("unexpected sign-in link"));
        WereldAanmelding result;
        result.link = base + wereldTekst(*link);
        // Device proof is optional: without a "toestel" object the sign-in still succeeds, with
        // bewezen false.
        const auto toestel = uit.find("toestel");
        const bool isObject = toestel != uit.end() && toestel->is_object();
        if (isObject) {
            const auto bewezen = toestel->find("bewezen");
            result.bewezen = bewezen != toestel->end() && bewezen->is_boolean() && bewezen->get<bool>();
        }
        if (!result.bewezen) {
            const auto reden = isObject ? toestel->find("reden") : uit.end();
            if (isObject && reden != toestel->end() && reden->is_string())
                result.reden = wereldTekst(*reden);
            else if (isObject && reden != toestel->end() && !reden->is_null())
                result.reden = QString::fromStdString(reden->dump());
            else
                result.reden = QStringLiteral("device proof exists only on Android");
        }
        co_return result;
    }
    // A text reason is shown as it is, another non-null value as JSON, and otherwise the status,
    // even for a 200 without ok.
    const auto reden = uit.find("reden");
    if (reden != uit.end() && reden->is_string())
        throw WereldFout(wereldTekst(*reden));
    if (reden != uit.end() && !reden->is_null())
        throw WereldFout(QString::fromStdString(reden->dump()));
    throw WereldFout(wereldAntwoordde(antwoord.status));
}

} // namespace

QCoro::Task<WereldAanmelding> WereldLogin::meldAan(Wallet &wallet)
{
    const auto address = wallet.address();
    if (!wallet.isOpen() || !address)
        throw WereldFout(QStringLiteral("unlock your wallet first (WALLET tab)"));
    // The wallet can be destroyed while the challenge is awaited; the guard then reads null and
    // signing throws instead of using a dangling reference.
    QPointer<Wallet> guard(&wallet);
    auto sign = [guard](const QString &text) {
        if (!guard)
            throw WereldFout(QStringLiteral("unlock your wallet first (WALLET tab)"));
        return guard->signClaim(text);
    };
    auto stappen = meldAanMet(address->toLower(), std::move(sign));
    WereldAanmelding result = co_await std::move(stappen);
    co_return result;
}

QCoro::Task<WereldAanmelding> WereldLogin::meldAanMet(QString address, std::function<QString(const QString &)> sign)
{
    address = address.toLower();
    const Config config = Config::current();
    const QString host = config.worldHost;
    // One client for this sign-in, closed on every path.
    auto klant = HttpKlant::voorWereld();
    // The steps are awaited inside the try, so their exceptions arrive here and klant outlives the
    // raw pointer they hold.
    try {
        auto stappen = wereldStappen(klant.get(), host, address, std::move(sign));
        WereldAanmelding result = co_await std::move(stappen);
        co_return result;
    } catch (const WereldFout &) {
        // WereldFout derives from Error, so this handler must stay first, or its text would be
        // wrapped as a connection failure.
        throw;
    } catch (const Error &e) {
        throw WereldFout(QStringLiteral("could not reach the world (") + e.text() + QLatin1Char(')'));
    } catch (const std::exception &e) {
        throw WereldFout(QStringLiteral("could not reach the world (") + QString::fromUtf8(e.what()) + QLatin1Char(')'));
    }
}

} // namespace qm
