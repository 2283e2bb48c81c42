/*
 * Signs text claims with the open wallet's current account, asks the server whether that account
 * is a developer, and keeps the answer in process-wide state. houdBij is the way in: it shows a
 * stored name through herinner, then runs vraagDev inside houdBijStap, which plans a retry through
 * planHerhaling when the check fails. _bezig keeps two such checks from overlapping. The series
 * number _reeks is read before a wait and compared after it, so a late answer or an old retry
 * timer cannot bring back what vergeet cleared.
 */
#include "app/dev_gate.h"

#include "base/async.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "wallet/wallet.h"

#include <QPointer>
#include <QTimer>

namespace qm {

namespace {

// The current account's wire address while the wallet is open.
std::optional<QString> huidigAdres(const Wallet &wallet)
{
    if (!wallet.isOpen())
        return std::nullopt;
    const auto account = wallet.current();
    if (!account)
        return std::nullopt;
    return account->address();
}

// The name in a developer check's answer: "naam" as text ("dev" when missing or null) when "dev"
// is exactly true, else "".
QString naamUit(const Json &answer)
{
    if (!answer.is_object())
        return QString();
    const auto dev = answer.find("dev");
    if (dev == answer.end() || !dev->is_boolean() || !dev->get<bool>())
        return QString();
    const auto naam = answer.find("naam");
    if (naam == answer.end() || naam->is_null())
        return QStringLiteral("dev");
    return ApiService::jsonTekst(*naam);
}

void planHerhaling(Wallet *wallet, std::shared_ptr<ApiService> api, std::chrono::milliseconds na,
                   std::uint64_t reeks)
{
    QPointer<Wallet> guard(wallet);
    // The wallet is the timer's context: a wallet that is gone takes the retry with it.
    QTimer::singleShot(na, wallet, [guard, api = std::move(api), reeks] {
        // The captured number is the one the failed check started with. After vergeet or _reset it
        // no longer matches, and a wallet locked during the pause is not asked to sign.
        if (!guard || !guard->isOpen() || reeks != DevGate::_reeks)
            return;
        houdBij(*guard, api);
    });
}

QCoro::Task<void> houdBijStap(Wallet *wallet, std::shared_ptr<ApiService> api)
{
    QPointer<Wallet> guard(wallet);
    const std::uint64_t reeks = DevGate::_reeks;
    bool gelukt = false;
    try {
        co_await vraagDev(*wallet, api);
        gelukt = true;
    } catch (...) {
    }
    if (gelukt) {
        DevGate::_pogingen = 0;
    } else if (guard && reeks == DevGate::_reeks && DevGate::_pogingen < DevGate::maxPogingen) {
        // The old count sets the pause and the raised one the limit: the first failure has eerder
        // 0 and waits 5000 ms x 1, the fifth has eerder 4 and waits 25000 ms, and a sixth finds
        // _pogingen at 5 and plans nothing.
        const int eerder = DevGate::_pogingen++;
        planHerhaling(guard.data(), api, DevGate::_herhaalStap * (eerder + 1), reeks);
    }
    // Cleared on success and failure alike; left set, it would make houdBij return at once from
    // then on, the planned retry included.
    DevGate::_bezig = false;
}

} // namespace

QString devStandTekst(DevStand stand)
{
    switch (stand) {
    case DevStand::onbekend:
        return QStringLiteral("DevStand.onbekend");
    case DevStand::dev:
        return QStringLiteral("DevStand.dev");
    case DevStand::geenDev:
        return QStringLiteral("DevStand.geenDev");
    }
    return QString();
}

QString DevGate::_sleutel(const QString &adres)
{
    return QStringLiteral("devnaam_") + adres.toLower();
}

void DevGate::_onthoud(const QString &adres, const QString &naam)
{
    try {
        // Removing the key after a refusal keeps herinner from showing the old name at the next
        // start.
        if (naam.isEmpty())
            Preferences::current().remove(_sleutel(adres));
        else
            Preferences::current().setString(_sleutel(adres), naam);
    } catch (...) {
    }
}

void DevGate::_reset()
{
    _stand = DevStand::onbekend;
    _bekendAdres.reset();
    _bezig = false;
    _pogingen = 0;
    _herhaalStap = std::chrono::milliseconds(5000);
    ++_reeks;
}

QString devClaimTekst(const QString &adres, std::int64_t ts, const QString &doel)
{
    QString text = QStringLiteral("orvane-dev|") + adres + u'|' + QString::number(ts);
    if (!doel.isEmpty())
        text += u'|' + doel;
    return text;
}

void tekenClaims(const Wallet &wallet)
{
    const auto adres = huidigAdres(wallet);
    if (!adres)
        return;
    const std::int64_t nu = Clock::current().nowSeconds();
    // With claims signed at 1000, a call at 1119 returns here and one at 1120 signs again; a
    // changed account signs again at once.
    if (ApiService::claimAdres == *adres && nu - ApiService::apiTs < DevGate::claimGeldig)
        return;
    try {
        const QString api = wallet.signClaim(devClaimTekst(*adres, nu, QStringLiteral("api")));
        ApiService::apiHandtekening = api;
        ApiService::claimAdres = *adres;
        ApiService::apiTs = nu;
        const QString brein = wallet.signClaim(devClaimTekst(*adres, nu, QStringLiteral("brein")));
        ApiService::breinHandtekening = brein;
        ApiService::breinTs = nu;
        const QString trader = wallet.signClaim(devClaimTekst(*adres, nu, QStringLiteral("trader-instellingen")));
        ApiService::traderHandtekening = trader;
        ApiService::traderTs = nu;
    } catch (...) {
    }
}

QCoro::Task<QString> vraagDev(const Wallet &wallet, std::shared_ptr<ApiService> api)
{
    const auto adres = huidigAdres(wallet);
    if (!adres) {
        const QString held = ApiService::devNaam;
        co_return held;
    }
    tekenClaims(wallet);
    const std::int64_t ts = Clock::current().nowSeconds();
    const QString handtekening = wallet.signClaim(devClaimTekst(*adres, ts));
    const std::uint64_t reeks = DevGate::_reeks;
    // The wallet is not touched after this wait: it may be locked or gone by then.
    const Json answer = co_await api->devCheck(*adres, ts, handtekening);

    const QString naam = naamUit(answer);
    // Forgotten meanwhile (a lock): the answer belongs to a wallet that is no longer open.
    if (reeks != DevGate::_reeks)
        co_return naam;
    DevGate::_bekendAdres = *adres;
    DevGate::_stand = naam.isEmpty() ? DevStand::geenDev : DevStand::dev;
    ApiService::zetDevNaam(naam);
    DevGate::_onthoud(*adres, naam);
    co_return naam;
}

bool magHetBreinZien()
{
    return DevGate::_stand == DevStand::dev;
}

void houdBij(Wallet &wallet, std::shared_ptr<ApiService> api)
{
    if (DevGate::_bezig)
        return;
    const auto adres = huidigAdres(wallet);
    // An empty _bekendAdres equals no address, so the first call after vergeet gets through, as
    // does a switch to another account.
    if (!adres || DevGate::_bekendAdres == *adres)
        return;
    // Set before either task starts. herinner has no wait in it, so it is done with the stored
    // name before the server check begins.
    DevGate::_bezig = true;
    startDetached(herinner(wallet));
    startDetached(houdBijStap(&wallet, std::move(api)));
}

QCoro::Task<void> herinner(const Wallet &wallet)
{
    const auto account = wallet.current();
    if (!account || DevGate::_stand == DevStand::dev)
        co_return;
    std::optional<QString> opgeslagen;
    try {
        opgeslagen = Preferences::current().getString(DevGate::_sleutel(account->address()));
    } catch (...) {
        co_return;
    }
    if (!opgeslagen || opgeslagen->isEmpty())
        co_return;
    if (DevGate::_stand != DevStand::geenDev) {
        DevGate::_stand = DevStand::dev;
        ApiService::zetDevNaam(*opgeslagen);
    }
}

void vergeet()
{
    DevGate::_bekendAdres.reset();
    DevGate::_stand = DevStand::onbekend;
    DevGate::_pogingen = 0;
    // Raising the number makes pending retries and answers still on their way stale. Clearing
    // claimAdres below makes tekenClaims sign afresh after the next unlock, even within the 120 s.
    ++DevGate::_reeks;
    ApiService::claimAdres.clear();
    ApiService::apiHandtekening.clear();
    ApiService::breinHandtekening.clear();
    ApiService::zetDevNaam(QString());
}

} // namespace qm
