/*
 * Holds the state behind the wallet panel and runs its actions: it listens to the wallet and its
 * books, reads balances and tokens for the current account and chain, and turns results into
 * status text and signals. setRoot supplies the provider and the stores, after which start
 * connects the listeners once and puts off loading until the first frame has shown. A wallet
 * change then runs through onWallet into _refresh, while new blocks and timer beats run through
 * followTheChain into _followBalance. State changes are announced through notify. Steps that wait
 * hold a QPointer to the panel and test it afterwards, because the view may delete the panel
 * meanwhile. Balance reads are numbered so that an older answer does not replace a newer one, and
 * a prompt suspends its step until answerPrompt or the destructor answers it.
 */
#include "wallet_panel_state.h"

#include "open_vraag.h"
#include "qr_code.h"

#include "device_pass.h"

#include "app/chain_feed.h"
#include "app/dev_gate.h"
#include "app/orvane_provider.h"
#include "app/stores.h"
#include "app/unread_lines.h"
#include "base/async.h"
#include "base/start_hold.h"
#include "base/toon_naam.h"
#include "chain/beurs.h"
#include "chain/bitcoin.h"
#include "chain/bitcoin_service.h"
#include "chain/chain_format.h"
#include "chain/chain_rpc.h"
#include "chain/nfts.h"
#include "chain/solana.h"
#include "chain/solana_service.h"
#include "crypto/units.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "services/api_service.h"
#include "services/bevriezing.h"
#include "wallet/activity.h"
#include "wallet/address_book.h"
#include "wallet/pool_book.h"
#include "wallet/pool_note.h"
#include "wallet/stealth_book.h"
#include "wallet/wallet.h"

#include <QBuffer>
#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QCoroFuture>
#include <QCoroSignal>


namespace qm {

namespace {

// The fallback tab: selectTab stores it for an index outside the row, and bodyLabel answers with
// it while the stored label is not in the row.
const QString kAssets = QStringLiteral("ASSETS");

QString errorText(const std::exception &error)
{
    return displayText(error);
}

// Whole seconds: the integer division drops the rest, so 1999 ms reads as 1. The signed claims
// below carry this time both in the signed text and in the request.
std::int64_t unixSeconds()
{
    return Clock::current().nowMs() / 1000;
}

// Lets the clipboard timer in _copy recognise a copied secret later while it holds just the
// digest, not the secret itself.
QByteArray clipboardHash(const QString &text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}

// The QR code of a text as a PNG data URL: black modules on white, 4 modules of quiet zone.
QString qrDataUrl(const QString &text)
{
    const QrModules code = qrModules(text);
    // Without modules there is nothing to draw, so the caller gets an empty string instead of the
    // URL of a blank picture.
    if (code.width <= 0)
        return {};
    const int quiet = 4;
    const int scale = 6;
    const int modules = code.width;
    // The quiet zone counts on both sides: a code 21 modules wide gives (21 + 2 * 4) * 6 = 174
    // pixels.
    const int side = (modules + 2 * quiet) * scale;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // Modules are shifted past the quiet zone before scaling, so module 0 starts at pixel
            // (0 + 4) * 6 = 24.
            if (code.at(x, y))
                painter.fillRect((x + quiet) * scale, (y + quiet) * scale, scale, scale, Qt::black);
        }
    }
    // Painting ends before save reads the image; otherwise the painter would stay active on it
    // until the function returns.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// A mint shown as a symbol: whole below 19 characters, else its first 9, "…" and its last 5.
QString shortMint(const QString &mint)
{
    // The shortened form has 9 + 1 + 5 = 15 characters, so the shortest text that is cut, at 19,
    // still loses four.
    if (mint.size() < 19)
        return mint;
    return mint.left(9) + QStringLiteral("…") + mint.right(5);
}

} // namespace

// One map for the whole process, shared by every panel. A mint that is absent has not been
// answered yet, an entry without a value was answered with no name, and a pair holds the name and
// the symbol. _leesSpl looks up absent mints alone, so a nameless mint is not asked about again
// until a restart, while a lookup that threw left no entry and is tried again.
std::map<QString, std::optional<std::pair<QString, QString>>> &WalletPanelState::splNamen()
{
    static std::map<QString, std::optional<std::pair<QString, QString>>> names;
    return names;
}

WalletPanelState::WalletPanelState(QObject *parent) : QObject(parent)
{
    // Both signals feed sendViewChanged, so its listeners hear of typed text as well as of what
    // notify announces.
    connect(this, &WalletPanelState::changed, this, &WalletPanelState::sendViewChanged);
    connect(this, &WalletPanelState::fieldsChanged, this, &WalletPanelState::sendViewChanged);
    // A token row of ASSETS opens the token sheet.
    connect(this, &WalletPanelState::tokenSheetAsked, this, [this](const QString &address) { _openToken(address); });
    // The beat for chains that the feed does not cover. followTheChain decides when this timer
    // runs and at what pace, and the true makes each beat ask for a read.
    connect(&_balanceClock, &QTimer::timeout, this, [this] { followTheChain(true); });
}

WalletPanelState::~WalletPanelState()
{
    // Disconnected by hand, because QObject's own destructor drops connections after this class's
    // members are already destroyed; a store that signalled in between would reach a slot without
    // its state.
    for (const auto &c : _listeners)
        disconnect(c);
    _secretField.clear();
    // A step waiting on an open prompt ends as cancelled instead of waiting for good. It is answered
    // from QObject's own end, where its guards (QPointer) already read the panel as gone.
    if (std::shared_ptr<OpenVraag> vraag = std::exchange(_vraag, {}))
        connect(this, &QObject::destroyed, [vraag] { vraag->geef(false); });
}

QObject *WalletPanelState::root() const
{
    return _root.data();
}

void WalletPanelState::setRoot(QObject *root)
{
    // A null root, a root of another type and the root already set are all ignored, so setting the
    // same one again causes no redraw.
    auto *provider = qobject_cast<OrvaneProvider *>(root);
    if (!provider || _root == provider)
        return;
    _root = provider;
    // Stores handed over earlier through setStores are kept; the provider's own are taken just
    // when no wallet has been set.
    if (!_wallet) {
        setStores(walletOf(), tokensOf(*provider), stealthOf(*provider), activityOf(*provider), bookOf(),
                  poolOf(*provider));
    }
    // Returns at once if it has run before, so a later root replaces _root without connecting the
    // listeners a second time.
    start();
    notify();
}

// Keeps pointers and takes no ownership. To use other stores than the provider's, call this before
// setRoot: start connects to whatever is set at that moment and does so once, so stores set later
// would not be listened to.
void WalletPanelState::setStores(Wallet &wallet, TokenBook &tokens, StealthBook &stealth, Activity &activity,
                                 AddressBook &addressBook, PoolBook &pool)
{
    _wallet = &wallet;
    _tokens = &tokens;
    _stealth = &stealth;
    _activity = &activity;
    _addressBook = &addressBook;
    _pool = &pool;
}

std::shared_ptr<ApiService> WalletPanelState::api() const
{
    return _root ? _root->api() : nullptr;
}

ChainBook *WalletPanelState::chains() const
{
    return &chainsOf();
}

// Null while there is no root, so a caller tests either this pointer or _root before asking for a
// height or a status.
ChainFeed *WalletPanelState::feed() const
{
    return _root ? &chainFeed(*_root) : nullptr;
}

void WalletPanelState::start()
{
    // Needs the wallet to listen to and the root that api and feed are reached through. While
    // either is missing nothing is marked as started, so a later call can still do the work.
    if (_started || !_wallet || !_root)
        return;
    _started = true;
    // 1-2: listeners.
    _listeners.push_back(connect(_wallet, &Wallet::changed, this, &WalletPanelState::onWallet));
    // These books change what is drawn but not which account or chain is looked at, so a redraw is
    // enough and no balance is read.
    _listeners.push_back(connect(_tokens, &TokenBook::changed, this, &WalletPanelState::repaint));
    _listeners.push_back(connect(_stealth, &StealthBook::changed, this, &WalletPanelState::repaint));
    _listeners.push_back(connect(_activity, &Activity::changed, this, &WalletPanelState::repaint));
    _listeners.push_back(connect(_addressBook, &AddressBook::changed, this, &WalletPanelState::repaint));
    // The chain list: another chain leaves no Solana holdings of the last one behind.
    _listeners.push_back(connect(chains(), &ChainBook::changed, this, [this] {
        // The order counts: the holdings go before the redraw that would still show them, and
        // following comes last so that it sets the timer for the chain that is now current.
        clearSolana();
        repaint();
        followTheChain();
    }));
    // 3.-7. The stores' files, the keyring and the chain's mark: at start-up (the gate) once the
    // window has shown its first frame, which needs none of them.
    afterStartShown(this, [this] {
        // The balance follows the own chain's new blocks.
        if (ChainFeed *chainFeed = feed())
            _listeners.push_back(connect(chainFeed, &ChainFeed::changed, this, [this] { followTheChain(); }));
        // 3.
        startTask(_addressBook->load());
        // 4.
        startTask(loadPool());
        // 5.
        startTask(loadRouteSettings());
        // 6.
        startTask(loadTokensThenRefresh());
        // 7.
        startTask(_stealth->load());
    });
}

