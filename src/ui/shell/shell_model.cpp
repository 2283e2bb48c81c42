/*
 * Follows the app-wide wallet and the root notifier, and turns their notifications into what the
 * phone shell or the desktop gateway shows. Two paths run through the base class: a root
 * notification or new developer name goes through rebuild(), a wallet change through kijk(), and
 * each calls a hook of the subclass before it signals the views. ShellModel boils both down to one
 * body key, so that a view is replaced only when that key changes, and plans the claim signing
 * from the wallet path.
 */
#include "shell_model.h"

#include "app/dev_gate.h"
#include "app/orvane_provider.h"
#include "app/stores.h"
#include "services/api_service.h"
#include "wallet/wallet.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace qm {

// ---- WalletHooks -----------------------------------------------------------------------------

WalletHooks::WalletHooks(QObject *parent) : QObject(parent)
{
    connect(&ApiService::devNaamN(), &TekstMelder::changed, this, &WalletHooks::rebuild);
}

WalletHooks::~WalletHooks()
{
    // Qt itself would cut this link only in ~QObject, after this class's members are gone.
    QObject::disconnect(_walletConnection);
}

QObject *WalletHooks::root() const
{
    return _root;
}

void WalletHooks::setRoot(QObject *root)
{
    auto *provider = qobject_cast<OrvaneProvider *>(root);
    if (provider == _root)
        return;
    QObject::disconnect(_rootConnection);
    _root = provider;
    if (provider)
        _rootConnection = connect(provider, &OrvaneProvider::changed, this, &WalletHooks::rebuild);
    emit rootChanged();
    rebuild();
    // The wallet is taken once the shell has what it needs to keep the developer status.
    if (provider)
        follow(&walletOf());
}

Wallet *WalletHooks::wallet() const
{
    return _wallet;
}

bool WalletHooks::unlocked() const
{
    return _wallet && _wallet->isOpen();
}

bool WalletHooks::developer() const
{
    return magHetBreinZien();
}

void WalletHooks::follow(Wallet *wallet)
{
    if (wallet == _wallet)
        return;
    QObject::disconnect(_walletConnection);
    _wallet = wallet;
    if (wallet)
        _walletConnection = connect(wallet, &Wallet::changed, this, &WalletHooks::kijk);
    // Looks at once: the wallet may already be open, and no signal would tell of that.
    kijk();
}

void WalletHooks::kijk()
{
    if (!_wallet)
        return;
    if (!_wallet->isOpen())
        vergeet();
    else if (_root)
        houdBij(*_wallet, _root->api());
    // The order matters: the developer status is settled first, then the subclass acts, then the
    // views hear of it. A gateway that reads view() on walletChanged thus finds the new status.
    afterHook();
    emit walletChanged();
}

bool WalletHooks::gateHeld() const
{
    return _gateHeld || (_wallet && _wallet->isOpen() && _wallet->phraseUnconfirmed());
}

void WalletHooks::setGateHeld(bool held)
{
    if (held == _gateHeld)
        return;
    // The value changes at once both ways; only the signal waits when the gate lets go, so a read
    // before that turn already gives the new answer.
    _gateHeld = held;
    if (held) {
        // At once: the wallet may open in the same turn, and the gate must not go first.
        emit walletChanged();
        return;
    }
    // Let go on the next turn: the view after the gate is not built inside the gate panel's own
    // notification.
    QMetaObject::invokeMethod(this, [this] { emit walletChanged(); }, Qt::QueuedConnection);
}

void WalletHooks::setWalletNotice(const QString &notice)
{
    if (notice == _walletNotice)
        return;
    _walletNotice = notice;
    emit noticeChanged();
}

QString WalletHooks::takeWalletNotice()
{
    // A copy, because the next line empties the field; a second call returns "".
    const QString notice = _walletNotice;
    setWalletNotice(QString());
    return notice;
}

void WalletHooks::rebuild()
{
    ++_builds;
    // Before the signal, so that the subclass is up to date when the views read it.
    onRebuild();
    emit rebuilt();
}

// ---- ShellModel ------------------------------------------------------------------------------

ShellModel::ShellModel(QObject *parent) : WalletHooks(parent)
{
    connect(this, &WalletHooks::walletChanged, this, &ShellModel::updateBody);
    // No wallet is followed yet, so the first key is "gate".
    updateBody();
}

