#pragma once
// The wallet panel's state: every field, decision and request of the WALLET view lives here, and
// WalletPanel.qml only binds to it. It holds six long-lived stores (wallet, tokens, stealth
// payments, activity, address book, pool notes) that it is given, and reaches the network through
// the root notifier's service at the moment of each call.
//
// What the panel shows (`view`), first match wins: "writeItDown" while a new phrase waits to be
// confirmed, "noWallet" without a vault, "locked" while the vault is closed, else "open".
//
// Prompts: the model raises a request (`promptOpen` and its texts) and waits; the view (or a test)
// answers with answerPrompt(). Only one prompt is open at a time.
//
// Every asynchronous step guards the state with a QPointer after each await: the panel may be gone
// when the answer comes, and then nothing is written.

#include "base/async.h"
#include "buy_sheet_state.h"
#include "token_sheet_state.h"
#include "wallet_stap.h"
#include "chain/chains.h"
#include "crypto/chat_identity.h"
#include "crypto/qm_address.h"
#include "services/route.h"
#include "wallet/pool_actions.h"
#include "wallet/stealth_book.h"
#include "wallet/token.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qm {

class Account;
class Activity;
class AddressBook;
class ApiService;
class ChainFeed;
class OpenVraag;
class OrvaneProvider;
class PoolBook;
class StealthBook;
class Wallet;