// The pool is loaded even when there is no service or the mark cannot be fetched; it is then
// handed an empty mark. The file therefore waits for the network answer, but does not depend on
// its success.
QCoro::Task<> WalletPanelState::loadPool()
{
    QPointer<WalletPanelState> self(this);
    QString merk;
    if (auto service = api()) {
        try {
            merk = co_await service->ketenMerk(Route::ordinary);
        } catch (const std::exception &) {
            merk.clear();
        }
    }
    if (!self || !_pool)
        co_return;
    _pool->load(merk);
}

// The refresh waits for the token file, because it goes on to make the same book follow the chain
// and read balances for the tokens in it.
QCoro::Task<> WalletPanelState::loadTokensThenRefresh()
{
    QPointer<WalletPanelState> self(this);
    QPointer<TokenBook> tokens = _tokens;
    co_await tokens->load();
    if (!self)
        co_return;
    co_await _refresh();
}

QCoro::Task<> WalletPanelState::loadRouteSettings()
{
    QPointer<WalletPanelState> self(this);
    Preferences &prefs = Preferences::current();
    // Forgotten Tor has no address, whatever an older build may have written since.
    ApiService::onionAdres = device_pass::vergeten() ? QString() : prefs.getString(kOnionKey).value_or(QString());
    ApiService::torAlleen = prefs.getBool(kTorOnlyKey).value_or(false);
    // The seed goes along only while the wallet is open. With a locked wallet the pass is asked
    // for without it, and passNaOpenen tries again with the seed after unlocking.
    const std::optional<SecretBytes> seed =
        device_pass::zaadVan(_wallet && _wallet->isOpen() ? _wallet->seed() : nullptr);
    // The keyring may take a moment; the route state follows whether or not the panel stays.
    const std::optional<SecretString> pass = co_await device_pass::lees(seed);
    // No stored pass becomes an empty one, which _bereidTorVoor takes as a sign that a pass has
    // yet to be fetched.
    ApiService::ketenPas = pass.value_or(SecretString());
    if (!self)
        co_return;
    co_await _ruimVergetenTorOp();
    if (!self)
        co_return;
    const QString plek = co_await device_pass::plek();
    if (!self)
        co_return;
    _passPlace = plek;
    // Lets _bereidTorVoor through from here on. It comes after the stored address and pass have
    // reached ApiService, since those two decide whether the server is asked at all.
    _routeLoaded = true;
    notify();
    // A preparation that came before the stored pass was known waited for it.
    if (_tornWachtOpRoute) {
        _tornWachtOpRoute = false;
        // Address and chain are read anew, not remembered from the call that was put off: the user
        // may have switched account or chain, or locked the wallet, while the keyring was
        // answering.
        const std::optional<QString> address = _wallet ? _wallet->address() : std::nullopt;
        if (address && ownChain())
            co_await _bereidTorVoor(*address);
    }
}

// Serves every change the wallet announces, so it works out from the wallet's state whether it was
// locked, opened or moved to another account. The pointer self is tested after steps that may let
// the view delete the panel.
void WalletPanelState::onWallet()
{
    if (!_wallet)
        return;
    // The view may drop this panel while it handles the change: the refresh's first steps run
    // here, and the keyring below is asked in an event loop of its own.
    QPointer<WalletPanelState> self(this);
    // A locked wallet has no claim page: gone before anything redraws.
    if (!_wallet->isOpen())
        _claimOpen = false;
    startTask(_refresh());
    if (!self || !_wallet)
        return;
    forgetOtherCollectibles();
    if (!_wallet->isOpen()) {
        // Forgetting the index makes the same account count as new after the next unlock, so its
        // self payments are scanned again.
        _lastAccount.reset();
        _activity->clear();
        _pool->vergrendel();
        // A yes to send in the open was given to the user who unlocked, not to who comes next.
        _potInTheOpen.reset();
        clearSolana();
        notify();
        // The view is no longer open here, so this call just stops the balance timer.
        if (self)
            followTheChain();
        return;
    }
    if (const SecretBytes *seed = _wallet->seed()) {
        _pool->ontgrendel(*seed);
        // A pass sealed under the seed can be read now; a pass read in the clear is sealed now.
        startTask(passNaOpenen(*seed));
        if (!self || !_wallet)
            return;
    }
    const std::optional<Account> account = _wallet->current();
    // Compared with the last account handled, so a change that leaves the current account in
    // place, such as a new name, does not start another scan.
    if (account && account->index() != _lastAccount) {
        _lastAccount = account->index();
        clearSolana();
        // The callback is kept by the scan and may be called after the wallet is gone. The guarded
        // pointer then answers with no payment instead of reaching into a deleted wallet.
        QPointer<Wallet> wallet = _wallet;
        StealthBook::SelfPaymentAt at = [wallet](std::int64_t j) -> std::optional<StealthPayment> {
            if (!wallet)
                return std::nullopt;
            return wallet->selfPaymentAt(j);
        };
        // The scan is given the Tor-only route, unlike the balance read on the own chain, which
        // goes by the ordinary one.
        startTask(_stealth->scanSelfPayments(std::move(at), Route::torOnly));
    }
    notify();
    if (self)
        followTheChain();
}

// Works in two directions. With no pass in memory it tries to read the one sealed under the seed;
// with a pass in memory and none stored it writes that pass away. The seed is taken by value
// because the wallet may lock, and drop its own, while the keyring answers.
QCoro::Task<> WalletPanelState::passNaOpenen(SecretBytes seed)
{
    // Process-wide work: it neither reads nor writes the panel, which may go meanwhile.
    if (ApiService::ketenPas.empty()) {
        const std::optional<SecretString> pass = co_await device_pass::lees(seed);
        // Tested a second time after the wait: another step may have set a pass meanwhile, and the
        // stored one must not replace it.
        if (pass && ApiService::ketenPas.empty())
            ApiService::ketenPas = *pass;
        co_return;
    }
    const bool stored = co_await device_pass::opgeslagen();
    if (!stored && !ApiService::ketenPas.empty()) {
        // A store that cannot write leaves the pass where it was found.
        try {
            co_await device_pass::bewaar(ApiService::ketenPas, seed);
        } catch (const PreferencesError &) {
        }
    }
}

void WalletPanelState::forgetOtherCollectibles()
{
    if (!_root || !_wallet)
        return;
    NftBook &nfts = nftsOf(*_root);
    // Without an owner no collectibles are held for anyone, so there is nothing to forget.
    if (!nfts.owner())
        return;
    const std::optional<Account> account = _wallet->isOpen() ? _wallet->current() : std::nullopt;
    const std::optional<QString> own =
        account ? std::optional<QString>(account->key()._adresMet(WalletKey::addressDomain())) : std::nullopt;
    // A locked wallet, or one without a current account, leaves own empty. The owner is known to
    // be present here, so the two differ and the collectibles are dropped on locking too.
    if (own != nfts.owner())
        nfts.vergeet();
}

void WalletPanelState::repaint()
{
    notify();
}

// Drops the holdings when the account or the chain differs from the last call. A notice that
// leaves both alone keeps the list on screen instead of blanking it until the next read.
void WalletPanelState::clearSolana()
{
    const QString key = refreshKey();
    if (key == _solanaKey)
        return;
    // Taken over even when there is nothing to clear. Otherwise holdings that load for this
    // account and chain afterwards would be thrown away by the next call, which would still see an
    // old key.
    _solanaKey = key;
    if (_splTokens.empty() && _tokenBalances.empty())
        return;
    _splTokens.clear();
    _tokenBalances.clear();
}

// The common end of a state change: it runs the chain guard, announces the change, and adds
// bodyChanged or statusSaid when the tab, account or status text calls for it.
void WalletPanelState::notify()
{
    if (view() == QLatin1String("open"))
        _bewaakDeKeten();
    // Worked out and recorded before the signals go out, because a listener may call notify again
    // and would then announce the same status a second time.
    const bool said = !_status.isEmpty() && _status != _statusSaid;
    _statusSaid = _status;
    emit changed();
    checkBodyKey();
    if (said)
        emit statusSaid();
}

void WalletPanelState::_warn(const QString &text)
{
    _status = text;
    _warning = text;
    // Forgets what was last said, so that the same warning given twice in a row is announced
    // twice; notify would otherwise see no difference.
    _statusSaid.clear();
    notify();
}

// Compares keys so that bodyChanged goes out for another tab or account and not for each redraw.
void WalletPanelState::checkBodyKey()
{
    const QString key = bodyKey();
    if (key == _lastBodyKey)
        return;
    _lastBodyKey = key;
    emit bodyChanged();
}

// ---- fields ----

#define QM_FIELD_SETTER(Name, member)                       \
    void WalletPanelState::Name(const QString &v)           \
    {                                                       \
        if (member == v)                                    \
            return;                                         \
        member = v;                                         \
        emit fieldsChanged();                               \
    }
// These setters stay silent when the text is unchanged, so a view that writes back what it was
// just told ends the round there. They send fieldsChanged rather than calling notify, so typing
// does not run the chain guard or the body check.
QM_FIELD_SETTER(setPassword, _password)
QM_FIELD_SETTER(setPasswordAgain, _passwordAgain)
QM_FIELD_SETTER(setPhrase, _phrase)
QM_FIELD_SETTER(setAmount, _amount)
QM_FIELD_SETTER(setDialogText, _dialogText)
QM_FIELD_SETTER(setTokenAddress, _tokenAddress)
#undef QM_FIELD_SETTER

void WalletPanelState::setSecretField(const QString &text)
{
    // Unlike the other fields this one sends no signal. _askSecret reads it when the prompt is
    // answered and clears it both before and after.
    _secretField = SecretString(text);
}