// The position is the tab index: worldIndex (2) has to stay WORLD, and icons() has to keep the
// same order.
QStringList ShellModel::labels()
{
    return {QStringLiteral("CHAT"), QStringLiteral("WALLET"), QStringLiteral("WORLD"), QStringLiteral("MARKET"),
            QStringLiteral("APPS")};
}

QStringList ShellModel::icons()
{
    return {QStringLiteral("chat"), QStringLiteral("wallet"), QStringLiteral("globe"), QStringLiteral("shop"),
            QStringLiteral("apps")};
}

QString ShellModel::body() const
{
    // The gate is asked first, so a locked wallet shows the gate even while the root is
    // connecting.
    if (!unlocked() || gateHeld())
        return QStringLiteral("gate");
    if (provider() && provider()->connecting())
        return QStringLiteral("boot");
    return QStringLiteral("section");
}

QString ShellModel::bodyKey() const
{
    return _bodyKey;
}

void ShellModel::updateBody()
{
    const QString b = body();
    // The sections share the body "section", so the label tells them apart: tab 3 gives "MARKET".
    // Behind the gate a tab change leaves the key at "gate" and emits nothing. bottomBar() can
    // share the signal because it changes only when the key enters or leaves "gate".
    const QString key = b == QLatin1String("section") ? label() : b;
    if (key == _bodyKey)
        return;
    _bodyKey = key;
    emit bodyChanged();
}

void ShellModel::onTab(int i)
{
    if (i < 0 || i >= labels().size() || i == _tab)
        return;
    emit lightTick();
    _tab = i;
    emit tabChanged();
    updateBody();
}

void ShellModel::middleTap(int i)
{
    // Comes even when section i is already shown; onTab() adds its light tick only for a real
    // switch.
    emit mediumTick();
    onTab(i);
}

void ShellModel::giveBack(QObject *window)
{
    if (QQmlEngine *engine = qmlEngine(this)) {
        engine->collectGarbage();
        engine->trimComponentCache();
    }
    if (auto *quick = qobject_cast<QQuickWindow *>(window))
        quick->releaseResources();
#ifdef __GLIBC__
    // Last, so that what the engine and the window have just freed can go back too.
    malloc_trim(0);
#endif
}

void ShellModel::toonWallet(const QString &notice)
{
    // Set before the switch, so that a panel built by it finds the notice. While the gate still
    // holds, the key stays "gate" and WALLET appears once it lets go.
    setWalletNotice(notice);
    const int wallet = int(labels().indexOf(QStringLiteral("WALLET")));
    if (_tab != wallet) {
        _tab = wallet;
        emit tabChanged();
    }
    updateBody();
}

void ShellModel::onRebuild()
{
    // The root notifier's `connecting` may have changed.
    updateBody();
}

void ShellModel::afterHook()
{
    if (!unlocked() || _claimsGepland)
        return;
    // Also the guard against a second wait: it stays true after the signing, so later wallet
    // notifications plan nothing.
    _claimsGepland = true;
    emit claimsChanged();
    // The timer belongs to the shell: a shell that went away signs nothing.
    QTimer::singleShot(claimDelay, this, [this] {
        // Asked again, since the wallet may have locked during the wait.
        if (unlocked() && wallet()) {
            tekenClaims(*wallet());
            _claimsGetekend = true;
            ++_signings;
        } else {
            // Frees the guard, so that a later notification of an open wallet starts a new wait.
            _claimsGepland = false;
        }
        emit claimsChanged();
    });
}

// ---- DesktopPoortModel -----------------------------------------------------------------------

DesktopPoortModel::DesktopPoortModel(QObject *parent) : WalletHooks(parent)
{
    // Rebuilt on every notification of the wallet (the gate's hold included) and every change of the
    // developer name.
    connect(this, &WalletHooks::walletChanged, this, &DesktopPoortModel::viewChanged);
    connect(this, &WalletHooks::rebuilt, this, &DesktopPoortModel::viewChanged);
}

QString DesktopPoortModel::view() const
{
    if (!unlocked() || gateHeld())
        return QStringLiteral("gate");
    return developer() ? QStringLiteral("desktop") : QStringLiteral("shell");
}

} // namespace qm
