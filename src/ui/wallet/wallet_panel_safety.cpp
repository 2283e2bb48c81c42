// The wallet panel's share of the SAFETY tab: the Tor set-up (fetch or type the onion address, get
// or type a pass, store, test over the onion), the diagnosis, forgetting Tor, the Tor-only switch,
// and what the tab is given to show.

#include "wallet_panel_state.h"

#include "device_pass.h"

#include "app/dev_gate.h"
#include "base/async.h"
#include "base/error.h"
#include "config/config.h"
#include "net/onion.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "services/api_service.h"
#include "wallet/kluis_opslag.h"
#include "wallet/wallet.h"

#include <QCoroFuture>
#include <QRegularExpression>
#include <QVariantMap>

namespace qm {

namespace {

std::int64_t safetyUnixSeconds()
{
    return Clock::current().nowMs() / 1000;
}

// WalletPanelState::torLeft for what forgetting left.
QString restTekst(device_pass::Rest rest)
{
    switch (rest) {
    case device_pass::Rest::niets:
        break;
    case device_pass::Rest::bosZwijgt:
        return QStringLiteral("keyring-silent");
    case device_pass::Rest::bosHoudtVast:
        return QStringLiteral("keyring-kept");
    }
    return {};
}

} // namespace

// ---- what the tab is given ----

bool WalletPanelState::hasAddress() const
{
    return _wallet && _wallet->address().has_value();
}

bool WalletPanelState::torReady() const
{
    return ApiService::torReady();
}

bool WalletPanelState::torOnly() const
{
    return ApiService::torAlleen;
}

bool WalletPanelState::torForgotten() const
{
    return device_pass::vergeten();
}

QString WalletPanelState::shownPhrase() const
{
    if (!_showPhrase || !_wallet || !_wallet->phrase())
        return {};
    return _wallet->phrase()->toQString();
}

QString WalletPanelState::shownKey() const
{
    if (!_showKey || !_wallet)
        return {};
    const std::optional<SecretString> key = _wallet->exportKey();
    return key ? key->toQString() : QString();
}

QVariantList WalletPanelState::importedAccounts() const
{
    QVariantList out;
    if (!_wallet)
        return out;
    for (const Account &account : _wallet->accounts()) {
        if (account.imported())
            out << QVariantMap{{QStringLiteral("name"), account.name()},
                               {QStringLiteral("address"), account.displayAddress()}};
    }
    return out;
}

QString WalletPanelState::legacyKeyText() const
{
    if (!_wallet || !_wallet->legacyKey())
        return {};
    return _wallet->legacyKey()->toQString();
}

QString WalletPanelState::deviceLock() const
{
    return KluisOpslag::grendel();
}

bool WalletPanelState::keyStoreWorks() const
{
    return KluisOpslag::werkt();
}

void WalletPanelState::retryDev()
{
    if (!_wallet)
        return;
    const std::optional<QString> address = _wallet->address();
    if (address)
        startTask(_checkDev(*address, true));
}

void WalletPanelState::dismissLegacyKey()
{
    if (_wallet)
        startTask(_wallet->dismissLegacyKey());
}

Wallet *WalletPanelState::walletObject() const
{
    return _wallet.data();
}

void WalletPanelState::showStatus(const QString &text)
{
    _status = text;
    notify();
}

void WalletPanelState::closeDiagnosis()
{
    if (_diagnosis.isEmpty())
        return;
    _diagnosis.clear();
    _status.clear();
    notify();
}

// ---- the Tor set-up ----

std::optional<QString> WalletPanelState::normaliseOnion(const QString &typed, QString *refusal)
{
    QString onion = typed.trimmed().toLower();
    static const QRegularExpression scheme(QStringLiteral("^https?://"));
    onion.remove(scheme);
    static const QRegularExpression form(QStringLiteral("^[a-z2-7]{56}\\.onion$"));
    if (form.match(onion).hasMatch())
        return onion;
    if (refusal)
        *refusal = QStringLiteral("that is not a complete onion address: 56 letters and digits (no 0, 1, 8 or 9) "
                                  "followed by .onion — this one has ")
            + QString::number(onion.size());
    return std::nullopt;
}

QCoro::Task<> WalletPanelState::_stelOnionIn()
{
    QPointer<WalletPanelState> self(this);
    QPointer<Wallet> wallet = _wallet;
    std::shared_ptr<ApiService> service = api();
    if (!wallet || !service)
        co_return;
    const QString address = wallet->address().value_or(QString());
    // FORGET TOR pressed while this runs wins: nothing fetched or typed before it is kept.
    const std::uint64_t ronde = device_pass::vergeetRonde();
    const auto vergetenSinds = [ronde] { return device_pass::vergeetRonde() != ronde; };

    // 1-2. The server's onion address, else the one held.
    QString proposal = ApiService::onionAdres;
    try {
        const std::int64_t ts = safetyUnixSeconds();
        const QString signature = wallet->signClaim(devClaimTekst(address, ts, QStringLiteral("onion")));
        const QString fetched = co_await service->haalOnionAdres(address, ts, signature);
        if (!self || vergetenSinds())
            co_return;
        proposal = fetched;
        _status = QStringLiteral("address fetched from the server");
    } catch (const std::exception &error) {
        if (!self || vergetenSinds())
            co_return;
        _status = QStringLiteral("could not fetch it (") + displayText(error) + QStringLiteral(") — type it by hand");
    }
    notify();

    // 3.
    const std::optional<QString> typed =
        co_await _askText(QStringLiteral("Onion address"), proposal.isEmpty() ? onionExample : proposal,
                          QStringLiteral("onion address"));
    if (!self || !typed || !wallet || vergetenSinds())
        co_return;

    // 4. A pass from the server, else typed.
    SecretString pass;
    bool issued = false;
    try {
        const std::int64_t ts = safetyUnixSeconds();
        const QString signature = wallet->signClaim(devClaimTekst(address, ts, QStringLiteral("pas")));
        const QString name = _devName.isEmpty() ? QStringLiteral("toestel") : _devName;
        pass = co_await service->haalKetenPas(address, ts, signature, name);
        issued = true;
    } catch (const std::exception &error) {
        if (self && !vergetenSinds())
            _status = QStringLiteral("could not get a pass: ") + displayText(error);
    }
    if (!self || vergetenSinds())
        co_return;
    if (issued) {
        _status = QStringLiteral("a fresh pass was issued");
        notify();
    } else {
        notify();
        const std::optional<QString> typedPass =
            co_await _askText(QStringLiteral("Pass for this device"), QString(), passPrefix + QStringLiteral("…"),
                              QStringLiteral("The pass this device uses to reach the node."));
        if (!self)
            co_return;
        // The typed pass leaves the shared prompt field at once.
        _dialogText.clear();
        emit fieldsChanged();
        if (!typedPass || typedPass->isEmpty())
            co_return;
        pass = SecretString(*typedPass);
    }
    if (!wallet)
        co_return;

    // 5.
    QString refusal;
    const std::optional<QString> onion = normaliseOnion(*typed, &refusal);
    if (!onion) {
        _status = refusal;
        notify();
        co_return;
    }

    // 6. Stored whether or not the panel is still there, and taken once it is on disk: the route
    // never uses what a restart would not find. A device that had forgotten Tor has it again,
    // unless it was told to forget it while this ran: then FORGET TOR's words stand.
    if (vergetenSinds())
        co_return;
    const SecretString newPass(pass.toQString().trimmed());
    const std::optional<SecretBytes> seed = device_pass::zaadVan(wallet->seed());
    std::optional<QString> notKept;
    try {
        Preferences::Changes setUp{{kOnionKey, Preferences::Value(*onion)}, {device_pass::kVergetenKey, std::nullopt}};
        QFuture<void> writing = Preferences::current().apply(std::move(setUp));
        co_await writing;
        // A forgetting begun meanwhile writes after this and takes it off the disk again.
        if (vergetenSinds())
            co_return;
        ApiService::onionAdres = *onion;
        co_await device_pass::bewaar(newPass, seed);
        if (vergetenSinds()) {
            ApiService::onionAdres.clear();
            co_return;
        }
        ApiService::ketenPas = newPass;
    } catch (const PreferencesError &error) {
        notKept = error.text();
    }
    if (!self)
        co_return;
    if (notKept) {
        _status = tr("this device could not keep its Tor address and pass: ") + *notKept;
        notify();
        co_return;
    }
    // A pass a keyring kept from before is written over by this one.
    _torLeft.clear();

    // 7. The test goes over the onion and nowhere else: a height from the ordinary route (the local
    // node, say) would say nothing about Tor.
    _status = QStringLiteral("trying Tor…");
    notify();
    QString outcome;
    try {
        const Json params = Json::array();
        const Json result = co_await service->_qmRpc(QStringLiteral("eth_blockNumber"), params, Route::torOnly);
        bool ok = false;
        const QString hex = ApiService::jsonTekst(result);
        const qulonglong height = hex.startsWith(QLatin1String("0x")) ? hex.mid(2).toULongLong(&ok, 16) : 0;
        if (!ok)
            throw Error(QStringLiteral("the chain gave no readable block height: ") + hex.left(80));
        outcome = QStringLiteral("Tor works — the chain is at block ") + QString::number(height);
    } catch (const std::exception &error) {
        outcome = displayText(error);
    }
    if (!self)
        co_return;
    _status = outcome;
    notify();
}

QString WalletPanelState::diagnosisHead(bool ready, bool forgotten, const QString &lastReason)
{
    if (ready)
        return QStringLiteral("0. this device has an onion address and a pass");
    if (forgotten)
        return QStringLiteral("0. this device has NO onion address or pass: you had it forget them\n"
                              "   It asks for them again only when you press CHANGE TOR SETUP.");
    QString head = QStringLiteral("0. this device has NO onion address or pass yet\n"
                                  "   It asks for both by itself, signed, at every start.\n");
    if (!lastReason.isEmpty())
        head += QStringLiteral("   Last attempt: ") + lastReason;
    else
        head += QStringLiteral("   No reason on record — the attempt may not have run yet. Restart the app once.");
    return head;
}

QCoro::Task<> WalletPanelState::_torDiagnose()
{
    QPointer<WalletPanelState> self(this);
    _status = QStringLiteral("measuring…");
    notify();
    const QString head = diagnosisHead(ApiService::torReady(), device_pass::vergeten(), torSetupError);
    QString lines;
    try {
        lines = co_await onionDiagnose(ApiService::onionAdres, Config::current().onion());
    } catch (const std::exception &error) {
        lines = displayText(error);
    }
    if (!self)
        co_return;
    _diagnosis = head + QStringLiteral("\n\n") + lines;
    notify();
}

QCoro::Task<> WalletPanelState::_zetTorUit()
{
    QPointer<WalletPanelState> self(this);
    // Gone from the disk first, with the mark that keeps it gone (no start, unlock or refresh
    // prepares Tor again until the user sets it up), then from the keyring: else it comes back at
    // the next start. The step runs on if the panel goes.
    std::optional<QString> notKept;
    try {
        Preferences::Changes onion{{kOnionKey, std::nullopt}};
        co_await device_pass::vergeet(std::move(onion), device_pass::Door::gebruiker);
    } catch (const PreferencesError &error) {
        notKept = error.text();
    }
    // Nothing changed where the disk did not take it: the route stays as a restart would find it.
    std::optional<device_pass::Rest> rest;
    if (!notKept) {
        ApiService::onionAdres.clear();
        ApiService::ketenPas = SecretString();
        ApiService::onionFout.clear();
        ApiService::viaOnion = false;
        rest = co_await device_pass::uitHetBos();
    }
    if (!self)
        co_return;
    if (!rest) {
        _status = tr("this device could not forget its Tor address and pass: ") + notKept.value_or(QString());
    } else {
        _torLeft = restTekst(*rest);
        switch (*rest) {
        case device_pass::Rest::niets:
            _status = QStringLiteral("this device forgot its Tor address and pass — everything runs in the open "
                                     "until you prepare it again");
            break;
        case device_pass::Rest::bosZwijgt:
            _status = tr("this device forgot its Tor address, but the keyring did not answer, so the pass may still "
                         "be in it — it is not used, and everything runs in the open until you prepare Tor again");
            break;
        case device_pass::Rest::bosHoudtVast:
            _status = tr("this device forgot its Tor address, but the keyring kept the pass — it is not used, and "
                         "everything runs in the open until you prepare Tor again");
            break;
        }
    }
    notify();
    co_await _refresh();
}

QCoro::Task<> WalletPanelState::_ruimVergetenTorOp()
{
    QPointer<WalletPanelState> self(this);
    if (!device_pass::vergeten())
        co_return;
    QString left;
    try {
        Preferences::Changes onion{{kOnionKey, std::nullopt}};
        co_await device_pass::vergeet(std::move(onion), device_pass::Door::opruimen);
        // A set-up the user asked for that wrote meanwhile took the mark away: its pass stays.
        if (device_pass::vergeten()) {
            const device_pass::Rest rest = co_await device_pass::uitHetBos();
            left = restTekst(rest);
        }
    } catch (const PreferencesError &) {
        // What the disk holds stays unused while the mark stands; the next start tries again.
    }
    if (!self)
        co_return;
    _torLeft = left;
    notify();
}

QCoro::Task<> WalletPanelState::_zetTorAlleen(bool on)
{
    QPointer<WalletPanelState> self(this);
    ApiService::torAlleen = on;
    ApiService::onionPauzeTot.reset();
    _busy = true;
    _status = on ? QStringLiteral("trying the onion…") : QString();
    notify();
    bool answered = false;
    if (on) {
        std::shared_ptr<ApiService> service = api();
        try {
            if (service) {
                co_await service->ketenMerk(Route::torOnly);
                answered = true;
            }
        } catch (const std::exception &) {
            answered = false;
        }
        if (!answered)
            ApiService::torAlleen = false;
    }
    // Said only once on disk: a switch that a restart would not find stays as the disk has it.
    std::optional<QString> notKept;
    try {
        QFuture<void> writing = Preferences::current().setBool(kTorOnlyKey, ApiService::torAlleen);
        co_await writing;
    } catch (const PreferencesError &error) {
        notKept = error.text();
        ApiService::torAlleen = Preferences::current().getBool(kTorOnlyKey).value_or(false);
    }
    if (!self)
        co_return;
    _busy = false;
    _torOnlyRefusal = notKept ? tr("this device could not keep the switch, so it stays ")
            + (ApiService::torAlleen ? tr("on") : tr("off")) + QStringLiteral(": ") + *notKept
                              : QString();
    if (notKept)
        _status = _torOnlyRefusal;
    else if (!on)
        _status = QStringLiteral("back to whichever way works");
    else if (answered)
        _status = QStringLiteral("everything from this device now goes through Tor");
    else
        _status = QStringLiteral("Tor did not answer, so the switch stayed off — see WHERE DOES IT GET STUCK?");
    notify();
    co_await _refresh();
}

} // namespace qm