// The order decides which page wins. A phrase still to be written down comes before all else, even
// during creation. After that _creating holds the page without a wallet until the create step has
// ended, though the wallet may exist already.
QString WalletPanelState::view() const
{
    if (phraseToWrite())
        return QStringLiteral("writeItDown");
    if (!_wallet || !_wallet->hasWallet() || _creating)
        return QStringLiteral("noWallet");
    if (!_wallet->isOpen())
        return QStringLiteral("locked");
    return QStringLiteral("open");
}

// Needs both the mark that the phrase is unconfirmed and the phrase itself, so copyPhrase and
// phraseWords have nothing to give once the user has confirmed it.
std::optional<QString> WalletPanelState::phraseToWrite() const
{
    if (!_wallet || !_wallet->phraseUnconfirmed() || !_wallet->phrase())
        return std::nullopt;
    return _wallet->phrase()->toQString();
}

QStringList WalletPanelState::phraseWords() const
{
    const std::optional<QString> phrase = phraseToWrite();
    if (!phrase)
        return {};
    // Skipping empty parts keeps a doubled blank from counting as a word and shifting the
    // numbering.
    return phrase->split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// ---- the frame ----

QStringList WalletPanelState::tabsFor(bool privateShown, bool ownChain, bool dev)
{
    // The row follows from the three flags alone. With all of them off it is ASSETS, ACTIVITY,
    // SEND, RECEIVE, SAFETY; with all on, PRIVATE comes before SAFETY and DEV closes the row.
    QStringList out;
    for (const char *label : {"ASSETS", "ACTIVITY", "SEND", "RECEIVE", "POOL", "SAFETY"}) {
        const QString text = QString::fromLatin1(label);
        // POOL only marks the place in the list. The tab that appears there is labelled PRIVATE,
        // and it needs both flags.
        if (text == QLatin1String("POOL")) {
            if (privateShown && ownChain)
                out << QStringLiteral("PRIVATE");
            continue;
        }
        out << text;
    }
    if (dev && ownChain)
        out << QStringLiteral("DEV");
    return out;
}

QStringList WalletPanelState::tabIconsFor(bool privateShown, bool ownChain, bool dev)
{
    // Must match tabsFor position by position, with the same conditions: eyeOff stands fifth,
    // before shield, just as PRIVATE stands before SAFETY. A tab added to one list needs its icon
    // at the same place in the other.
    QStringList out{QStringLiteral("wallet"), QStringLiteral("history"), QStringLiteral("arrowUpRight"),
                    QStringLiteral("arrowDownLeft")};
    if (privateShown && ownChain)
        out << QStringLiteral("eyeOff");
    out << QStringLiteral("shield");
    if (dev && ownChain)
        out << QStringLiteral("spanner");
    return out;
}

bool WalletPanelState::privateShown() const
{
    // Any one of the three is enough, so the tab does not vanish when the Tor route drops while a
    // consent to send in the open or a _potPersen above zero still stands.
    return ApiService::viaOnion || _potInTheOpen.has_value() || _potPersen > 0;
}

QStringList WalletPanelState::tabsNu() const
{
    return tabsFor(privateShown(), ownChain(), !_devName.isEmpty());
}

QStringList WalletPanelState::tabIconsNu() const
{
    return tabIconsFor(privateShown(), ownChain(), !_devName.isEmpty());
}

int WalletPanelState::tab() const
{
    // ASSETS, the first, while the row has no such tab.
    return std::max(0, int(tabsNu().indexOf(_tabLabel)));
}

QString WalletPanelState::bodyLabel() const
{
    // The stored label is left as it is, so a tab that falls out of the row for a while, as
    // PRIVATE does when its conditions lapse, is the selected one again when it returns.
    return tabsNu().contains(_tabLabel) ? _tabLabel : kAssets;
}

// Reads like ASSETS-0, or ASSETS- without an account. checkBodyKey compares these texts to tell a
// new body from a mere redraw.
QString WalletPanelState::bodyKey() const
{
    const std::optional<Account> account = _wallet ? _wallet->current() : std::nullopt;
    return bodyLabel() + QLatin1Char('-') + (account ? QString::number(account->index()) : QString());
}

QString WalletPanelState::accountName() const
{
    const std::optional<Account> account = _wallet ? _wallet->current() : std::nullopt;
    return account ? account->name() : QString();
}

bool WalletPanelState::ownChain() const
{
    return chains()->opQuenmark();
}

bool WalletPanelState::viaOnion() const
{
    return ApiService::viaOnion;
}

// Every note held, the deposits that wait for their block included: their coin has left the open
// balance already, so leaving them out showed less than the pot's own list.
static std::int64_t inDePot(const PoolBook *pool)
{
    // Without a pool this is 0 as well, the same as for an empty one, which is why the callers
    // test the pointer too.
    return pool ? pool->total() + pool->pendingTotal() : 0;
}

bool WalletPanelState::privaatSaldo() const
{
    return ApiService::viaOnion && ownChain() && _pool && inDePot(_pool) > 0;
}

bool WalletPanelState::potNogLeeg() const
{
    return ApiService::viaOnion && ownChain() && _pool && inDePot(_pool) == 0;
}

QString WalletPanelState::hoofdSaldo() const
{
    // The pot's total takes the main place only over Tor, on the own chain and with something in
    // the pot. openLine then gives the open balance, which would otherwise be hidden.
    if (ApiService::viaOnion && ownChain() && _pool && inDePot(_pool) != 0)
        return qmkText(inDePot(_pool));
    // The dash stands both for a balance not read yet and for a failed read, since _refresh
    // empties _balance when it fails.
    return _balance.isEmpty() ? QStringLiteral("—") : _balance;
}

QString WalletPanelState::symbolLine() const
{
    QString line = chains()->current().symbol();
    if (privaatSaldo())
        line += QStringLiteral(" · PRIVATE");
    return line;
}

QString WalletPanelState::openLine() const
{
    if (!privaatSaldo())
        return {};
    return (_balance.isEmpty() ? QStringLiteral("—") : _balance) + QStringLiteral(" QUEN in the open");
}

QString WalletPanelState::kortAdres(const QString &text)
{
    // The cut form has 12 + 1 + 6 = 19 characters. A text of 22 stays whole, and one of 23 loses
    // its five middle characters to the ellipsis.
    if (text.size() <= 22)
        return text;
    return text.left(12) + QStringLiteral("…") + text.right(6);
}

QString WalletPanelState::ketenAdresLeesbaar() const
{
    const ChainDef chain = chains()->current();
    const std::optional<QString> address = _adresVoor(chain);
    if (!address || address->isEmpty())
        return {};
    // Shown, put in the QR code and copied in the chain's own form: on an EVM chain the checksummed
    // one, which the own chain's fields refuse as another chain's.
    if (chain.scheme() != AddressScheme::quenmark)
        return displayAddressOn(chain.scheme(), *address);
    // The wallet is known to be set here, because _adresVoor gives no address without one.
    const std::optional<Account> account = _wallet->current();
    if (account) {
        const QString display = account->displayAddress();
        if (!display.isEmpty())
            return display;
    }
    return *address;
}

QString WalletPanelState::chainName() const
{
    return chains()->current().name().toUpper();
}

QString WalletPanelState::freezeText() const
{
    if (view() != QLatin1String("open") || !ownChain())
        return {};
    ChainFeed *chainFeed = feed();
    if (!chainFeed)
        return {};
    // A getter that subscribes: it is const, so connecting goes through a const_cast, and
    // _feedListened keeps repeated calls to a single connection. Without that flag each redraw
    // that asks for the notice would add another repaint per block.
    const WalletPanelState *self = this;
    if (!_feedListened) {
        // The notice follows the feed from the first time it is asked for.
        auto *me = const_cast<WalletPanelState *>(self);
        me->_feedListened = true;
        me->_listeners.push_back(connect(chainFeed, &ChainFeed::changed, me, &WalletPanelState::repaint));
    }
    return Bevriezing::uitStatus(chainFeed->status()).melding().value_or(QString());
}

bool WalletPanelState::freezeReached() const
{
    // The root is part of the test because feed gives null without one and is used below without a
    // check of its own.
    if (view() != QLatin1String("open") || !ownChain() || !_root)
        return false;
    return Bevriezing::uitStatus(feed()->status()).isFrozen();
}

QVariantList WalletPanelState::chainList() const
{
    QVariantList out;
    // Asks with true only while both flags hold. With the Tor-only setting on but viaOnion off,
    // the argument is false.
    for (const ChainDef &chain : chains()->zichtbaar(ApiService::torAlleen && ApiService::viaOnion)) {
        out << QVariantMap{{QStringLiteral("id"), chain.id()},
                           {QStringLiteral("name"), chain.name()},
                           {QStringLiteral("family"), addressSchemeName(chain.scheme())},
                           {QStringLiteral("own"), chain.isQuenmark()}};
    }
    return out;
}

QVariantList WalletPanelState::accountList() const
{
    QVariantList out;
    if (!_wallet)
        return out;
    const std::optional<Account> current = _wallet->current();
    for (const Account &account : _wallet->visibleAccounts()) {
        out << QVariantMap{{QStringLiteral("index"), account.index()},
                           {QStringLiteral("name"), account.name()},
                           {QStringLiteral("address"), account.shortAddress()},
                           {QStringLiteral("imported"), account.imported()},
                           {QStringLiteral("current"), current && current->index() == account.index()}};
    }
    return out;
}

// ---- addresses and tokens ----

std::optional<QString> WalletPanelState::_adresVoor(const ChainDef &chain) const
{
    // No address is a normal answer, not an error: there is no wallet, no current account, no seed
    // at hand, or an imported key on a chain that derives from the seed. _balanceOn turns it into
    // a message for Bitcoin and Solana schemes.
    if (!_wallet)
        return std::nullopt;
    const std::optional<Account> account = _wallet->current();
    if (!account)
        return std::nullopt;
    switch (chain.scheme()) {
    case AddressScheme::quenmark:
        return account->key()._adresMet(WalletKey::addressDomain());
    case AddressScheme::ethereum:
        return account->key().ethereumAddress();
    case AddressScheme::bitcoin:
    case AddressScheme::solana: {
        // An imported key sits on no path of the seed: it has no seed-derived address.
        if (account->index() < 0)
            return std::nullopt;
        const SecretBytes *seed = _wallet->seed();
        if (!seed)
            return std::nullopt;
        // Negative indexes were turned away above, so the cast to unsigned cannot wrap into a
        // large path number.
        const auto index = static_cast<std::uint32_t>(account->index());
        if (chain.scheme() == AddressScheme::solana)
            return solanaAddress(*seed, index);
        // A chain that names an hrp gets a segwit address. One without gets the legacy form with
        // its own version byte, or 0 when the chain gives none.
        if (chain.hrp())
            return segwitAddress(*seed, static_cast<std::uint32_t>(chain.coinType()), *chain.hrp(), index);
        return legacyAddress(*seed, static_cast<std::uint32_t>(chain.coinType()), index,
                             static_cast<std::uint8_t>(chain.version().value_or(0)));
    }
    }
    return std::nullopt;
}

std::vector<TokenInfo> WalletPanelState::_tokensNu() const
{
    // Solana holdings are kept in the panel, where _leesSpl puts them; on other chains the token
    // book holds the list. _saldoVan makes the same split, so the two must stay in step.
    if (chains()->current().scheme() == AddressScheme::solana)
        return _splTokens;
    return _tokens ? _tokens->tokens() : std::vector<TokenInfo>{};
}

BigInt WalletPanelState::_saldoVan(const TokenInfo &token) const
{
    if (chains()->current().scheme() == AddressScheme::solana) {
        const auto it = _tokenBalances.find(token.address);
        // The map is keyed by mint, and a mint without an entry counts as 0 instead of failing.
        return it == _tokenBalances.end() ? BigInt(0) : it->second;
    }
    return _tokens ? _tokens->balanceOf(token) : BigInt(0);
}

// ---- refresh ----

QString WalletPanelState::refreshKey() const
{
    // Account 2 on the chain with id quenmark gives 2|quenmark, and without an account
    // none|quenmark. A step takes this key before it waits and compares it afterwards, so an
    // answer for an account or chain left meanwhile can be dropped.
    const std::optional<Account> account = _wallet ? _wallet->current() : std::nullopt;
    return (account ? QString::number(account->index()) : QStringLiteral("none")) + QLatin1Char('|')
        + chains()->current().id();
}

bool WalletPanelState::isLatest(std::uint64_t run, const QString &key) const
{
    // Both tests are needed. The number rejects a run that a newer one has overtaken, and the key
    // rejects a run whose account or chain has changed before a new run began.
    return run == _refreshRun && key == refreshKey();
}

// Shows the balance first, then makes the token book follow the current chain, then starts what
// belongs to the chain's scheme. After the waits that lead to further work it stops if a newer
// run, another account or another chain has taken over.
QCoro::Task<> WalletPanelState::_refresh()
{
    QPointer<WalletPanelState> self(this);
    if (!_wallet || !_tokens)
        co_return;
    QPointer<TokenBook> tokens = _tokens;
    // Raised before the first wait, so runs still waiting find themselves overtaken as soon as
    // they resume.
    const std::uint64_t run = ++_refreshRun;
    const QString key = refreshKey();
    const std::optional<QString> address = _wallet->address();
    // Without an address, as with a locked wallet, the amount is emptied and the token book is
    // refreshed for no owner, so neither keeps showing the last account.
    if (!address) {
        _balance.clear();
        notify();
        co_await tokens->refresh(std::nullopt);
        co_return;
    }
    const ChainDef chain = chains()->current();
    // An old error goes before the new read starts, while the last amount stays on screen until
    // the answer is in.
    if (!_balanceError.isEmpty()) {
        _balanceError.clear();
        notify();
    }

    // The height this read answers for: a later block of the feed reads it again.
    _balanceHeight = chain.scheme() == AddressScheme::quenmark && feed() ? std::optional(feed()->height()) : std::nullopt;
    // A second counter beside _refreshRun, shared with _followBalance, orders single balance
    // reads. Say this refresh takes read 7, a new block starts read 8, and 8 is shown first:
    // _balanceShown is then 8, so 7 is not written, yet the refresh still goes on to the tokens.
    const std::uint64_t read = ++_balanceReads;
    std::optional<QString> balance;
    QString failure;
    try {
        const QString answer = co_await _balanceOn(chain);
        balance = answer;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    // Only the newest run for the account and chain of this moment writes, and not over a
    // balance read after this one began.
    if (!isLatest(run, key))
        co_return;
    if (read > _balanceShown) {
        _balanceShown = read;
        if (balance) {
            _balance = *balance;
        } else {
            // A failed refresh empties the amount, unlike a failed _followBalance: after a switch
            // the old figure belongs to another account or chain and must not stand under the new
            // one.
            _balance.clear();
            _balanceError = failure;
        }
        notify();
    }
    // Not waited for: the holdings can need a name lookup per mint, and the token book below does
    // not depend on them.
    if (balance && chain.scheme() == AddressScheme::solana)
        startTask(_leesSpl(chain, run));

    switch (chain.scheme()) {
    case AddressScheme::ethereum: {
        ChainRpc &rpc = chainRpcOf(*_root);
        // The book has to be on this chain before refresh asks for balances. Only this scheme
        // hands it a reader for contract calls; the others pass none.
        co_await tokens->volgKeten(chain.id(), ethCallLezer(rpc, chain));
        if (!self || !isLatest(run, key))
            co_return;
        co_await tokens->refresh(_adresVoor(chain));
        break;
    }
    case AddressScheme::quenmark: {
        co_await tokens->volgKeten(QStringLiteral("quenmark"), std::nullopt);
        if (!self || !isLatest(run, key))
            co_return;
        _meldToestel();
        co_await tokens->refresh(*address);
        if (!self || !isLatest(run, key))
            co_return;
        // The activity loads beside the rest, while the dev check is waited for, so the Tor
        // preparation starts after it has ended.
        startTask(_activity->load(*address));
        co_await _checkDev(*address);
        if (!self)
            co_return;
        startTask(_bereidTorVoor(*address));
        break;
    }
    case AddressScheme::bitcoin:
    case AddressScheme::solana:
        // The book is moved to this chain too, so that it does not go on following the previous
        // one. It gets no owner, because Solana holdings come through _leesSpl.
        co_await tokens->volgKeten(chain.id(), std::nullopt);
        if (!self || !isLatest(run, key))
            co_return;
        co_await tokens->refresh(std::nullopt);
        break;
    }
}

// Returns the amount as display text and throws on failure: _refresh shows the reason,
// _followBalance keeps the last amount. The chain is taken by value, since the user may choose
// another while the answer is on its way.
QCoro::Task<QString> WalletPanelState::_balanceOn(ChainDef chain)
{
    const std::optional<QString> address = _wallet ? _wallet->address() : std::nullopt;
    if (!address || !_root)
        throw VaultException(tr("the wallet is locked"));
    const std::optional<QString> chainAddress = _adresVoor(chain);
    switch (chain.scheme()) {
    case AddressScheme::quenmark: {
        std::shared_ptr<ApiService> service = api();
        const QString hex = co_await service->quenmarkBalance(*address, Route::ordinary);
        co_return chainQmkTekst(nlohmann::json(hex.toStdString()));
    }
    case AddressScheme::bitcoin: {
        if (!chainAddress)
            throw Error(tr("an imported key has no address on this chain — it is not derived from your phrase"));
        BigInt sats;
        // This backend is asked at the chain's single rpc address; the other branch receives the
        // list from wegen.
        if (chain.backend() == QLatin1String("blockcypher")) {
            const BigInt read = co_await blockcypherBalance(*chainAddress, chain.rpc());
            sats = read;
        } else {
            const BigInt read = co_await bitcoinBalance(*chainAddress, chain.blockcypherCoin(), chain.wegen());
            sats = read;
        }
        // The second argument is the number of decimals in the smallest unit: 10^8 satoshi to a
        // bitcoin here, 10^9 lamports to a SOL and 10^18 wei to an ether in the branches below.
        co_return formatUnits(sats, 8, 8);
    }
    case AddressScheme::solana: {
        if (!chainAddress)
            throw Error(tr("an imported key has no address on this chain — it is not derived from your phrase"));
        const BigInt lamports = co_await solanaBalance(*chainAddress, chain.wegen());
        co_return formatUnits(lamports, 9, 6);
    }
    case AddressScheme::ethereum: {
        ChainRpc &rpc = chainRpcOf(*_root);
        const BigInt wei = co_await rpc.balance(chain, chainAddress.value_or(QString()));
        co_return formatUnits(wei, 18, 4);
    }
    }
    co_return QString();
}

int WalletPanelState::balancePaceMs(const ChainDef &chain)
{
    // The own chain would fall under default as well, but followTheChain stops the timer for it
    // before a pace is asked for.
    switch (chain.scheme()) {
    case AddressScheme::solana:
        return solanaBalanceMs;
    case AddressScheme::bitcoin:
        return bitcoinBalanceMs;
    default:
        return evmBalanceMs;
    }
}

// Going out of view passes false on, and followTheChain then does no more than stop the timer.
// Coming back passes true, which a polled chain needs in order to read before its next beat.
void WalletPanelState::setShown(bool shown)
{
    if (shown == _shown)
        return;
    _shown = shown;
    emit shownChanged();
    // Back on view it catches up at once with what the chain did meanwhile.
    followTheChain(shown);
}

// Settles two things at each call: whether the timer should run and at what pace, and whether a
// balance read is due now. It works from the current state alone, so callers need not say what has
// changed.
void WalletPanelState::followTheChain(bool catchUp)
{
    const bool looking = _started && _shown && _wallet && view() == QLatin1String("open");
    const ChainDef chain = chains()->current();
    const bool own = chain.scheme() == AddressScheme::quenmark;
    if (!looking || own) {
        _balanceClock.stop();
    } else if (!_balanceClock.isActive() || _balanceClock.interval() != balancePaceMs(chain)) {
        // Started only when idle or at another pace. Restarting a timer that is already right
        // would push its next beat back at every change.
        _balanceClock.start(balancePaceMs(chain));
    }
    // One follow-up read at a time: a beat or block that falls while one is out is skipped, and a
    // later call picks it up.
    if (!looking || _balanceFollowing)
        return;
    if (!own) {
        // Without catchUp a polled chain is not read here; a wallet change, for one, has already
        // started _refresh.
        if (catchUp)
            startTask(_followBalance());
        return;
    }
    // The own chain: once per block the feed has seen, none while it has seen none.
    ChainFeed *chainFeed = feed();
    // After a read at height 120 nothing happens until the feed reports another height, such as
    // 121. An empty _balanceHeight equals no height, so the first block seen leads to a read.
    if (!chainFeed || !chainFeed->hasDocument() || _balanceHeight == chainFeed->height())
        return;
    startTask(_followBalance());
}

// The quiet counterpart of _refresh: it reads the balance alone, shows no error, and leaves tokens
// and activity as they are.
QCoro::Task<> WalletPanelState::_followBalance()
{
    QPointer<WalletPanelState> self(this);
    const QString key = refreshKey();
    const std::uint64_t read = ++_balanceReads;
    const ChainDef chain = chains()->current();
    // Noted before the wait, so a block that arrives while the answer is on its way still differs
    // from it and counts as unread at the next call.
    if (chain.scheme() == AddressScheme::quenmark && feed())
        _balanceHeight = feed()->height();
    _balanceFollowing = true;
    std::optional<QString> balance;
    try {
        const QString answer = co_await _balanceOn(chain);
        balance = answer;
    } catch (const std::exception &) {
        // The last balance read stays; the next block or beat asks again.
    }
    if (!self)
        co_return;
    // Lowered after success and failure alike; left standing, it would stop followTheChain from
    // starting another read.
    _balanceFollowing = false;
    // A balance read after this one began, and shown already, is the newer one.
    if (!balance || key != refreshKey() || read <= _balanceShown)
        co_return;
    _balanceShown = read;
    // An unchanged amount causes no redraw. A standing error is a reason to go on even then,
    // because the good read has to clear it.
    if (*balance == _balance && _balanceError.isEmpty())
        co_return;
    _balance = *balance;
    _balanceError.clear();
    notify();
}

// Reads the holdings of the current account, finds a name for each mint, and shows the list once
// it is complete. Amounts and rows are kept apart: the rows go to _splTokens, the amounts to
// _tokenBalances.
QCoro::Task<> WalletPanelState::_leesSpl(ChainDef chain, std::uint64_t run)
{
    Q_UNUSED(run);
    QPointer<WalletPanelState> self(this);
    const std::optional<QString> owner = _adresVoor(chain);
    if (!owner)
        co_return;
    const QString key = refreshKey();
    const QStringList urls = chain.wegen();
    try {
        const std::vector<SplBezit> holdings = co_await splBezittingen(*owner, urls);
        if (!self)
            co_return;
        std::vector<TokenInfo> list;
        for (const SplBezit &holding : holdings) {
            auto &names = splNamen();
            if (!names.count(holding.mint)) {
                const std::optional<TokenNaam> read = co_await splNaam(holding.mint, urls);
                if (read)
                    names[holding.mint] = std::make_pair(read->naam, read->symbool);
                else
                    names[holding.mint] = std::nullopt;
                if (!self)
                    co_return;
            }
            // A name or symbol that shows nothing once its invisible marks go is no name.
            const auto &meta = names[holding.mint];
            const QString name = meta ? toonNaam(meta->first) : QString();
            const QString symbol = meta ? toonNaam(meta->second) : QString();
            list.emplace_back(holding.mint, name.isEmpty() ? tr("no name on chain") : name,
                              symbol.isEmpty() ? shortMint(holding.mint) : symbol, holding.decimals, BigInt(0), false);
            // Tested for each holding, because the name lookup above may have waited. After a
            // switch, amounts of the previous account must not land in the map that clearSolana
            // has just emptied.
            if (key == refreshKey())
                _tokenBalances[holding.mint] = holding.amount;
        }
        if (key != refreshKey())
            co_return;
        // Replaced as a whole at the end, so the view goes from the old list straight to the full
        // new one.
        _splTokens = std::move(list);
        notify();
    } catch (const std::exception &) {
        // Silent: the last list read stays.
    }
}

QCoro::Task<> WalletPanelState::_checkDev(QString address, bool opnieuw)
{
    QPointer<WalletPanelState> self(this);
    // An account that has been answered for is not asked about at each refresh; opnieuw forces a
    // new question.
    if (!opnieuw && _devCheckedFor == address)
        co_return;
    QPointer<Wallet> wallet = _wallet;
    std::optional<QString> name;
    QString failure;
    try {
        const QString answer = co_await vraagDev(*wallet, api());
        name = answer;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    // An answer for an account that is no longer the current one says nothing about this one.
    if (!_wallet || _wallet->address() != std::optional<QString>(address))
        co_return;
    if (name) {
        _devCheckedFor = address;
        _devName = *name;
        _devError.clear();
    } else {
        // A failure forgets the account, so the next refresh asks again, while a success is kept.
        // The empty name also takes the DEV tab out of the row.
        _devCheckedFor.reset();
        _devName.clear();
        _devError = failure;
    }
    notify();
}

void WalletPanelState::_meldToestel()
{
    if (_wallet)
        tekenClaims(*_wallet);
}

// Fetches the Tor address and the pass from the server, each with a claim signed by the wallet,
// and puts them to use after they have been stored. It does nothing when both are present and the
// last Tor error was no refusal.
QCoro::Task<> WalletPanelState::_bereidTorVoor(QString address)
{
    QPointer<WalletPanelState> self(this);
    // Nothing is asked of the server before the stored pass is known: the route settings' load
    // runs this once it ends.
    if (!_routeLoaded) {
        _tornWachtOpRoute = true;
        co_return;
    }
    // A device the user had forget Tor asks for nothing until the user sets it up again.
    if (device_pass::vergeten())
        co_return;
    const QString lastError = ApiService::onionFout.toLower();
    // Besides a missing address or pass, a last error with 401 or unauthor in it counts as a
    // refusal, so a pass is fetched anew although one is stored. The error was put in lower case
    // above, so Unauthorized matches too.
    const bool needed = ApiService::onionAdres.isEmpty() || ApiService::ketenPas.empty()
        || lastError.contains(QLatin1String("401")) || lastError.contains(QLatin1String("unauthor"));
    if (!needed)
        co_return;
    QPointer<Wallet> wallet = _wallet;
    std::shared_ptr<ApiService> service = api();
    try {
        if (!wallet || !service)
            co_return;
        const std::int64_t ts = unixSeconds();
        const QString onionSig = wallet->signClaim(devClaimTekst(address, ts, QStringLiteral("onion")));
        QString onion = co_await service->haalOnionAdres(address, ts, onionSig);
        if (!wallet)
            co_return;
        // A second time and signature for the second request: the word pas is part of the signed
        // text, so the claim made for onion does not fit here.
        const std::int64_t ts2 = unixSeconds();
        const QString passSig = wallet->signClaim(devClaimTekst(address, ts2, QStringLiteral("pas")));
        const SecretString pass = co_await service->haalKetenPas(address, ts2, passSig, QStringLiteral("toestel"));
        if (!wallet)
            co_return;
        onion = onion.trimmed().toLower();
        static const QRegularExpression onionForm(QStringLiteral("^[a-z2-7]{56}\\.onion$"));
        // A version 3 onion address is 56 base32 characters before .onion. Any other answer ends
        // the step here, before anything is written, and what was stored stays in use.
        if (!onionForm.match(onion).hasMatch())
            co_return;
        // Taken once it is on disk: the route never uses what a restart would not find. Tor
        // forgotten while the server answered, or while this is written, stays forgotten: the
        // address written before the mark goes with it, and the pass is refused.
        if (device_pass::vergeten())
            co_return;
        const SecretString newPass(pass.toQString().trimmed());
        const std::optional<SecretBytes> seed = device_pass::zaadVan(wallet->seed());
        QFuture<void> writing = Preferences::current().setString(kOnionKey, onion);
        co_await writing;
        if (device_pass::vergeten())
            co_return;
        ApiService::onionAdres = onion;
        co_await device_pass::bewaar(newPass, seed);
        if (device_pass::vergeten())
            co_return;
        ApiService::ketenPas = newPass;
        // Success also lifts what an earlier failure left behind. Without clearing this error, a
        // refusal recorded in it would make the next refresh fetch everything again.
        ApiService::onionFout.clear();
        torSetupError.clear();
        ApiService::onionPauzeTot.reset();
    } catch (const PreferencesError &error) {
        torSetupError = tr("this device could not keep its Tor address and pass: ") + error.text();
    } catch (const std::exception &error) {
        torSetupError = errorText(error);
    }
    // The values in ApiService belong to the process and are set whether or not the panel still
    // exists; only the redraw needs it.
    if (self)
        notify();
}

// ---- tabs, chains, accounts ----

void WalletPanelState::selectTab(int index)
{
    emit selectionClick();
    // The row can shrink between drawing and tapping, for instance when PRIVATE drops out. An
    // index past its end then selects ASSETS.
    _tabLabel = tabsNu().value(index, kAssets);
    _status.clear();
    if (_tabLabel == QLatin1String("ACTIVITY") && _activity && _wallet)
        startTask(_activity->load(_wallet->address()));
    notify();
}

QCoro::Task<> WalletPanelState::_pickChain(QString id)
{
    QPointer<WalletPanelState> self(this);
    QString refusal;
    try {
        co_await chains()->kies(id);
    } catch (const std::exception &error) {
        // Only the text is kept in the handler; the panel may be gone by now, so its members wait
        // until self has been tested.
        refusal = errorText(error);
    }
    if (!self)
        co_return;
    if (!refusal.isEmpty()) {
        _status = refusal;
        notify();
        co_return;
    }
    // The chosen chain may lack the tab that was open, so the panel starts again at the first one.
    _tabLabel = kAssets;
    notify();
    co_await _refresh();
}

void WalletPanelState::_bewaakDeKeten()
{
    ChainBook *book = chains();
    // notify calls this at each redraw of the open view, so the flag keeps a switch that is
    // already on its way from being queued again.
    if (book->magNu(ApiService::viaOnion) || _guardPending)
        return;
    _guardPending = true;
    // Taken now, because after the switch current would give the name of the own chain, and the
    // message has to name the one that was left.
    const QString name = book->current().name();
    // After the current frame: the switch is not made while the frame is being built.
    QTimer::singleShot(0, this, [this, name] { startTask(_terugNaarQuenmark(name)); });
}

QCoro::Task<> WalletPanelState::_terugNaarQuenmark(QString name)
{
    QPointer<WalletPanelState> self(this);
    QString refusal;
    try {
        co_await chains()->kies(QStringLiteral("quenmark"));
    } catch (const std::exception &error) {
        refusal = errorText(error);
    }
    if (!self)
        co_return;
    if (!refusal.isEmpty()) {
        // The choice on disk stays, and is not tried again in this panel; the chain is not used
        // while Tor is forced (magNu) all the same.
        _status = name + tr(" cannot be reached through Tor, and ") + refusal;
        notify();
        co_return;
    }
    // Lowered only on success, so that the guard can act again when another chain is out of reach
    // later.
    _guardPending = false;
    _status = name + tr(" cannot be reached through Tor, so this went back to Quen Mark. It returns when Orbot goes off.");
    notify();
    co_await _refresh();
}

void WalletPanelState::selectAccount(int index)
{
    if (!_wallet)
        return;
    // The wallet notifies, and its listener refreshes the balance.
    _wallet->select(index);
}

QCoro::Task<> WalletPanelState::_addAccount()
{
    // The refusal of an earlier try goes first, or it would stay on the sheet beside this one's
    // outcome.
    clearSheetRefusal();
    QPointer<WalletPanelState> self(this);
    QPointer<Wallet> wallet = _wallet;
    try {
        co_await wallet->addAccount();
    } catch (const std::exception &error) {
        if (self)
            _refuseOnSheet(errorText(error));
        co_return;
    }
    if (self)
        co_await _refresh();
}

// ---- creating, restoring, unlocking, locking ----

QCoro::Task<> WalletPanelState::_create()
{
    QPointer<WalletPanelState> self(this);
    if (_busy)
        co_return;
    // Compared before the flags are raised, so a mismatch leaves nothing to undo.
    if (_password != _passwordAgain) {
        _status = tr("the two passwords are not the same");
        notify();
        co_return;
    }
    _busy = true;
    _creating = true;
    _status.clear();
    notify();
    QPointer<Wallet> wallet = _wallet;
    bool made = false;
    QString failure;
    try {
        // The words to write down are the wallet's own from here on (phraseToWrite).
        co_await wallet->create(SecretString(_password));
        made = true;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    // Both flags fall before notify, because view reads _creating to choose the page.
    _busy = false;
    _creating = false;
    if (made) {
        notify();
        startTask(_refresh());
    } else {
        _status = failure;
        notify();
    }
}

QCoro::Task<> WalletPanelState::_confirmWrittenDown()
{
    QPointer<WalletPanelState> self(this);
    QPointer<Wallet> wallet = _wallet;
    if (!wallet || !phraseToWrite())
        co_return;
    // The mark stored with the vault goes first: until it has, the phrase comes back at the next
    // unlock.
    try {
        co_await wallet->confirmPhrase();
    } catch (const std::exception &error) {
        if (self) {
            _status = errorText(error);
            notify();
        }
        co_return;
    }
    if (!self)
        co_return;
    _status.clear();
    _password.clear();
    _passwordAgain.clear();
    emit fieldsChanged();
    notify();
}

bool WalletPanelState::vaultUnreadable() const
{
    // Tells a vault that is there but cannot be read from having none at all; hasWallet says no in
    // both cases.
    return _wallet && !_wallet->hasWallet() && _wallet->unreadable();
}

QString WalletPanelState::settingsProblem() const
{
    // No problem gives an empty text. Otherwise there are two cases: settings that could not be
    // opened at all, and settings read in part, where the text also says whether the copy has
    // already been made or is still to come.
    const std::optional<Preferences::ReadProblem> problem = Preferences::current().readProblem();
    if (!problem)
        return QString();
    if (!problem->opened)
        return tr("The settings on this device could not be read: ") + problem->why
            + tr(". A wallet kept in them cannot show here, so nothing is saved over them until they can be read.");
    return tr("The settings on this device could not be read whole: ") + problem->why
        + tr(". A wallet kept in them may not show here. ")
        + (problem->copy.isEmpty() ? tr("The file is kept: a copy of it is made beside it before anything is saved.")
                                   : tr("The file as it was is kept in ") + problem->copy + u'.');
}

QVariantList WalletPanelState::unreadLines() const
{
    QVariantList out;
    for (const UnreadLines::Note &note : UnreadLines::of(Preferences::current()))
        out.append(QVariantMap{{QStringLiteral("text"), note.text}, {QStringLiteral("id"), note.id}});
    return out;
}

QCoro::Task<> WalletPanelState::_dismissUnreadLine(QString id)
{
    QPointer<WalletPanelState> self(this);
    QFuture<void> dismissing = UnreadLines::dismiss(Preferences::current(), id);
    std::optional<QString> failure;
    try {
        co_await dismissing;
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    // Only a failure sets the status. The redraw follows either way, since unreadLines asks for
    // the notes anew each time.
    if (failure)
        _status = tr("this device could not keep that the note was dismissed: ") + *failure;
    notify();
}

void WalletPanelState::copyPhrase()
{
    // Does nothing once the phrase is confirmed. The last argument marks it as secret and so
    // starts the timer that clears the clipboard; addresses and reasons are copied without it.
    if (const std::optional<QString> phrase = phraseToWrite())
        _copy(*phrase, tr("copied — paste it somewhere safe, then clear the clipboard"), true);
}

void WalletPanelState::copyAddress()
{
    _copy(ketenAdresLeesbaar(), tr("address copied"));
}

void WalletPanelState::copyReason()
{
    _copy(_balanceError, tr("reason copied"));
}

void WalletPanelState::setRestoring(bool on)
{
    _restoring = on;
    notify();
}

void WalletPanelState::setShowPhrase(bool on)
{
    _showPhrase = on;
    notify();
}

void WalletPanelState::setShowKey(bool on)
{
    _showKey = on;
    notify();
}

QCoro::Task<> WalletPanelState::_restoreWallet()
{
    QPointer<WalletPanelState> self(this);
    if (_busy)
        co_return;
    _busy = true;
    // On success this stays up until restored has been sent; on failure it falls before the redraw
    // that shows the reason.
    _restoringNow = true;
    _status.clear();
    notify();
    QPointer<Wallet> wallet = _wallet;
    bool ok = false;
    QString failure;
    try {
        co_await wallet->restore(SecretString(_phrase), SecretString(_password));
        ok = true;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    _busy = false;
    if (ok) {
        _restoring = false;
        _phrase.clear();
        _password.clear();
        emit fieldsChanged();
        _status = tr("wallet restored");
        // Said before the gate lets go, so that the view after it can say it too.
        emit restored(_status);
        // Tested after the signal and again after notify, because a listener of either may delete
        // the panel.
        if (!self)
            co_return;
        _restoringNow = false;
        notify();
        if (!self)
            co_return;
        startTask(_refresh());
    } else {
        _restoringNow = false;
        _status = failure;
        notify();
    }
}

QCoro::Task<> WalletPanelState::_unlock()
{
    QPointer<WalletPanelState> self(this);
    _busy = true;
    _status.clear();
    notify();
    QPointer<Wallet> wallet = _wallet;
    bool ok = false;
    QString failure;
    try {
        // Exactly as typed: a trailing blank is part of the password.
        co_await wallet->unlock(SecretString(_password));
        ok = true;
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    _busy = false;
    if (ok) {
        // Cleared on success alone, so a mistyped password stays in the field to be corrected.
        _password.clear();
        emit fieldsChanged();
        notify();
        startTask(_refresh());
    } else {
        _status = failure;
        notify();
    }
}

void WalletPanelState::_openClaim()
{
    if (view() != QLatin1String("open"))
        return;
    _claimOpen = true;
    notify();
}

void WalletPanelState::closeClaim()
{
    if (!_claimOpen)
        return;
    // A page the view already took away (the wallet locked) changes nothing on screen.
    const bool shown = claimOpen();
    _claimOpen = false;
    if (shown)
        notify();
}

void WalletPanelState::_lock()
{
    _claimOpen = false;
    _showPhrase = false;
    _showKey = false;
    _status.clear();
    _tabLabel = kAssets;
    notify();
    // Comes last, after the panel has dropped what it showed. The wallet's notice may run onWallet
    // and let the view delete the panel, so nothing here is touched afterwards.
    if (_wallet)
        _wallet->lock();
}

QCoro::Task<> WalletPanelState::_restoreFromPhrase()
{
    QPointer<WalletPanelState> self(this);
    // Wiping the only vault is asked for once more, with a typed word.
    const std::optional<QString> answer = co_await _askText(
        tr("Remove this wallet?"), QString(), QStringLiteral("REMOVE"),
        tr("Type REMOVE to confirm. A sealed copy stays kept on this device among the earlier wallets, and opens "
           "again there with this wallet's password. Its recovery phrase brings back its own accounts, but not "
           "its imported keys: they are not in the phrase."),
        tr("Remove"));
    if (!self)
        co_return;
    // Blanks around the word and its case do not matter, so " remove " passes. A cancel or another
    // word ends the step with the wallet untouched.
    if (!answer || answer->trimmed().toUpper() != QLatin1String("REMOVE"))
        co_return;
    QPointer<Wallet> wallet = _wallet;
    try {
        co_await wallet->forget();
    } catch (const std::exception &error) {
        if (self) {
            _status = errorText(error);
            notify();
        }
        co_return;
    }
    if (!self)
        co_return;
    // The wallet is gone from its place, so the panel goes on to the form that restores one from a
    // phrase.
    _restoring = true;
    _status.clear();
    notify();
}

void WalletPanelState::_refuseOnSheet(const QString &text)
{
    // Kept apart from the status, because selecting a tab or starting another step empties that,
    // while this text stays until clearSheetRefusal.
    _sheetRefusal = text;
    _warn(text);
}

void WalletPanelState::clearSheetRefusal()
{
    if (_sheetRefusal.isEmpty())
        return;
    _sheetRefusal.clear();
    notify();
}

QStringList WalletPanelState::keptWallets() const
{
    QStringList out;
    // An open wallet hides the list: earlier wallets are offered only while none is unlocked.
    if (!_wallet || _wallet->isOpen())
        return out;
    const qsizetype kept = _wallet->keptVaults().size();
    // The labels count from 1 while _openKept takes an index from 0, so OPEN EARLIER WALLET 1 goes
    // with index 0.
    for (qsizetype i = 0; i < kept; ++i)
        out << tr("OPEN EARLIER WALLET %1").arg(i + 1);
    return out;
}

QString WalletPanelState::keptLine() const
{
    if (!_wallet || _wallet->isOpen())
        return {};
    const qsizetype kept = _wallet->keptVaults().size();
    const int damaged = _wallet->keptDamaged();
    QString line;
    if (kept == 1)
        line = tr("1 earlier wallet is kept on this device: one that a new wallet replaced, or one removed here.");
    else if (kept > 1)
        line = tr("%1 earlier wallets are kept on this device, numbered in the order they were kept: wallets "
                  "that a new one replaced, or removed here.").arg(kept);
    if (kept > 0)
        line += (kept == 1 ? tr(" It opens") : tr(" Each opens"))
            + tr(" with its own password and then becomes this device's wallet; a wallet here now is kept in its "
                 "place. Nothing is deleted.");
    // Damaged copies are counted apart from the readable ones, so this can be the first sentence
    // of the line; it then takes no leading blank.
    if (damaged > 0)
        line += (line.isEmpty() ? QString() : QStringLiteral(" "))
            + (damaged == 1 ? tr("1 more kept copy cannot be read as a wallet; it stays as it is stored.")
                            : tr("%1 more kept copies cannot be read as a wallet; they stay as they are stored.").arg(damaged));
    for (const QString &copy : _wallet->keptCopies())
        line += tr(" A wallet's line of the settings that did not read is in the copy of them kept in ") + copy + u'.';
    return line;
}

QCoro::Task<> WalletPanelState::_openKept(int index)
{
    QPointer<WalletPanelState> self(this);
    QPointer<Wallet> wallet = _wallet;
    if (_busy || !wallet)
        co_return;
    const QStringList kept = wallet->keptVaults();
    if (index < 0 || index >= kept.size())
        co_return;
    // Copied out before the prompt opens. The list may change while the user types, and the index
    // could then point at another wallet.
    const QString document = kept[index];
    const QString name = tr("earlier wallet %1").arg(index + 1);
    std::optional<SecretString> password = co_await _askSecret(
        tr("Open ") + name, tr("its password"),
        tr("The password this wallet was sealed with. Opened, it becomes this device's wallet, and a wallet "
           "here now is kept among the earlier ones in its place."),
        tr("Open"));
    if (!self || !wallet || !password || password->empty())
        co_return;
    // Noted before opening: afterwards there is a wallet in either case, and the message could no
    // longer tell whether one was replaced.
    const bool replacing = wallet->hasWallet() || wallet->unreadable();
    _busy = true;
    _restoringNow = true;
    _status.clear();
    notify();
    bool ok = false;
    QString failure;
    try {
        co_await wallet->openKept(document, std::move(*password));
        ok = true;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    _busy = false;
    if (!ok) {
        _restoringNow = false;
        _status = failure;
        notify();
        co_return;
    }
    _restoring = false;
    _status = name + tr(" is this device's wallet again")
        + (replacing ? tr(" — the one it replaced is kept among the earlier wallets") : QString());
    // Said before the gate lets go, so that the view after it can say it too.
    emit restored(_status);
    if (!self)
        co_return;
    _restoringNow = false;
    notify();
    if (self)
        startTask(_refresh());
}

QCoro::Task<> WalletPanelState::_importeerSleutel()
{
    clearSheetRefusal();
    QPointer<WalletPanelState> self(this);
    // Called without a title, which makes _askSecret show its own wording for a private key.
    std::optional<SecretString> secret = co_await _askSecret();
    if (!self)
        co_return;
    if (!secret || secret->empty())
        co_return;
    QPointer<Wallet> wallet = _wallet;
    std::optional<Account> account;
    QString failure;
    try {
        const Account made = co_await wallet->importeerSleutel(std::move(*secret));
        account = made;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (!account) {
        _refuseOnSheet(failure);
        co_return;
    }
    _wallet->select(account->index());
    _status = account->shortAddress()
        + tr(" is here — it is NOT in your recovery phrase, so keep that key somewhere safe yourself");
    notify();
    startTask(_refresh());
}

// ---- prompts ----

QCoro::Task<std::optional<QString>> WalletPanelState::_askText(QString title, QString initial, QString hint,
                                                               QString uitleg, QString action, QString notice)
{
    // One prompt at a time: a second request gets the answer of a cancel instead of replacing the
    // question that another step is waiting on.
    if (_prompt)
        co_return std::nullopt;
    _dialogText = initial;
    emit fieldsChanged();
    // The two flags say whether the input is secret and whether there is a field at all: false,
    // true here, false, false for a yes or no, and true, true for a secret.
    _prompt = Prompt{title, hint, uitleg, action.isEmpty() ? tr("Save") : action, false, true, notice};
    notify();
    QCoro::Task<bool> answering = _wachtOpAntwoord();
    const bool saved = co_await std::move(answering);
    // This is also the way out when the panel is destroyed with the prompt open: the destructor's
    // answer is false, so the step ends before it reads _dialogText.
    if (!saved)
        co_return std::nullopt;
    // An empty text that was saved comes back as an empty string and a cancel as no value, so
    // callers can tell the two apart.
    const QString text = _dialogText.trimmed();
    co_return text;
}

QCoro::Task<bool> WalletPanelState::_askYes(QString title, QString uitleg, QString action, QString notice)
{
    if (_prompt)
        co_return false;
    // No field: what the user may type goes nowhere, and the answer is yes or no alone.
    _prompt = Prompt{title, QString(), uitleg, action, false, false, notice};
    notify();
    QCoro::Task<bool> answering = _wachtOpAntwoord();
    const bool yes = co_await std::move(answering);
    co_return yes;
}

QCoro::Task<std::optional<SecretString>> WalletPanelState::_askSecret(QString title, QString hint, QString uitleg,
                                                                      QString action)
{
    if (_prompt)
        co_return std::nullopt;
    // Emptied before the dialog shows, so that a text set earlier cannot be taken for this
    // prompt's answer.
    _secretField.clear();
    if (title.isEmpty())
        _prompt = Prompt{tr("Import a private key"), tr("private key"),
                         tr("64 characters of hex — not your password, not your phrase"), tr("Import"), true, true, {}};
    else
        _prompt = Prompt{title, hint, uitleg, action, true, true, {}};
    notify();
    QPointer<WalletPanelState> self(this);
    QCoro::Task<bool> answering = _wachtOpAntwoord();
    const bool saved = co_await std::move(answering);
    // A panel that went with the prompt open wiped the field itself.
    if (!self)
        co_return std::nullopt;
    std::optional<SecretString> out;
    if (saved)
        out.emplace(_secretField.toQString().trimmed());
    // The dialog's own field goes with the dialog, on every path.
    _secretField.clear();
    co_return out;
}

QCoro::Task<bool> WalletPanelState::_wachtOpAntwoord()
{
    // Not the panel's own signal (qCoro(this, ...) connects queued with the panel as context: a
    // panel deleted first would leave this step waiting for good), but a question that the answer
    // or the panel's end resumes.
    const std::shared_ptr<OpenVraag> vraag = std::make_shared<OpenVraag>();
    // Held twice: answerPrompt takes the member away, and the local pointer keeps the question
    // alive until this step has resumed.
    _vraag = vraag;
    OpenVraag::Wacht wacht = vraag->wacht();
    const bool answer = co_await wacht;
    co_return answer;
}

void WalletPanelState::answerPrompt(bool save)
{
    // A second answer, such as a double tap on the button, finds no prompt and changes nothing.
    if (!_prompt)
        return;
    _prompt.reset();
    // Prompt and question leave the members before anyone is told, and the answer is given last.
    // The step that resumes may open its next prompt, as _voegKetenToe does four times in a row,
    // and needs both places free.
    std::shared_ptr<OpenVraag> vraag = std::exchange(_vraag, {});
    notify();
    emit promptClosed(save);
    if (vraag)
        vraag->geef(save);
}

QCoro::Task<> WalletPanelState::_askLabel(QString address)
{
    QPointer<WalletPanelState> self(this);
    QPointer<AddressBook> book = _addressBook;
    const QString current = book ? book->nameFor(address).value_or(QString()) : QString();
    const std::optional<QString> answer = co_await _askText(tr("Name this address"), current);
    // An empty answer is no cancel here: it goes on to setName as it is.
    if (!self || !answer || !book)
        co_return;
    QString refusal;
    try {
        co_await book->setName(address, *answer);
    } catch (const std::exception &error) {
        // Nothing changes on screen but the reason.
        refusal = errorText(error);
    }
    if (!self || refusal.isEmpty())
        co_return;
    _status = refusal;
    notify();
}

QCoro::Task<> WalletPanelState::_askName(int index)
{
    clearSheetRefusal();
    QPointer<WalletPanelState> self(this);
    QPointer<Wallet> wallet = _wallet;
    QString name;
    for (const Account &account : wallet->accounts()) {
        if (account.index() == index)
            name = account.name();
    }
    const std::optional<QString> answer = co_await _askText(tr("Rename account"), name);
    if (!self || !answer || !wallet)
        co_return;
    try {
        co_await wallet->rename(index, *answer);
    } catch (const std::exception &error) {
        // A name that was not stored is not shown as kept.
        if (self)
            _refuseOnSheet(errorText(error));
    }
}

// A toggle: a hidden account is brought back, any other is archived. A false from hide is not an
// error but the case of the last visible account, and it gets its own message below.
QCoro::Task<> WalletPanelState::_bergAccountOp(int index)
{
    clearSheetRefusal();
    QPointer<WalletPanelState> self(this);
    QPointer<Wallet> wallet = _wallet;
    QString name;
    for (const Account &account : wallet->accounts()) {
        if (account.index() == index)
            name = account.name();
    }
    bool hidden = false;
    try {
        if (wallet->isHidden(index)) {
            co_await wallet->unhide(index);
            if (!self)
                co_return;
            _status = name + tr(" is back in the list");
            notify();
            co_return;
        }
        hidden = co_await wallet->hide(index);
    } catch (const std::exception &error) {
        if (self)
            _refuseOnSheet(errorText(error));
        co_return;
    }
    if (!self)
        co_return;
    if (hidden) {
        _status = name + tr(" archived — its key stays in your recovery phrase");
        notify();
        co_await _refresh();
    } else {
        _status = tr("the last visible account cannot be archived");
        notify();
    }
}

QCoro::Task<> WalletPanelState::_vergeetIngevoerdAccount(int index)
{
    clearSheetRefusal();
    QPointer<WalletPanelState> self(this);
    QPointer<Wallet> wallet = _wallet;
    // A copy of the account, so its name and address remain usable while the prompt waits and
    // after the wallet has removed it.
    std::optional<Account> account;
    for (const Account &a : wallet->accounts()) {
        if (a.index() == index)
            account = a;
    }
    // Only an imported account goes this way. One derived from the phrase can be archived instead,
    // through _bergAccountOp.
    if (!account || !account->imported())
        co_return;
    const std::optional<QString> answer = co_await _askText(
        tr("Remove ") + account->name() + QStringLiteral("?"), QString(), QStringLiteral("REMOVE"),
        tr("Type REMOVE to confirm. Your recovery phrase will NOT bring this key back — it sits on no path."),
        tr("Remove"));
    if (!self || !wallet)
        co_return;
    if (!answer || answer->trimmed().toUpper() != QLatin1String("REMOVE"))
        co_return;
    const QString shortAddress = account->shortAddress();
    try {
        co_await wallet->vergeetIngevoerde(index);
    } catch (const std::exception &error) {
        if (self)
            _refuseOnSheet(errorText(error));
        co_return;
    }
    if (!self)
        co_return;
    _status = shortAddress + tr(" is gone from this device");
    notify();
    co_await _refresh();
}

// Asks for four values in a row and adds the chain after the last one, so cancelling any of the
// prompts leaves the chain list as it was.
QCoro::Task<> WalletPanelState::_voegKetenToe()
{
    QPointer<WalletPanelState> self(this);
    const std::optional<QString> name = co_await _askText(tr("Chain name"), QString());
    if (!self || !name || name->trimmed().isEmpty())
        co_return;
    // Each field starts empty: an example is a placeholder, never text that what is typed joins.
    const std::optional<QString> id = co_await _askText(tr("Chain id"), QString(), tr("a number"));
    if (!self || !id)
        co_return;
    const std::optional<QString> symbol = co_await _askText(tr("Coin symbol"), QString(), QStringLiteral("ETH"));
    if (!self || !symbol)
        co_return;
    const std::optional<QString> rpc = co_await _askText(tr("RPC address"), QString(), QStringLiteral("https://…"));
    if (!self || !rpc)
        co_return;
    bool ok = false;
    // Text that is no whole number, or one too large for 64 bits, goes on as 0; accepting or
    // refusing it is left to voegToe, whose error becomes the status.
    std::int64_t chainId = id->trimmed().toLongLong(&ok);
    if (!ok)
        chainId = 0;
    QString result;
    try {
        co_await chains()->voegToe(chainId, *name, *rpc, *symbol);
        result = tr("chain added");
    } catch (const std::exception &error) {
        result = errorText(error);
    }
    if (!self)
        co_return;
    _status = result;
    notify();
}

QCoro::Task<> WalletPanelState::_maakInstallatielink()
{
    QPointer<WalletPanelState> self(this);
    const std::optional<QString> label = co_await _askText(
        tr("Who is it for?"), QString(), tr("e.g. Sanne's phone"),
        tr("Just a label, so you can see later which link went where."));
    if (!self || !label || label->isEmpty())
        co_return;
    _busy = true;
    notify();
    QPointer<Wallet> wallet = _wallet;
    std::shared_ptr<ApiService> service = api();
    std::optional<QString> url;
    QString failure;
    try {
        const QString address = wallet->address().value_or(QString());
        const std::int64_t ts = unixSeconds();
        // The label and the time in the request must be the very ones that were signed here, which
        // is why ts is read once and used for both.
        const QString signature = wallet->signClaim(devClaimTekst(address, ts, QStringLiteral("link|") + *label));
        const QString made = co_await service->maakInstallatielink(*label, address, signature, ts);
        url = made;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    _busy = false;
    // The QR code is drawn once and kept with the link, so redraws do not encode it again.
    if (url)
        _link = Link{*label, *url, qrDataUrl(*url)};
    else
        _status = failure;
    notify();
}

void WalletPanelState::copyLink()
{
    if (!_link)
        return;
    // Copied out before the reset, which destroys the string inside _link; resetting also takes
    // the link off the screen.
    const QString url = _link->url;
    _link.reset();
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(url);
    notify();
}

void WalletPanelState::closeLink()
{
    _link.reset();
    notify();
}

void WalletPanelState::_copy(const QString &text, const QString &message, bool secret)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
        if (secret) {
            // Cleared later only while the clipboard still holds this very text; the timer belongs
            // to the application, so the panel may be gone by then.
            const QByteArray hash = clipboardHash(text);
            QTimer::singleShot(secretClipboardMs, qApp, [hash] {
                QClipboard *board = QGuiApplication::clipboard();
                if (board && clipboardHash(board->text()) == hash)
                    board->clear();
            });
        }
    }
    _status = message;
    notify();
}

} // namespace qm