class WalletPanelState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The root notifier (OrvaneProvider). Setting it takes the six stores from the app-wide
    // registry (unless they were given with setStores) and starts the panel.
    Q_PROPERTY(QObject *root READ root WRITE setRoot NOTIFY changed)

    // The seven text fields.
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
    Q_PROPERTY(QString passwordAgain READ passwordAgain WRITE setPasswordAgain NOTIFY fieldsChanged)
    Q_PROPERTY(QString phrase READ phrase WRITE setPhrase NOTIFY fieldsChanged)
    Q_PROPERTY(QString to READ to WRITE setTo NOTIFY fieldsChanged)
    Q_PROPERTY(QString amount READ amount WRITE setAmount NOTIFY fieldsChanged)
    Q_PROPERTY(QString dialogText READ dialogText WRITE setDialogText NOTIFY fieldsChanged)
    Q_PROPERTY(QString tokenAddress READ tokenAddress WRITE setTokenAddress NOTIFY fieldsChanged)

    Q_PROPERTY(QString view READ view NOTIFY changed)
    // Whether the panel can be seen (visible, its window not minimised). The balance follows the
    // chain only then.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(QString balance READ balance NOTIFY changed)
    Q_PROPERTY(QString balanceError READ balanceError NOTIFY changed)
    Q_PROPERTY(int tab READ tab NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    // The status line warns (a refusal, or a send whose outcome is not known yet) rather than tells
    // of something done: the view shows it in the warning colour.
    Q_PROPERTY(bool statusWarns READ statusWarns NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool restoring READ restoring NOTIFY changed)
    Q_PROPERTY(bool showPhrase READ showPhrase NOTIFY changed)
    Q_PROPERTY(bool showKey READ showKey NOTIFY changed)
    Q_PROPERTY(bool followToken READ followToken NOTIFY changed)
    Q_PROPERTY(bool vaultUnreadable READ vaultUnreadable NOTIFY changed)
    Q_PROPERTY(QString settingsProblem READ settingsProblem NOTIFY changed)
    Q_PROPERTY(QString devName READ devName NOTIFY changed)
    Q_PROPERTY(QString devError READ devError NOTIFY changed)
    // The new phrase's words, numbered by the view from 1; empty when there is none.
    Q_PROPERTY(QStringList phraseWords READ phraseWords NOTIFY changed)
    // A wallet gate around this panel must stay although the wallet opens: a wallet is being made
    // or restored, or its new phrase has not been written down yet (the gate is its one copy).
    Q_PROPERTY(bool holdsGate READ holdsGate NOTIFY changed)
    // The earlier wallets kept on this device (no wallet, or a locked one): a button's caption for
    // each, in the order they were kept, and the line that names them ("" when none is kept).
    Q_PROPERTY(QStringList keptWallets READ keptWallets NOTIFY changed)
    Q_PROPERTY(QString keptLine READ keptLine NOTIFY changed)
    // What of the settings did not read, a note each, until dismissed (app/unread_lines.h): maps of
    // the note's "text" and the "id" that dismissUnreadLine is given.
    Q_PROPERTY(QVariantList unreadLines READ unreadLines NOTIFY changed)
    // The refusal of an action asked from the accounts sheet, shown on the sheet ("" when none).
    Q_PROPERTY(QString sheetRefusal READ sheetRefusal NOTIFY changed)

    // The open frame.
    Q_PROPERTY(QStringList tabs READ tabsNu NOTIFY changed)
    Q_PROPERTY(QStringList tabIcons READ tabIconsNu NOTIFY changed)
    Q_PROPERTY(QString bodyLabel READ bodyLabel NOTIFY changed)
    Q_PROPERTY(QString bodyKey READ bodyKey NOTIFY changed)
    Q_PROPERTY(QString accountName READ accountName NOTIFY changed)
    Q_PROPERTY(QString mainBalance READ hoofdSaldo NOTIFY changed)
    Q_PROPERTY(bool privateBalance READ privaatSaldo NOTIFY changed)
    Q_PROPERTY(bool poolStillEmpty READ potNogLeeg NOTIFY changed)
    Q_PROPERTY(QString symbolLine READ symbolLine NOTIFY changed)
    Q_PROPERTY(QString openLine READ openLine NOTIFY changed)
    Q_PROPERTY(QString readableAddress READ ketenAdresLeesbaar NOTIFY changed)
    Q_PROPERTY(QString shortAddress READ shortReadableAddress NOTIFY changed)
    Q_PROPERTY(QString chainName READ chainName NOTIFY changed)
    Q_PROPERTY(bool ownChain READ ownChain NOTIFY changed)
    Q_PROPERTY(bool viaOnion READ viaOnion NOTIFY changed)
    Q_PROPERTY(QString freezeText READ freezeText NOTIFY changed)
    Q_PROPERTY(bool freezeReached READ freezeReached NOTIFY changed)
    // The MOVE YOUR BALANCE page is pushed over the shell (the view keeps it on the page stack).
    Q_PROPERTY(bool claimOpen READ claimOpen NOTIFY changed)
    // The chains the picker offers: [{id, name, family, own}].
    Q_PROPERTY(QVariantList chains READ chainList NOTIFY changed)
    // The visible accounts: [{index, name, address, imported, current}].
    Q_PROPERTY(QVariantList accounts READ accountList NOTIFY changed)

    // The SEND tab. What depends on the fields as well as on the state follows both.
    // WHAT: [{label, address, chosen}], the coin first (address "").
    Q_PROPERTY(QVariantList sendOptions READ sendOptions NOTIFY sendViewChanged)
    // The small text under WHAT while the chain offers only its coin; empty otherwise.
    Q_PROPERTY(QString onlyCoinText READ onlyCoinText NOTIFY sendViewChanged)
    Q_PROPERTY(QString toHint READ toHint NOTIFY sendViewChanged)
    // The amber note of an ordinary recipient while the own chain goes over Tor.
    Q_PROPERTY(bool torNote READ torNote NOTIFY sendViewChanged)
    Q_PROPERTY(bool privateRecipient READ privateRecipient NOTIFY sendViewChanged)
    Q_PROPERTY(QString amountHint READ amountHint NOTIFY sendViewChanged)
    Q_PROPERTY(QString availableText READ availableText NOTIFY sendViewChanged)
    // The contracts of the feed, as chips: [{address, label}].
    Q_PROPERTY(QVariantList contractChips READ contractChips NOTIFY sendViewChanged)
    Q_PROPERTY(QString tokenContractHint READ tokenContractHint NOTIFY sendViewChanged)

    // What the ASSETS tab is given: the panel's token book, the app-wide NFT book, the chain's
    // coin symbol, whether it follows tokens (EVM chains and the own chain) and has a market, and
    // a Solana address's token accounts as [{address, symbol, name, amount}].
    Q_PROPERTY(QObject *tokenBook READ tokenBookObject NOTIFY changed)
    Q_PROPERTY(QObject *nftBook READ nftBookObject NOTIFY changed)
    Q_PROPERTY(QString chainSymbol READ chainSymbol NOTIFY changed)
    Q_PROPERTY(bool followsTokens READ followsTokens NOTIFY changed)
    Q_PROPERTY(bool hasMarket READ hasMarket NOTIFY changed)
    Q_PROPERTY(QVariantList solanaTokens READ solanaTokens NOTIFY changed)

    // What ACTIVITY and RECEIVE are given besides the frame's values: the stores, and the current
    // account's private address ("" while the wallet is locked).
    Q_PROPERTY(QObject *activity READ activityObject NOTIFY changed)
    Q_PROPERTY(QObject *addressBook READ addressBookObject NOTIFY changed)
    Q_PROPERTY(QObject *stealthBook READ stealthBookObject NOTIFY changed)
    Q_PROPERTY(QString metaAddress READ metaAddress NOTIFY changed)

    // What the POOL tab is given besides the pool book: the open balance as read ("" while it is
    // not known), the pool counter and its start block (-1: not reported), the deposit stop (""
    // while open), whether the native pool library loaded and why not.
    Q_PROPERTY(QObject *poolBook READ poolBookObject NOTIFY changed)
    Q_PROPERTY(QString openBalance READ openBalance NOTIFY changed)
    Q_PROPERTY(bool counterRuns READ counterRuns NOTIFY changed)
    Q_PROPERTY(qint64 counterFrom READ counterFrom NOTIFY changed)
    Q_PROPERTY(QString depositStopText READ depositStopText NOTIFY changed)
    Q_PROPERTY(bool poolLibraryLoaded READ poolLibraryLoaded NOTIFY changed)
    Q_PROPERTY(QString poolLibraryReason READ poolLibraryReason NOTIFY changed)

    // What the SAFETY tab is given besides the frame's values: whether the wallet has an address,
    // the route state's set-up and Tor-only switch, the phrase and the account key only while
    // shown ("" otherwise), the imported accounts [{name, address}], the key from before recovery
    // phrases, the device's lock and whether its key store works, and the diagnosis report ("":
    // its dialog is closed).
    Q_PROPERTY(bool hasAddress READ hasAddress NOTIFY changed)
    Q_PROPERTY(bool torReady READ torReady NOTIFY changed)
    Q_PROPERTY(bool torOnly READ torOnly NOTIFY changed)
    // Why THROUGH TOR ONLY's last change could not be kept; "" when it was (shown at the switch).
    Q_PROPERTY(QString torOnlyRefusal READ torOnlyRefusal NOTIFY changed)
    Q_PROPERTY(QString shownPhrase READ shownPhrase NOTIFY changed)
    Q_PROPERTY(QString shownKey READ shownKey NOTIFY changed)
    Q_PROPERTY(QVariantList importedAccounts READ importedAccounts NOTIFY changed)
    Q_PROPERTY(QString legacyKey READ legacyKeyText NOTIFY changed)
    Q_PROPERTY(QString deviceLock READ deviceLock NOTIFY changed)
    Q_PROPERTY(bool keyStoreWorks READ keyStoreWorks NOTIFY changed)
    // Where the device pass is kept (device_pass::plek); "" until the route settings are read.
    Q_PROPERTY(QString passPlace READ passPlace NOTIFY changed)
    // The user had this device forget Tor, and has not set it up again since; what the keyring
    // may still hold of the pass: "" (nothing), "keyring-silent" (it did not answer) or
    // "keyring-kept" (it kept it).
    Q_PROPERTY(bool torForgotten READ torForgotten NOTIFY changed)
    Q_PROPERTY(QString torLeft READ torLeft NOTIFY changed)
    Q_PROPERTY(QString diagnosis READ diagnosis NOTIFY changed)
    // What the chains and accounts sheets are given: the chain book and the wallet.
    Q_PROPERTY(QObject *chainBook READ chainBookObject NOTIFY changed)
    Q_PROPERTY(QObject *wallet READ walletAsObject NOTIFY changed)
    // The open token sheet and trade sheet (TokenSheetState, BuySheetState); null while closed.
    Q_PROPERTY(QObject *tokenSheet READ tokenSheetObject NOTIFY sheetsChanged)
    Q_PROPERTY(QObject *buySheet READ buySheetObject NOTIFY sheetsChanged)
    // The current chain's key and name, for the coin market sheet.
    Q_PROPERTY(QString chainKey READ chainKey NOTIFY changed)

    // The one open prompt.
    Q_PROPERTY(bool promptOpen READ promptOpen NOTIFY changed)
    Q_PROPERTY(QString promptTitle READ promptTitle NOTIFY changed)
    Q_PROPERTY(QString promptHint READ promptHint NOTIFY changed)
    Q_PROPERTY(QString promptExplanation READ promptExplanation NOTIFY changed)
    // A warning above the explanation ("" for none): what this press does that it would not by itself.
    Q_PROPERTY(QString promptNotice READ promptNotice NOTIFY changed)
    Q_PROPERTY(bool promptSecret READ promptSecret NOTIFY changed)
    Q_PROPERTY(QString promptAction READ promptAction NOTIFY changed)
    // The prompt has a field; a question that only asks yes or no (the 0x question) has none.
    Q_PROPERTY(bool promptField READ promptField NOTIFY changed)

    // The install-link dialog.
    Q_PROPERTY(bool linkOpen READ linkOpen NOTIFY changed)
    Q_PROPERTY(QString linkLabel READ linkLabel NOTIFY changed)
    Q_PROPERTY(QString linkUrl READ linkUrl NOTIFY changed)
    // A data URL of the QR code of linkUrl (black on white, a quiet zone of 4 modules).
    Q_PROPERTY(QString linkQr READ linkQr NOTIFY changed)

public:
    static constexpr int fadeMs = 180;
    // A copied secret leaves the clipboard this long after, unless the user copied something else.
    static inline int secretClipboardMs = 30000;
    static inline const QString kOnionKey = QStringLiteral("quenmark_onion");
    static inline const QString kPassKey = QStringLiteral("quenmark_pass");
    static inline const QString kTorOnlyKey = QStringLiteral("quenmark_tor_alleen");
    // After a send or a move the balances are read again this long after (tests shorten it).
    static inline int afterSendMs = 3000;
    // While the panel shows an open wallet, the balance follows the chain: on the own chain once
    // per new block of the chain feed; elsewhere read again at the chain's own pace (about a slot
    // of an EVM chain; the Bitcoin family's public explorers limit their callers). Tests shorten
    // them.
    static inline int evmBalanceMs = 12000;
    static inline int solanaBalanceMs = 10000;
    static inline int bitcoinBalanceMs = 60000;
    static int balancePaceMs(const ChainDef &chain);
    // A private payment goes in the steps Wallet::toWei keeps: 9 decimals of the coin.
    static constexpr int privateDecimals = 9;
    // Steps of the wallet screens that run now (wallet_stap.h).
    static int lopend() { return walletStappenLopend; }
    // Gas of an own-chain transaction: with calldata, and a plain coin transfer. A whole-balance
    // move pays exactly the plain EVM transfer's 21000.
    static constexpr std::int64_t ownGasWithData = 300000;
    static constexpr std::int64_t ownGasPlain = 100000;
    static constexpr std::int64_t evmGasWithData = 300000;
    static constexpr std::int64_t evmGasPlain = 21000;
    static constexpr std::int64_t moveGas = 21000;

    explicit WalletPanelState(QObject *parent = nullptr);
    ~WalletPanelState() override;

    QObject *root() const;
    void setRoot(QObject *root);
    // The six stores, given by the code that builds the panel (before the root is set).
    void setStores(Wallet &wallet, TokenBook &tokens, StealthBook &stealth, Activity &activity,
                   AddressBook &addressBook, PoolBook &pool);
    // Runs the start steps (listeners, loads, stored route settings, first refresh). setRoot runs it.
    void start();

    // ---- fields ----
    const QString &password() const { return _password; }
    void setPassword(const QString &v);
    const QString &passwordAgain() const { return _passwordAgain; }
    void setPasswordAgain(const QString &v);
    const QString &phrase() const { return _phrase; }
    void setPhrase(const QString &v);
    const QString &to() const { return _to; }
    void setTo(const QString &v);
    const QString &amount() const { return _amount; }
    void setAmount(const QString &v);
    const QString &dialogText() const { return _dialogText; }
    void setDialogText(const QString &v);
    const QString &tokenAddress() const { return _tokenAddress; }
    void setTokenAddress(const QString &v);

    QString view() const;
    bool shown() const { return _shown; }
    void setShown(bool shown);
    const QString &balance() const { return _balance; }
    const QString &balanceError() const { return _balanceError; }
    // The index of the shown tab in the row of this moment (the tab is kept by its label).
    int tab() const;
    const QString &status() const { return _status; }
    bool statusWarns() const { return !_status.isEmpty() && _status == _warning; }
    bool busy() const { return _busy; }
    bool restoring() const { return _restoring; }
    bool showPhrase() const { return _showPhrase; }
    bool showKey() const { return _showKey; }
    bool followToken() const { return _followToken; }
    // A vault is on this device but could not be read (the no-wallet view says so; it is kept).
    bool vaultUnreadable() const;
    // The settings file did not read whole (a wallet in it may not show): what the no-wallet and
    // locked views say of it; empty when it read.
    QString settingsProblem() const;
    // The phrase of a wallet made here while it is open and not yet confirmed as written down. It
    // is the wallet's own mark, so that every panel shows it, one built after an unlock included.
    std::optional<QString> phraseToWrite() const;
    QStringList phraseWords() const;
    bool holdsGate() const { return _creating || _restoringNow || phraseToWrite(); }
    QStringList keptWallets() const;
    QString keptLine() const;
    QVariantList unreadLines() const;
    const QString &sheetRefusal() const { return _sheetRefusal; }
    const QString &devName() const { return _devName; }
    const QString &devError() const { return _devError; }
    const std::optional<QString> &devCheckedFor() const { return _devCheckedFor; }
    const std::optional<int> &lastAccount() const { return _lastAccount; }
    const std::optional<TokenInfo> &sendToken() const { return _sendToken; }
    const std::vector<TokenInfo> &splTokens() const { return _splTokens; }
    const std::map<QString, BigInt> &tokenBalances() const { return _tokenBalances; }
    // The user said yes to sending the next press of a pool button in the open.
    bool potInTheOpen() const { return _potInTheOpen.has_value(); }

    // ---- the frame ----
    QStringList tabsNu() const;
    QStringList tabIconsNu() const;
    // The label whose body shows: the selected tab's, ASSETS while the row has no such tab.
    QString bodyLabel() const;
    // "<tab label>-<account index>"; a new key cross-fades the body.
    QString bodyKey() const;
    QString accountName() const;
    QString hoofdSaldo() const;
    bool privaatSaldo() const;
    bool potNogLeeg() const;
    QString symbolLine() const;
    // `_balance` (or "—") + " QUEN in the open" while the private balance shows, else empty.
    QString openLine() const;
    QString ketenAdresLeesbaar() const;
    QString shortReadableAddress() const { return kortAdres(ketenAdresLeesbaar()); }
    QString chainName() const;
    bool ownChain() const;
    bool viaOnion() const;
    QString freezeText() const;
    bool freezeReached() const;
    bool claimOpen() const { return _claimOpen && view() == QLatin1String("open"); }
    QVariantList chainList() const;
    QVariantList accountList() const;

    bool promptOpen() const { return _prompt.has_value(); }
    QString promptTitle() const { return _prompt ? _prompt->title : QString(); }
    QString promptHint() const { return _prompt ? _prompt->hint : QString(); }
    QString promptExplanation() const { return _prompt ? _prompt->uitleg : QString(); }
    QString promptNotice() const { return _prompt ? _prompt->notice : QString(); }
    bool promptSecret() const { return _prompt && _prompt->secret; }
    QString promptAction() const { return _prompt ? _prompt->action : QString(); }
    bool promptField() const { return !_prompt || _prompt->field; }

    bool linkOpen() const { return _link.has_value(); }
    QString linkLabel() const { return _link ? _link->label : QString(); }
    QString linkUrl() const { return _link ? _link->url : QString(); }
    QString linkQr() const { return _link ? _link->qr : QString(); }

    // A text of 22 characters or fewer unchanged; else its first 12, "…" and its last 6.
    static QString kortAdres(const QString &text);
    // The tab walk: labels for the given conditions (`privateShown`: see privateShown()).
    static QStringList tabsFor(bool privateShown, bool ownChain, bool dev);
    static QStringList tabIconsFor(bool privateShown, bool ownChain, bool dev);
    // PRIVATE is offered while the own chain answers over the onion, and also while the user's yes
    // to send in the open stands or a press of a pool button runs: a refusal that asks for the
    // button again names a button of that tab, and a press does not lose its tab halfway.
    bool privateShown() const;

    // ---- the ASSETS tab ----
    QObject *tokenBookObject() const;
    QObject *chainBookObject() const;
    QObject *walletAsObject() const;
    QObject *tokenSheetObject() const;
    QObject *buySheetObject() const;
    QString chainKey() const;
    QObject *nftBookObject() const;
    QString chainSymbol() const;
    bool followsTokens() const;
    bool hasMarket() const;
    QVariantList solanaTokens() const;
    QObject *activityObject() const;
    QObject *addressBookObject() const;
    QObject *stealthBookObject() const;
    QString metaAddress() const;

    // ---- the POOL tab ----
    QObject *poolBookObject() const;
    const QString &openBalance() const { return _balance; }
    bool counterRuns() const;
    qint64 counterFrom() const;
    QString depositStopText() const { return depositStop().value_or(QString()); }
    bool poolLibraryLoaded() const;
    QString poolLibraryReason() const;

    // ---- the SAFETY tab ----
    bool hasAddress() const;
    bool torReady() const;
    bool torOnly() const;
    const QString &torOnlyRefusal() const { return _torOnlyRefusal; }
    QString shownPhrase() const;
    QString shownKey() const;
    QVariantList importedAccounts() const;
    QString legacyKeyText() const;
    QString deviceLock() const;
    bool keyStoreWorks() const;
    const QString &passPlace() const { return _passPlace; }
    bool torForgotten() const;
    const QString &torLeft() const { return _torLeft; }
    const QString &diagnosis() const { return _diagnosis; }

    // ---- the SEND tab ----
    QVariantList sendOptions() const;
    QString onlyCoinText() const;
    QString toHint() const;
    bool torNote() const;
    bool privateRecipient() const;
    QString amountHint() const;
    QString availableText() const;
    // The own chain's contracts from its node's feed; none on another chain.
    QVariantList contractChips() const;
    // What FOLLOW A TOKEN's field takes on the chain shown.
    QString tokenContractHint() const;

    // ---- actions the view calls ----
    Q_INVOKABLE void selectTab(int index);
    Q_INVOKABLE void create() { startTask(_create()); }
    Q_INVOKABLE void restoreWallet() { startTask(_restoreWallet()); }
    Q_INVOKABLE void unlock() { startTask(_unlock()); }
    Q_INVOKABLE void lock() { _lock(); }
    Q_INVOKABLE void restoreFromPhrase() { startTask(_restoreFromPhrase()); }
    Q_INVOKABLE void openKept(int index) { startTask(_openKept(index)); }
    // The note of unreadLines whose id is `id` shows no more; what it carried stays kept. By its id,
    // not its place: the list may have changed since it was shown.
    Q_INVOKABLE void dismissUnreadLine(const QString &id) { startTask(_dismissUnreadLine(id)); }
    // The accounts sheet opened or closed: an earlier refusal is no longer its to show.
    Q_INVOKABLE void clearSheetRefusal();
    Q_INVOKABLE void setRestoring(bool on);
    // SAFETY's toggles of the phrase and the account key.
    Q_INVOKABLE void setShowPhrase(bool on);
    Q_INVOKABLE void setShowKey(bool on);
    Q_INVOKABLE void confirmWrittenDown() { startTask(_confirmWrittenDown()); }
    Q_INVOKABLE void copyPhrase();
    Q_INVOKABLE void copyAddress();
    Q_INVOKABLE void copyReason();
    Q_INVOKABLE void pickChain(const QString &id) { startTask(_pickChain(id)); }
    Q_INVOKABLE void selectAccount(int index);
    Q_INVOKABLE void addAccount() { startTask(_addAccount()); }
    Q_INVOKABLE void importKey() { startTask(_importeerSleutel()); }
    Q_INVOKABLE void nameAddress(const QString &address) { startTask(_askLabel(address)); }
    Q_INVOKABLE void renameAccount(int index) { startTask(_askName(index)); }
    Q_INVOKABLE void archiveAccount(int index) { startTask(_bergAccountOp(index)); }
    Q_INVOKABLE void removeImported(int index) { startTask(_vergeetIngevoerdAccount(index)); }
    Q_INVOKABLE void addChain() { startTask(_voegKetenToe()); }
    Q_INVOKABLE void makeInstallLink() { startTask(_maakInstallatielink()); }
    Q_INVOKABLE void refresh() { startTask(_refresh()); }
    // Closes the open prompt: with the field's text trimmed (save) or with none.
    Q_INVOKABLE void answerPrompt(bool save);
    // The private-key prompt's field (kept apart from the shared prompt field).
    Q_INVOKABLE void setSecretField(const QString &text);
    // The install-link dialog's COPY: the URL goes to the clipboard, the dialog closes.
    Q_INVOKABLE void copyLink();
    Q_INVOKABLE void closeLink();
    // SEND: sign and send, MAX, the token chips, the paste icon, FOLLOW A TOKEN.
    Q_INVOKABLE void send() { startTask(_send()); }
    Q_INVOKABLE void max() { startTask(_max()); }
    // "" chooses the chain's coin.
    Q_INVOKABLE void chooseToken(const QString &address);
    Q_INVOKABLE void pasteRecipient();
    Q_INVOKABLE void setFollowToken(bool on);
    Q_INVOKABLE void addToken() { startTask(_addToken()); }
    Q_INVOKABLE void pickContract(const QString &address);
    // ASSETS: a token's sheet and the coin market are the sheets' (reported by signals); the NFT
    // search runs for the own-chain address; FOLLOW A TOKEN opens SEND with its form.
    Q_INVOKABLE void openToken(const QString &address) { emit tokenSheetAsked(address); }
    Q_INVOKABLE void openMarket() { emit marketAsked(); }
    Q_INVOKABLE void scanNfts();
    Q_INVOKABLE void followTokenFromAssets();
    // ACTIVITY's refresh: the history of the wallet's own-chain address is read again.
    Q_INVOKABLE void reloadActivity();
    // RECEIVE: a copy with its confirmation, SCAN FOR PAYMENTS, and the two moves of a found
    // payment, named by its one-time address.
    Q_INVOKABLE void copyText(const QString &text, const QString &message) { _copy(text, message); }
    Q_INVOKABLE void scanPayments() { startTask(_scan()); }
    Q_INVOKABLE void sweepFound(const QString &address);
    Q_INVOKABLE void sweepFoundPrivately(const QString &address);
    // POOL: the five actions.
    Q_INVOKABLE void scanPool() { startTask(_scanPool()); }
    Q_INVOKABLE void depositToPool() { startTask(_depositToPool()); }
    Q_INVOKABLE void payFromPool() { startTask(_payFromPool()); }
    Q_INVOKABLE void withdrawFromPool() { startTask(_withdrawFromPool()); }
    Q_INVOKABLE void makePrivate() { startTask(_maakPrive()); }
    // SAFETY: TRY AGAIN of the developer check, the Tor set-up, the diagnosis and its CLOSE, forgetting
    // Tor, the Tor-only switch, the move to a fresh account, I HAVE MOVED IT.
    Q_INVOKABLE void retryDev();
    Q_INVOKABLE void changeTorSetup() { startTask(_stelOnionIn()); }
    Q_INVOKABLE void diagnoseTor() { startTask(_torDiagnose()); }
    Q_INVOKABLE void closeDiagnosis();
    Q_INVOKABLE void forgetTor() { startTask(_zetTorUit()); }
    Q_INVOKABLE void setTorOnly(bool on) { startTask(_zetTorAlleen(on)); }
    Q_INVOKABLE void moveToFreshAccount() { startTask(_verhuisNaarVersAccount()); }
    Q_INVOKABLE void dismissLegacyKey();
    // A text in the status line (the DEV tab's status action).
    Q_INVOKABLE void showStatus(const QString &text);
    // MOVE YOUR BALANCE of the freeze notice pushes the balance-claim page; its back arrow pops it.
    Q_INVOKABLE void openClaim() { _openClaim(); }
    Q_INVOKABLE void closeClaim();
    // Runs the Tor guard; the view calls it at every build of the open frame.
    Q_INVOKABLE void guardChain() { _bewaakDeKeten(); }

    // The network service of this moment and the wallet (for the DEV tab).
    std::shared_ptr<ApiService> service() const { return api(); }
    Wallet *walletObject() const;
    // The coin market's choice: the trade sheet on the buy side for that token.
    Q_INVOKABLE void openBuy(const QString &address);
    // The token sheet and the trade sheet went away (backdrop, handle, their own close).
    Q_INVOKABLE void closeTokenSheet();
    Q_INVOKABLE void closeBuySheet();

    // ---- the steps (tests await them) ----
    QCoro::Task<> _refresh();
    // The current account's balance on `chain` as the panel shows it; throws what the chain says.
    QCoro::Task<QString> _balanceOn(ChainDef chain);
    // The balance alone read again (the chain moved); the last one stays when the read fails.
    QCoro::Task<> _followBalance();
    QCoro::Task<> _leesSpl(ChainDef chain, std::uint64_t run);
    QCoro::Task<> _checkDev(QString address, bool opnieuw = false);
    void _meldToestel();
    QCoro::Task<> _bereidTorVoor(QString address);
    QCoro::Task<> _create();
    QCoro::Task<> _confirmWrittenDown();
    QCoro::Task<> _restoreWallet();
    QCoro::Task<> _unlock();
    void _lock();
    void _openClaim();
    QCoro::Task<> _restoreFromPhrase();
    QCoro::Task<> _importeerSleutel();
    QCoro::Task<> _pickChain(QString id);
    QCoro::Task<> _addAccount();
    QCoro::Task<> _askLabel(QString address);
    QCoro::Task<> _askName(int index);
    QCoro::Task<> _bergAccountOp(int index);
    QCoro::Task<> _vergeetIngevoerdAccount(int index);
    QCoro::Task<> _voegKetenToe();
    QCoro::Task<> _maakInstallatielink();
    // The prompt: the trimmed text on Save (or the `action` named), none on Cancel. `notice`: a
    // warning said above the explanation (promptNotice).
    QCoro::Task<std::optional<QString>> _askText(QString title, QString initial, QString hint = QStringLiteral("name"),
                                                 QString uitleg = {}, QString action = {}, QString notice = {});
    // A question without a field: true only when `action` is pressed.
    QCoro::Task<bool> _askYes(QString title, QString uitleg, QString action, QString notice = {});
    // A prompt for a secret (the private-key prompt unless named otherwise); its text is kept apart
    // and wiped when it closes.
    QCoro::Task<std::optional<SecretString>> _askSecret(QString title = {}, QString hint = {}, QString uitleg = {},
                                                        QString action = {});
    // Opens kept wallet `index` (keptWallets) with the password the user types for it.
    QCoro::Task<> _openKept(int index);
    QCoro::Task<> _dismissUnreadLine(QString id);
    // An action asked from the accounts sheet was refused: said on the sheet and on the page.
    void _refuseOnSheet(const QString &text);
    // Says in the status line that what the user asked was refused (statusWarns), and has the
    // view bring it into sight even when the same words stand there already.
    void _warn(const QString &text);
    // The open prompt's answer: Save, or false on Cancel and when the panel goes first.
    QCoro::Task<bool> _wachtOpAntwoord();
    // The Tor guard: with the onion route in use, leaves a chain that cannot go over Tor.
    void _bewaakDeKeten();
    QCoro::Task<> _terugNaarQuenmark(QString name);
    // The address of the current account on a chain, or none.
    std::optional<QString> _adresVoor(const ChainDef &chain) const;
    // The tokens SEND offers: the Solana holdings on a Solana chain, else the token book's.
    std::vector<TokenInfo> _tokensNu() const;
    BigInt _saldoVan(const TokenInfo &token) const;

    // ---- the Tor set-up (SAFETY) ----
    // The example prefilled in the onion-address prompt and the prefix of the node's pass tokens
    // shown as the pass prompt's hint: set by the deployment.
    static inline QString onionExample = QStringLiteral("yourownnodesonionaddressgoesherefiftysixcharacterslong.onion");
    static inline QString passPrefix = QStringLiteral("qmp_");
    // A typed onion address trimmed, in lower case, without a web scheme; none (and the refusal
    // text) when it is not 56 base32 characters and ".onion".
    static std::optional<QString> normaliseOnion(const QString &typed, QString *refusal = nullptr);
    // The diagnosis' first lines.
    static QString diagnosisHead(bool ready, bool forgotten, const QString &lastReason);
    // CHANGE TOR SETUP: the onion address and a pass (fetched or typed), stored, then tested over
    // the onion alone.
    QCoro::Task<> _stelOnionIn();
    // WHERE DOES IT GET STUCK?: the report goes to `diagnosis`.
    QCoro::Task<> _torDiagnose();
    // FORGET TOR ON THIS DEVICE (the Tor-only switch stays as it is).
    QCoro::Task<> _zetTorUit();
    // While Tor is forgotten: whatever the preferences or the keyring still hold of it goes (a
    // keyring that was silent before may answer now), and torLeft says what is left.
    QCoro::Task<> _ruimVergetenTorOp();
    // The Tor-only switch: turning it on probes over the onion and falls back to off when that fails.
    QCoro::Task<> _zetTorAlleen(bool on);
    // ---- the token sheet and the trade sheet ----
    // Gas of every call the trade sheet sends, and of an unwrap.
    static constexpr std::int64_t tradeGas = 400000;
    static constexpr std::int64_t unwrapGas = 120000;
    // Opens the token sheet of a token of the current chain (by its address as the token holds it).
    void _openToken(const QString &address);
    // Opens the trade sheet for a token of the current chain; nothing without an own address there.
    void _openKopen(const TokenInfo &token, bool verkopen = false);
    // What the trade sheet of `token` shows as AVAILABLE, from the panel's balances.
    BuySheetState::Saldi _saldiVoorBlad(const TokenInfo &token) const;
    // SEND's recipient and amount emptied once what they asked for went.
    void _clearSendFields();
    // Unwraps the whole cached balance of the wrapped coin.
    QCoro::Task<> _pakUit(TokenInfo token);
    // HIDE of the token sheet: the list without it once that is stored, else the reason.
    QCoro::Task<> _hideToken(TokenInfo token);
    TokenSheetState *tokenSheetState() const { return _tokenSheet; }
    BuySheetState *buySheetState() const { return _buySheet; }

    // ---- sending (the SEND tab and the moves) ----
    // Signs and sends a payment on the selected chain; completes with the hash or id the chain
    // returned, never without one. `data`: hex calldata ("" for none); `gas`: the gas limit on an
    // EVM chain; `value`: base units (0 when none). The own chain and EVM chains refuse, before
    // signing, a send whose value and most fee (gas limit x gas price) are more than the account holds.
    QCoro::Task<QString> _submit(QString to, QString data = {}, std::optional<std::int64_t> gas = std::nullopt,
                                 std::optional<BigInt> value = std::nullopt);
    // A private payment of `wei` on the own chain to a "qmkm1" address, then its announcement;
    // writes the status. Fails only while nothing was paid: without an announcer (looked for
    // among the feed's contracts as the scan does) or without the coin for the payment and both
    // fees, nothing is signed.
    QCoro::Task<> _sendPrivate(QString metaAddress, BigInt wei);
    // SIGN AND SEND.
    QCoro::Task<> _send();
    // ---- recipients on the own chain ----
    // Every field that names an own-chain account reads it here (SEND's TO, FOLLOW A TOKEN and
    // TAKE QUEN OUT's "Where to?"): none, and the reason said, for another chain's form
    // (_anotherChainsAddress) and for what is no address.
    std::optional<OwnChainRecipient> _readOwnRecipient(const QString &typed);
    // Why a text names another chain's account: a 0x address in Ethereum's mixed case, or the
    // Ethereum address of one of this wallet's accounts (out of its reach here). None otherwise.
    std::optional<QString> _anotherChainsAddress(const QString &typed) const;
    // A raw 0x recipient is used only once the user has seen it in the qmk1 form and said yes to
    // `title` with `action`; `goOn` ends the explanation. Nothing typed there becomes the
    // recipient. True at once for the qmk1 form; on no, `declined` is said.
    QCoro::Task<bool> _confirmRaw(OwnChainRecipient recipient, QString title, QString action, QString goOn,
                                  QString declined, QString notice = {});
    // Both in turn: the wire address to use, or none.
    QCoro::Task<std::optional<QString>> _ownRecipient(QString typed, QString title, QString action, QString goOn,
                                                      QString declined, QString notice = {});
    // MAX for the coin of a Bitcoin-family chain: everything confirmed less the fee.
    QCoro::Task<> _allesMinusKosten(ChainDef chain);
    // MAX: the Bitcoin-family computation, else the balance of the chosen token or the coin.
    QCoro::Task<> _max();
    // ADD of FOLLOW A TOKEN.
    QCoro::Task<> _addToken();
    // The contracts the chain feed knows that no followed token has, as the feed gave them.
    QStringList _contractsOnChain() const;
    // Every contract the chain feed knows (its accounts with code), as the feed gave them.
    QStringList _contractsOfTheFeed() const;
    // The recipient hint of a chain other than the own chain.
    static QString _adresVoorbeeld(const ChainDef &chain);
    // Finds stealth payments: the announcers among the feed's contracts, the announcements tried
    // against the stealth keys, then the own one-time addresses walked. The stealth book carries
    // its own busy flag and error; without stealth keys nothing happens.
    QCoro::Task<> _scan();
    // ---- the pool ----
    // Waits between receipt polls and between polls of a one-time address (tests shorten them).
    static inline int receiptPolls = 15;
    static inline int receiptWaitMs = 2000;
    static inline int landingPolls = 10;
    static inline int landingWaitMs = 3000;
    // Gas of a pool payment: 21000, 16 a non-zero byte, 4 a zero byte, 2000.
    static std::int64_t _gasVoor(ByteView payload);
    // Its fee in pool units at the gas price: the ceiling of gas x price / 10^12; 0 at price 0.
    static std::int64_t _feeVoor(ByteView payload, const BigInt &gasPrice);
    // The own chat identity, none while the wallet is locked.
    std::optional<ChatIdentity> ownIdentity() const;
    // The pool actions of this moment (root's service, the pool book, the feed's chain id and
    // gas price, the own chat id); none without a service, a book or a feed.
    std::optional<PoolActions> _potActies() const;
    // The same for a send: refused while the feed has given no chain id yet.
    PoolActions _poolActionsForSending() const;
    // The freeze warning that stops deposits, none while they are open.
    std::optional<QString> depositStop() const;
    // The pool buttons whose send goes through Tor alone unless the user says yes to the open.
    enum class PotKnop { geen, betalen, opnemen };
    // The route of one pool send, and the button whose refusal for want of Tor asks the user to
    // press it again to go in the open (PotKnop::geen: no such button).
    struct PotWeg {
        Route route;
        PotKnop knop;
    };
    // Runs one pool send, follows its receipt and reports; true only when it was confirmed. Its
    // receipt and its refusal's code are asked by the route the send took. Once confirmed, the
    // pool book learns from the send itself what it spent and made (whatever route it took, no
    // scan is needed for that).
    QCoro::Task<bool> _poolAction(QString label, std::function<QCoro::Task<EigenPotTx>()> action, PotWeg weg);
    // Takes the user's yes to go in the open for this press of `knop`: true when it was given for
    // this button and Tor has not got through since. Any press of a pool button takes it.
    bool _neemInDeOpen(PotKnop knop);
    // What the prompts of a press that goes in the open say above their explanation.
    static QString inDeOpenMelding();
    // The amount prompt: units, or none (no answer, or an amount that does not read).
    // `action` names the act on the prompt's confirming button; `notice`, as for _askText.
    QCoro::Task<std::optional<std::int64_t>> _askUnits(QString title, QString uitleg, QString action,
                                                       QString notice = {});
    // Signs a pool payload with a fresh key and sends it: over the onion, or in the open when the
    // user said yes to that (`inDeOpen`, which that yes then covers).
    QCoro::Task<QString> _submitUitDePot(Bytes payload, bool inDeOpen);
    // Scans the pool book through Tor alone: a scan names every note this device holds (it asks
    // each note's storage word), which the pool exists to keep from being tied to it.
    QCoro::Task<> _scanPool();
    QCoro::Task<> _depositToPool();
    QCoro::Task<> _withdrawFromPool();
    QCoro::Task<> _payFromPool();
    QCoro::Task<> _maakPrive();
    // Moves a found payment's balance from its one-time address to `target`, less 21000 gas. A
    // balance not read is not moved. `gegaan` hears at once that the transaction left (with the
    // value it moved) or may have left (none), before anything else may run.
    using Gegaan = std::function<void(std::optional<BigInt> value)>;
    QCoro::Task<> _moveTo(FoundPayment found, QString target, QString successText, Gegaan gegaan);
    QCoro::Task<> _sweep(FoundPayment found);
    QCoro::Task<> _sweepPrivately(FoundPayment found);
    // Moves everything of the current account to a new account "veilig" (asks for MOVE first).
    QCoro::Task<> _verhuisNaarVersAccount();
    void setSendToken(std::optional<TokenInfo> token);
    // `_sendToken` while it is one of the tokens SEND offers on this chain, else none (the coin).
    std::optional<TokenInfo> _gekozenToken() const;

    // Puts the text on the clipboard and the message in the status line. A secret leaves the
    // clipboard again after secretClipboardMs when it still holds that text.
    void _copy(const QString &text, const QString &message, bool secret = false);

    // The last reason the Tor preparation failed (process-wide, the SAFETY tab shows it).
    static inline QString torSetupError;
    // Mint -> its metadata (none: the mint has none). Asked once per run, never cleared.
    static std::map<QString, std::optional<std::pair<QString, QString>>> &splNamen();

Q_SIGNALS:
    void changed();
    void fieldsChanged();
    // Either of the two: the SEND tab's texts follow the fields and the state.
    void sendViewChanged();
    void shownChanged();
    // A new body key: the view cross-fades.
    void bodyChanged();
    // The status line says something new, or a refusal again: the view brings it into sight.
    void statusSaid();
    // The haptic seam.
    void selectionClick();
    // The token sheet (toonTokenVenster) for a token's address, and the coin market (toonMarkt).
    void tokenSheetAsked(const QString &address);
    void marketAsked();
    // A sheet opened or closed.
    void sheetsChanged();
    // The open prompt closed (internal: the waiting step resumes).
    void promptClosed(bool saved);
    // A restore succeeded, with the status that says so; a gate around the panel hands it on to
    // the view that comes after it, before it lets go.
    void restored(const QString &status);

private:
    struct Prompt {
        QString title;
        QString hint;
        QString uitleg;
        QString action;
        bool secret = false;
        bool field = true;
        QString notice;
    };
    struct Link {
        QString label;
        QString url;
        QString qr;
    };

    // Starts a step without waiting, counted in `lopend`; every step guards the state itself.
    template <typename T>
    void startTask(QCoro::Task<T> &&task)
    {
        startWalletStap(std::move(task));
    }
    void notify();
    void onWallet();
    // Reads the balance again when the chain moved on and the panel shows an open wallet: a new
    // block of the own chain's feed, the pace of another chain (`catchUp`: at once, as the panel
    // shows again); starts and stops the clock of the other chains.
    void followTheChain(bool catchUp = false);
    void repaint();
    // The collectibles of another wallet or account (or of a locked one) are forgotten.
    void forgetOtherCollectibles();
    QCoro::Task<> loadRouteSettings();
    // Once the wallet opens: a pass sealed under the seed is read, one kept unprotected is stored.
    QCoro::Task<> passNaOpenen(SecretBytes seed);
    QCoro::Task<> loadPool();
    QCoro::Task<> loadTokensThenRefresh();
    // Account index and chain id of this moment: a refresh writes only while they still hold.
    QString refreshKey() const;
    bool isLatest(std::uint64_t run, const QString &key) const;
    std::shared_ptr<ApiService> api() const;
    ChainBook *chains() const;
    ChainFeed *feed() const;
    void clearSolana();
    void checkBodyKey();

    QPointer<OrvaneProvider> _root;
    QPointer<Wallet> _wallet;
    QPointer<TokenBook> _tokens;
    QPointer<StealthBook> _stealth;
    QPointer<Activity> _activity;
    QPointer<AddressBook> _addressBook;
    QPointer<PoolBook> _pool;
    bool _started = false;
    std::vector<QMetaObject::Connection> _listeners;

    QString _password;
    QString _passwordAgain;
    QString _phrase;
    QString _to;
    // The chain the recipient was typed for (its id and name): on another chain the same text
    // names another account, or one out of this key's reach.
    QString _toKeten;
    QString _toKetenNaam;
    QString _amount;
    QString _dialogText;
    QString _tokenAddress;
    QString _balanceError;
    // The selected tab, by its label: the row changes with Tor, the chain and the developer status.
    QString _tabLabel = QStringLiteral("ASSETS");
    std::optional<int> _lastAccount;
    QString _balance;
    QString _status;
    // The last warning said: the status warns while it still reads these words, so whatever
    // writes another status ends the mark.
    QString _warning;
    // The status as last notified (statusSaid tells of a new one).
    QString _statusSaid;
    QString _torOnlyRefusal;
    bool _busy = false;
    bool _restoring = false;
    bool _showPhrase = false;
    bool _showKey = false;
    bool _followToken = false;
    std::optional<TokenInfo> _sendToken;
    QString _devName;
    QString _devError;
    std::optional<QString> _devCheckedFor;
    std::vector<TokenInfo> _splTokens;
    std::map<QString, BigInt> _tokenBalances;
    // The user's yes to send in the open: for the next press of this button, given when so many
    // answers had come over the onion (ApiService::onionAntwoorden). A lock takes it back.
    struct PotInDeOpen {
        PotKnop knop = PotKnop::geen;
        std::uint64_t onionAntwoorden = 0;
    };
    std::optional<PotInDeOpen> _potInTheOpen;
    // Presses of the pool's send buttons that run (privateShown), counted by PotPers.
    int _potPersen = 0;
    class PotPers;
    QString _diagnosis;

    std::uint64_t _refreshRun = 0;
    QString _solanaKey;
    std::optional<Prompt> _prompt;
    // The step waiting on the open prompt.
    std::shared_ptr<OpenVraag> _vraag;
    // The private-key prompt's own field, wiped when it closes.
    SecretString _secretField;
    std::optional<Link> _link;
    QString _passPlace;
    // See torLeft.
    QString _torLeft;
    bool _claimOpen = false;
    QString _lastBodyKey;
    bool _guardPending = false;
    // The stored route settings have been read (the keyring answers asynchronously); a Tor
    // preparation asked for before that waits for them.
    bool _routeLoaded = false;
    bool _tornWachtOpRoute = false;
    // A wallet is being created: the no-wallet view stays until its phrase is shown.
    bool _creating = false;
    // A restore runs (or an earlier wallet is being opened): a gate around the panel stays until it
    // has said how it ended.
    bool _restoringNow = false;
    QString _sheetRefusal;
    bool _feedListened = false;
    bool _shown = true;
    // The feed's height when the shown balance was read (on the own chain); a read in flight.
    std::optional<std::int64_t> _balanceHeight;
    bool _balanceFollowing = false;
    // Balance reads begun, and the newest of them whose answer shows: an answer that comes after
    // a newer one was shown is older news.
    std::uint64_t _balanceReads = 0;
    std::uint64_t _balanceShown = 0;
    // The pace of a chain other than the own chain.
    QTimer _balanceClock;
    QPointer<TokenSheetState> _tokenSheet;
    QPointer<BuySheetState> _buySheet;
};

} // namespace qm
