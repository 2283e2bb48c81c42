#include "chat_panel_state.h"

#include "chat_look.h"
#include "chat_picture.h"
#include "open_vraag.h"
#include "pictures.h"
#include "voice_bubble_model.h"
#include "voice_recorder.h"
#include "wallet_stap.h"

#include "app/chain_feed.h"
#include "app/orvane_provider.h"
#include "app/stores.h"
#include "base/async.h"
#include "base/toon_naam.h"
#include "chat/chat_send.h"
#include "chat/chat_zender.h"
#include "chat/messenger.h"
#include "crypto/chat_identity.h"
#include "crypto/vault.h"
#include "market/market_book.h"
#include "platform/clock.h"
#include "wallet/evm_send.h"
#include "wallet/wallet.h"

#include <QClipboard>
#include <QCoroFuture>
#include <QCoroTimer>
#include <QGuiApplication>
#include <QQmlEngine>

#include <algorithm>
#include <chrono>

namespace qm {

namespace {

// Steps of the chat screens that still run (a test waits for none before it ends).
int chatStappenLopend = 0;

QVariantMap chatSheetEntry(const char *key, const char *icon, const QString &label, const QColor &colour)
{
    return {{QStringLiteral("key"), QString::fromLatin1(key)},
            {QStringLiteral("icon"), QString::fromLatin1(icon)},
            {QStringLiteral("label"), label},
            {QStringLiteral("color"), colour}};
}

const QColor kChatCyan = QColor::fromRgba(0xFF22E0FF);
const QColor kChatAmber = QColor::fromRgba(0xFFFFB524);
const QColor kChatRed = QColor::fromRgba(0xFFFF5A5A);
const QColor kChatGreen = QColor::fromRgba(0xFF1FE39A);

QString chatMemberCount(qsizetype n)
{
    return QString::number(n) + QStringLiteral(" member") + (n == 1 ? QString() : QStringLiteral("s"));
}

int chatVerdict(const std::optional<bool> &v)
{
    return v ? (*v ? 1 : 0) : -1;
}

// The field after a send of `sent` (the field as it was when the send began): what was typed
// behind it meanwhile stays; a field changed in any other way stays whole.
QString withoutSent(const QString &field, const QString &sent)
{
    if (!field.startsWith(sent))
        return field;
    qsizetype from = sent.size();
    while (from < field.size() && field[from].isSpace())
        ++from;
    return field.mid(from);
}

// What is typed in each conversation of a chat store and not sent, while its wallet is open: a
// screen that goes (the shell builds a new one for each section) leaves it for the next. In memory
// only; it goes when the store closes for its wallet (a lock, another wallet).
std::map<QString, QString> &chatConcepten(ChatBook &book)
{
    static std::map<const ChatBook *, std::map<QString, QString>> all;
    const auto [it, fresh] = all.try_emplace(&book);
    if (fresh) {
        QObject::connect(&book, &ChatBook::sluitAf, &book, [of = &book] { all[of].clear(); });
        QObject::connect(&book, &QObject::destroyed, [of = &book] { all.erase(of); });
    }
    return it->second;
}

} // namespace

const QString ChatPanelState::kBrokenIdText = QStringLiteral(
    "this contact was saved with a broken id — remove them (hold their name) and add them again by scanning");
const QString ChatPanelState::kAsOrderText = QStringLiteral("you write as this order's own name, not as yourself");
const QString ChatPanelState::kAsShopText = QStringLiteral("you write as your hidden shop, not as yourself");
const QString ChatPanelState::kUnreadableText =
    QStringLiteral("part of the chat on this device could not be read — a copy of it is kept");
const QString ChatPanelState::kScanStuckText = QStringLiteral("new messages cannot be read from the chain: ");
const QString &ChatPanelState::kNoMessengerText = ChatZender::kNoMessengerText;
const QString &ChatPanelState::kNobodyElseText = ChatZender::kNobodyElseText;
const QString &ChatPanelState::kGroupGoneText = ChatZender::kGroupGoneText;
const QString ChatPanelState::kSheetNote = QStringLiteral(
    "Deleting takes it off this device. The chain keeps the sealed text — nobody else can read it, but it is "
    "there, and the other side still has their copy. There is no deleting for everyone here, and there cannot be.");

ChatPanelState::ChatPanelState(QObject *parent) : QObject(parent), _recorder(std::make_unique<VoiceRecorder>())
{
    _pollTimer.setInterval(pollMs);
    connect(&_pollTimer, &QTimer::timeout, this, &ChatPanelState::_runPoll);
    _watchRecorder();
}

void ChatPanelState::_watchRecorder()
{
    disconnect(_noteCut);
    // A note the 30 s limit ended goes at once, to the conversation it was recorded for.
    _noteCut = connect(_recorder.get(), &VoiceRecorder::noteCut, this, [this] {
        if (!_recordingFor.isEmpty())
            _startStep(_sendVoice(_recordingFor));
    });
}

ChatPanelState::~ChatPanelState()
{
    _closed = true;
    if (_cover)
        _cover->stop();
    for (const auto &c : _listeners)
        disconnect(c);
    _pollTimer.stop();
    if (_recorder)
        _recorder->dispose();
    // A step waiting on the sheet ends as dismissed, answered from QObject's own end, where its
    // guards already read the screen as gone.
    if (std::shared_ptr<OpenAntwoord<QString>> vraag = std::exchange(_sheetVraag, {}))
        connect(this, &QObject::destroyed, [vraag] { vraag->geef(QString()); });
}

void ChatPanelState::setRecorder(std::unique_ptr<VoiceRecorder> recorder)
{
    std::unique_ptr<VoiceRecorder> old = std::exchange(_recorder, std::move(recorder));
    _watchRecorder();
    emit recorderChanged();
    if (old)
        old->dispose();
}

void ChatPanelState::setStores(Wallet &wallet, ChatBook &book)
{
    _wallet = &wallet;
    _book = &book;
    _walletGuard = &wallet;
    _bookGuard = &book;
}

int ChatPanelState::lopend()
{
    return chatStappenLopend + ChatZender::lopend();
}

template <typename T>
void ChatPanelState::_startStep(QCoro::Task<T> &&task)
{
    startDetached(geteldeStap(std::move(task), &chatStappenLopend));
}

QObject *ChatPanelState::root() const
{
    return _root.data();
}

void ChatPanelState::setRoot(QObject *root)
{
    auto *provider = qobject_cast<OrvaneProvider *>(root);
    if (!provider || provider == _root)
        return;
    _root = provider;
    emit rootChanged();
    start();
}

QObject *ChatPanelState::walletObject() const
{
    return _wallet;
}

void ChatPanelState::setWalletObject(QObject *wallet)
{
    auto *w = qobject_cast<Wallet *>(wallet);
    if (!w || w == _wallet || _started)
        return;
    _wallet = w;
    _walletGuard = w;
    emit rootChanged();
    start();
}

QObject *ChatPanelState::bookObject() const
{
    return _book;
}

void ChatPanelState::setBookObject(QObject *book)
{
    auto *b = qobject_cast<ChatBook *>(book);
    if (!b || b == _book || _started)
        return;
    _book = b;
    _bookGuard = b;
    emit rootChanged();
    start();
}

QObject *ChatPanelState::feedObject() const
{
    return feed();
}

void ChatPanelState::setFeed(QObject *feed)
{
    auto *f = qobject_cast<ChainFeed *>(feed);
    if (!f || f == _feed)
        return;
    _feed = f;
    emit rootChanged();
}

ChainFeed *ChatPanelState::feed() const
{
    if (_feed)
        return _feed;
    return _root ? &chainFeed(*_root) : nullptr;
}

std::shared_ptr<ApiService> ChatPanelState::api() const
{
    return _root ? _root->api() : nullptr;
}

QObject *ChatPanelState::recorderObject() const
{
    return _recorder.get();
}

// ---- opening, polling, closing

void ChatPanelState::start()
{
    if (_started || _building || !_root)
        return;
    // The app-wide stores unless others were given.
    if (!_wallet)
        _wallet = &walletOf();
    if (!_book)
        _book = &chatOf(*_root);
    _walletGuard = _wallet;
    _bookGuard = _book;
    _started = true;
    _listeners.push_back(connect(_wallet, &Wallet::changed, this, &ChatPanelState::_onWallet));
    _listeners.push_back(connect(_book, &ChatBook::changed, this, &ChatPanelState::_repaint));
    // What the screen holds of a wallet goes when its store closes (a lock, another wallet).
    _listeners.push_back(connect(_book, &ChatBook::sluitAf, this, &ChatPanelState::_sluitAf));
    // Decoded pictures are the process's: they go with the store's wallet, whether or not a chat
    // screen is there when it locks (the store lives as long as the process).
    if (!_book->property("qmPicturesFollow").toBool()) {
        _book->setProperty("qmPicturesFollow", true);
        connect(_book, &ChatBook::sluitAf, _book, [] { ChatPicture::clearCache(); });
    }
    // The sends are the chat engine's: the screen shows whether one runs, its pieces and a kept note.
    _engine = &ChatZender::of(*_book);
    _listeners.push_back(connect(_engine, &ChatZender::changed, this, [this] {
        emit hintChanged();
        _notify();
    }));
    _listeners.push_back(connect(_engine, &ChatZender::progressChanged, this, &ChatPanelState::hintChanged));
    _repaint();
    _startStep(_open());
    if (_shown)
        _pollTimer.start(pollMs);
}

QCoro::Task<void> ChatPanelState::_open()
{
    QPointer<ChatPanelState> self(this);
    QPointer<ChatBook> book = _book;
    co_await book->load();
    if (!self || !book)
        co_return;
    startDetached(geteldeStap(book->refreshDelivery(), &chatStappenLopend));
    co_await _fetch();
}

void ChatPanelState::_runPoll()
{
    _startStep(_fetch());
}

void ChatPanelState::setShown(bool shown)
{
    if (shown == _shown)
        return;
    _shown = shown;
    if (!_started || _closed) {
        emit layoutChanged();
        return;
    }
    // Nothing polls while the screen is off view; back on view it catches up at once, and what
    // arrived meanwhile in the open conversation is read now.
    if (shown) {
        _pollTimer.start(pollMs);
        _runPoll();
        _repaint();
    } else {
        _pollTimer.stop();
    }
    emit layoutChanged();
}

QCoro::Task<void> ChatPanelState::_fetch()
{
    if (_closed || !_shown || !_wallet || !_wallet->isOpen() || !_book || _book->scanning())
        co_return;
    co_await _pass();
}

QCoro::Task<void> ChatPanelState::_pass()
{
    // One at a time: a discovery that is slow to answer would otherwise be asked again at every
    // tick, each round on top of the last.
    if (_passing)
        co_return;
    QPointer<ChatPanelState> self(this);
    _passing = true;
    emit changed();
    co_await _scan();
    if (!self)
        co_return;
    _passing = false;
    emit changed();
}

QCoro::Task<void> ChatPanelState::_scan()
{
    const std::optional<ChatIdentity> me = _me();
    if (!me || !_book)
        co_return;
    QPointer<ChatPanelState> self(this);
    QPointer<ChatBook> book = _book;
    QStringList candidates;
    if (ChainFeed *f = feed())
        candidates = chatCandidates(f->freeLane(), f->accounts());
    co_await book->discover(candidates, Route::ordinary);
    if (!self || !book)
        co_return;
    std::vector<OrderIdentity> orders = _bestellingen();
    co_await book->scan(*me, std::move(orders), Route::ordinary);
    if (!book)
        co_return;
    co_await book->refreshDelivery();
}

// ---- the own identity

std::optional<ChatIdentity> ChatPanelState::_me() const
{
    if (!_wallet || !_wallet->isOpen())
        return std::nullopt;
    // Derived once per unlock (several curve multiplications); the wallet's change drops it.
    if (!_meCache) {
        const SecretBytes *seed = _wallet->seed();
        if (!seed)
            return std::nullopt;
        _meCache = ChatIdentity::fromSeed(*seed);
    }
    return _meCache;
}

std::vector<OrderIdentity> ChatPanelState::_bestellingen()
{
    const std::optional<ChatIdentity> me = _me();
    if (!me)
        return {};
    if (!_orderIdentities) {
        _orderIdentities = bestelIdentiteiten(*_wallet->seed());
    }
    return *_orderIdentities;
}

void ChatPanelState::_sluitAf()
{
    _bestelNamen.clear();
    // Nothing of one wallet shows under another: the fields, the open conversation and its
    // status, the forms and the menu go; a recording stops and is dropped. Texts handed over
    // stay with the chat engine, for that wallet.
    _composer.clear();
    _contactId.clear();
    _contactName.clear();
    _groupName.clear();
    emit fieldsChanged();
    _openId.clear();
    _status.clear();
    _chosen.clear();
    _groupFormOpen = false;
    _contactFormOpen = false;
    _recordingFor.clear();
    if (_sheetOpen)
        dismissSheet();
    if (_recorder && (_recorder->recording() || _recorder->noteWaiting()))
        _startStep(_dropRecording());
    _notify();
}

QCoro::Task<void> ChatPanelState::_dropRecording()
{
    QPointer<ChatPanelState> self(this);
    while (self && _recorder && (_recorder->recording() || _recorder->noteWaiting())) {
        const std::optional<Attachment> dropped = co_await _recorder->stop();
        if (!dropped)
            break;
    }
}

void ChatPanelState::_onWallet()
{
    // A lock (or another wallet) takes the identities with it: they are kept only while the
    // wallet that made them is open.
    _meCache.reset();
    _orderIdentities.reset();
    _repaint();
}

ChatIdentity ChatPanelState::_requireMe() const
{
    std::optional<ChatIdentity> me = _me();
    if (!me)
        throw VaultException(QStringLiteral("the wallet is locked"));
    return *me;
}

QString ChatPanelState::myShort() const
{
    const std::optional<ChatIdentity> me = _me();
    return me ? me->shortId() : QStringLiteral("—");
}

QString ChatPanelState::myId() const
{
    const std::optional<ChatIdentity> me = _me();
    return me ? me->id() : QString();
}

QString ChatPanelState::myCompact() const
{
    const std::optional<ChatIdentity> me = _me();
    return me ? me->compact() : QString();
}

// ---- layout

void ChatPanelState::setFixedHeight(qreal height)
{
    if (qFuzzyCompare(height, _fixedHeight))
        return;
    _fixedHeight = height;
    emit layoutChanged();
}

void ChatPanelState::setAvailableWidth(qreal width)
{
    if (width == _width)
        return;
    _width = width;
    emit layoutChanged();
}

bool ChatPanelState::locked() const
{
    return !_wallet || !_wallet->isOpen();
}

QString ChatPanelState::arrangement() const
{
    if (locked())
        return QStringLiteral("locked");
    return _width >= kTwoPaneWidth ? QStringLiteral("twoPane") : QStringLiteral("onePane");
}

// ---- fields

void ChatPanelState::setComposer(const QString &text)
{
    if (text == _composer)
        return;
    _composer = text;
    _keepDraft();
    emit fieldsChanged();
}

void ChatPanelState::_keepDraft()
{
    if (!_book || _openId.isEmpty())
        return;
    // A text on its way is the chat engine's: should this screen go, the engine gives it back if it
    // does not go.
    const QString draft =
        _onderweg && _onderweg->first == _openId ? withoutSent(_composer, _onderweg->second) : _composer;
    std::map<QString, QString> &drafts = chatConcepten(*_book);
    if (draft.trimmed().isEmpty())
        drafts.erase(_openId);
    else
        drafts[_openId] = draft;
}

void ChatPanelState::setContactIdField(const QString &text)
{
    if (text == _contactId)
        return;
    _contactId = text;
    emit fieldsChanged();
}

void ChatPanelState::setContactNameField(const QString &text)
{
    if (text == _contactName)
        return;
    _contactName = text;
    emit fieldsChanged();
}

void ChatPanelState::setGroupNameField(const QString &text)
{
    if (text == _groupName)
        return;
    _groupName = text;
    emit fieldsChanged();
}

bool ChatPanelState::scanning() const
{
    return _passing || (_book && _book->scanning());
}

int ChatPanelState::unreadTotal() const
{
    return _book ? _book->unreadTotal() : 0;
}

QString ChatPanelState::composerHint() const
{
    const QString pieces = pieceProgress();
    if (!pieces.isEmpty())
        return QStringLiteral("sending ") + pieces + QStringLiteral(" pieces…");
    return QStringLiteral("message ") + _streamHint;
}

// ---- what the screen shows

void ChatPanelState::_repaint()
{
    if (_closed || _repainting)
        return;
    _repainting = true;
    // The conversation on the screen is read as its messages arrive (its mark's change comes back
    // here, and is drawn with the rest).
    if (_shown && !_openId.isEmpty() && _book && _book->open() && _book->unread(_openId) > 0) {
        try {
            _book->markRead(_openId);
        } catch (const std::exception &) {
        }
    }
    _recomputeLists();
    _recomputeStream();
    _repainting = false;
    emit layoutChanged();
    emit changed();
}

void ChatPanelState::_notify()
{
    _repaint();
}

QString ChatPanelState::storeNote() const
{
    if (!_book)
        return QString();
    if (_book->schrijfFout())
        return *_book->schrijfFout();
    if (_book->scanFout())
        return kScanStuckText + *_book->scanFout();
    if (!_book->onleesbaar().isEmpty())
        return kUnreadableText;
    return QString();
}

void ChatPanelState::_setStatus(const QString &text)
{
    _status = text;
    _notify();
}

QVariantMap ChatPanelState::_preview(const QString &id, bool isGroup) const
{
    const ChatMessage *newest = _book->lastOf(id);
    if (!newest)
        return {{QStringLiteral("preview"), QStringLiteral("no messages yet")},
                {QStringLiteral("previewBy"), QString()},
                {QStringLiteral("previewFrom"), QString()},
                {QStringLiteral("previewMine"), false},
                {QStringLiteral("previewIsFile"), false}};
    const ChatMessage &last = *newest;
    const bool file = last.att || last.progress;
    // What a peer wrote shows as a name somebody else chose does: nothing invisible (no
    // bidirectional control turns it around), on one line. An attachment's text is the name its
    // sender gave it, shown as it would be saved.
    const QString said = file ? safeFileName(last.text) : toonNaam(last.text);
    // Who said it stands apart from what was said, in its own colour, for every message: a peer's
    // "you: I agree to pay 500" or a member's "alice: ..." is then theirs to read. A group's
    // member is named by the id the group took them in under; anybody else by the conversation
    // (a "from" outside a group is only what the envelope says).
    const QString from = last.mine ? QString() : isGroup ? last.from.value_or(QString()) : gesprekPeer(id);
    const QString by = last.mine ? QStringLiteral("you") : _book->nameOf(from);
    return {{QStringLiteral("preview"), said},
            {QStringLiteral("previewBy"), by},
            {QStringLiteral("previewFrom"), from},
            {QStringLiteral("previewMine"), last.mine},
            {QStringLiteral("previewIsFile"), file}};
}

void ChatPanelState::_recomputeLists()
{
    QVariantList conversations, contacts, groups, picks;
    if (_book) {
        const std::map<QString, ChatGroup> allGroups = _book->groups();
        for (const QString &id : _book->conversations()) {
            const auto group = allGroups.find(id);
            const bool isGroup = group != allGroups.end();
            QVariantMap entry = _preview(id, isGroup);
            entry.insert({{QStringLiteral("id"), id},
                          {QStringLiteral("group"), isGroup},
                          {QStringLiteral("name"), _gesprekNaam(id)},
                          {QStringLiteral("unread"), _book->unread(id)},
                          {QStringLiteral("members"), isGroup ? int(group->second.members.size()) : 0},
                          {QStringLiteral("selected"), id == _openId}});
            conversations.append(entry);
        }
        const std::map<QString, QString> peers = _book->peers();
        std::vector<std::pair<QString, QString>> sorted(peers.begin(), peers.end());
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto &a, const auto &b) { return a.second.toLower() < b.second.toLower(); });
        for (const auto &[id, name] : sorted)
            contacts.append(QVariantMap{{QStringLiteral("id"), id},
                                        {QStringLiteral("name"), _book->nameOf(id)},
                                        {QStringLiteral("count"), _book->countOf(id)},
                                        {QStringLiteral("selected"), id == _openId}});
        for (const auto &[id, group] : allGroups) {
            QVariantMap entry = _preview(id, true);
            entry.insert({{QStringLiteral("id"), id},
                          {QStringLiteral("name"), _book->nameOf(id)},
                          {QStringLiteral("unread"), _book->unread(id)},
                          {QStringLiteral("members"), int(group.members.size())},
                          {QStringLiteral("selected"), id == _openId}});
            groups.append(entry);
        }
        for (const auto &[id, name] : peers)
            picks.append(QVariantMap{{QStringLiteral("id"), id},
                                     {QStringLiteral("name"), _book->nameOf(id)},
                                     {QStringLiteral("picked"), _chosen.contains(id)}});
    }
    if (conversations == _conversationRows && contacts == _contactRows && groups == _groupRows && picks == _pickRows)
        return;
    _conversationRows = std::move(conversations);
    _contactRows = std::move(contacts);
    _groupRows = std::move(groups);
    _pickRows = std::move(picks);
    emit listsChanged();
}

void ChatPanelState::_streamRows()
{
    if (_openId.isEmpty() || !_book) {
        _shownMessages.clear();
        _messages.setRows({});
        return;
    }
    // Nothing of the open conversation changed: its rows stand (the store notifies for every
    // conversation, and a large one has hundreds of rows to work out).
    const std::int64_t now = Clock::current().nowSeconds();
    // "TODAY" and "YESTERDAY" move at midnight.
    const QString today = QDateTime::fromSecsSinceEpoch(now).date().toString(Qt::ISODate);
    const std::uint64_t version = _book->versionOf(_openId);
    const bool sameDay = today == _streamDay;
    const QString loopt = _engine ? _engine->loopt() : QString();
    if (sameDay && _openId == _streamOf && version == _streamVersion && _streamNames == _book->namesVersion()
        && _streamIsGroup == _shownIsGroup && _streamWrites == _book->schrijfStand()
        && _streamOnderweg == _book->onderwegStand() && _streamLoopt == loopt)
        return;
    std::vector<ChatMessage> messages = _book->withPeer(_openId);
    std::vector<ChatStreamRow> rows = _messages.rows();
    // A write's outcome changes whether the messages read as kept: every row again then.
    const bool again = sameDay && _openId == _streamOf && _streamIsGroup == _shownIsGroup
        && _streamWrites == _book->schrijfStand();
    if (!again)
        rows.clear();
    rows.resize(messages.size());
    // A row is worked out again when its message, or the one before it (its divider and whether
    // it continues a run), is not the one it was made from.
    const auto same = [](const ChatMessage &a, const ChatMessage &b) {
        return a.id == b.id && a.at == b.at && a.mine == b.mine && a.peer == b.peer && a.text == b.text
               && a.ok == b.ok && a.receiptOk == b.receiptOk && a.att == b.att && a.progress == b.progress
               && a.from == b.from;
    };
    bool previousSame = false;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const ChatMessage &m = messages[i];
        const bool here = again && i < _shownMessages.size() && same(_shownMessages[i], m);
        ChatStreamRow &r = rows[i];
        r.name = _streamIsGroup ? _book->nameOf(m.from.value_or(m.peer)) : _streamName;
        // An attachment under way: not sent while it does not go, with what of it went; while it
        // goes, it waits for its receipt like any message on its way.
        const ChatOnderweg *underway = m.mine ? _book->onderwegVan(m.id) : nullptr;
        const bool goes = underway && underway->id == loopt;
        r.unsent = nietVerzonden(m) && !goes;
        r.receipt = goes ? -1 : chatVerdict(m.receiptOk);
        r.went = underway && r.unsent ? QStringLiteral("%1 of %2 pieces went").arg(underway->gegaan()).arg(underway->weg.size())
                                      : QString();
        if (here && (i == 0 || previousSame)) {
            previousSame = true;
            continue;
        }
        previousSame = here;
        r.id = m.id;
        // An attachment's text is the name its sender gave it: shown as it would be saved.
        r.text = m.att || m.progress ? safeFileName(m.text) : m.text;
        r.peer = m.peer;
        r.mine = m.mine;
        r.ok = chatVerdict(m.ok);
        r.kept = _book->bewaard(m);
        r.progress.clear();
        r.size.clear();
        r.seconds = 0;
        if (m.progress) {
            r.kind = QStringLiteral("arriving");
            r.progress = *m.progress;
        } else if (m.att) {
            r.kind = attachmentKindName(m.att->kind);
            r.size = humanSize(std::int64_t(m.att->bytes.size()));
            r.seconds = int(m.att->seconds);
        } else {
            r.kind = QStringLiteral("text");
        }
        r.clock = _clock(m.at);
        r.day = dayLabel(m.at, now);
        r.divider = i == 0 || r.day != rows[i - 1].day;
        r.continues = !r.divider && sameGroup(messages[i - 1], m, now);
    }
    _shownMessages = std::move(messages);
    _streamOf = _openId;
    _streamVersion = version;
    _streamDay = today;
    _streamNames = _book->namesVersion();
    _streamWrites = _book->schrijfStand();
    _streamOnderweg = _book->onderwegStand();
    _streamLoopt = loopt;
    _shownIsGroup = _streamIsGroup;
    _messages.setRows(std::move(rows));
}

void ChatPanelState::_recomputeStream()
{
    bool isGroup = false;
    QString name, subtitle, hint;
    if (!_openId.isEmpty() && _book) {
        const std::map<QString, ChatGroup> groups = _book->groups();
        const auto group = groups.find(_openId);
        isGroup = group != groups.end();
        name = _gesprekNaam(_openId);
        hint = name;
        subtitle = isGroup ? chatMemberCount(group->second.members.size()) + QStringLiteral(" · every one gets their own copy")
                           : toonNaam(gesprekPeer(_openId).left(12)) + QStringLiteral("…");
        // A conversation held from an order's identity or the shop's goes on from there: said
        // first, where the line is not cut.
        if (const std::optional<std::int64_t> order = isGroup ? std::nullopt : _book->bestellingVoor(_openId)) {
            const bool shop = *order == ChatIdentity::kWinkel;
            subtitle = (shop ? kAsShopText : kAsOrderText) + QStringLiteral(" · ") + subtitle;
            // The hint names whom the text goes to, and says as whom.
            if (!_bestelOver(_openId))
                hint = _book->nameOf(_openId);
            hint += shop ? QStringLiteral(" as your hidden shop") : QStringLiteral(" as this order's own name");
        }
    }
    if (isGroup != _streamIsGroup || name != _streamName || subtitle != _streamSubtitle || hint != _streamHint) {
        _streamIsGroup = isGroup;
        _streamName = name;
        _streamSubtitle = subtitle;
        _streamHint = hint;
        // The rows carry the name: they are made again.
        _streamOf.clear();
        emit streamChanged();
        emit hintChanged();
    }
    _streamRows();
}

QString ChatPanelState::_gesprekNaam(const QString &id)
{
    const std::optional<std::int64_t> identity = _book->bestellingVoor(id);
    const std::optional<BestelGesprek> about = identity ? _bestelOver(id) : std::nullopt;
    // Written to the shop about no order its buyer vouched for: whoever wrote, and that it came to
    // the shop.
    if (!about && identity == ChatIdentity::kWinkel)
        return _book->nameOf(id) + QStringLiteral(" · to your shop");
    if (!about)
        return _book->nameOf(id);
    const QString named = QStringLiteral("ORDER #") + QString::number(about->order);
    if (!about->listing)
        return named;
    const QString title = toonNaam(about->listing->card.t);
    return named + QStringLiteral(" · ")
        + (title.isEmpty() ? QStringLiteral("listing #") + QString::number(about->listing->id) : title);
}

std::optional<BestelGesprek> ChatPanelState::_bestelOver(const QString &id)
{
    if (!_marktGevraagd && _root) {
        _marktGevraagd = true;
        _startStep(_volgMarkt());
    }
    const std::vector<const MarketBook *> markets = Stores::current().markten();
    for (const MarketBook *market : markets) {
        if (_gevolgdeMarkten.insert(market).second)
            _listeners.push_back(connect(market, &MarketBook::changed, this, [this] {
                ++_marktStand;
                _repaint();
            }));
    }
    // Worked out again only when the conversation or a market book changed: a proof is a key
    // recovery, and anybody may send the shop many notes that name orders.
    const std::uint64_t versie = _book->versionOf(id);
    if (const auto known = _bestelNamen.find(id);
        known != _bestelNamen.end() && known->second.versie == versie && known->second.markt == _marktStand
        && known->second.markten == markets.size())
        return known->second.over;
    QString shop;
    for (const OrderIdentity &o : _bestellingen())
        if (o.nummer == ChatIdentity::kWinkel)
            shop = o.wie.id();
    const std::optional<BestelGesprek> over = bestelGesprek(*_book, id, shop, markets);
    _bestelNamen[id] = BestelNaam{versie, _marktStand, markets.size(), over};
    return over;
}

QCoro::Task<void> ChatPanelState::_volgMarkt()
{
    QPointer<ChatPanelState> self(this);
    co_await laadMarktBaan();
    if (!self || !_root || _closed)
        co_return;
    // Only the hidden market's book reads by Tor alone, the route of the conversations it names;
    // the open market's first read would go by the ordinary route, tied to them in time.
    if (Stores::current().marktSleutel().section(QLatin1Char('/'), 1) != MarketBook::kLabelHidden)
        co_return;
    // Made here, its stored orders load without MARKET; its changes repaint through _bestelOver.
    MarketBook &hidden = marketOf(*_root);
    Q_ASSERT(hidden.route() == Route::torOnly);
    _repaint();
}

const ChatMessage *ChatPanelState::_message(const QString &id) const
{
    return _book ? _book->messageById(id) : nullptr;
}

// ---- the view's controls

void ChatPanelState::selectSection(int section)
{
    _section = ChatSection(std::clamp(section, 0, 2));
    _groupFormOpen = false;
    _contactFormOpen = false;
    _status.clear();
    _notify();
}

void ChatPanelState::closeConversation()
{
    _openId.clear();
    _notify();
}

void ChatPanelState::toggleHeader()
{
    _headerExpanded = !_headerExpanded;
    emit changed();
}

void ChatPanelState::refresh()
{
    if (scanning())
        return;
    _startStep(_pass());
}

void ChatPanelState::showMyCode()
{
    _section = ChatSection::contacts;
    _contactFormOpen = true;
    _notify();
}

void ChatPanelState::openContactForm()
{
    _contactFormOpen = true;
    emit changed();
}

void ChatPanelState::closeContactForm()
{
    _contactFormOpen = false;
    emit changed();
}

void ChatPanelState::openGroupForm(bool clearStatus)
{
    _groupFormOpen = true;
    if (clearStatus)
        _status.clear();
    emit changed();
}

void ChatPanelState::cancelGroupForm()
{
    _groupFormOpen = false;
    _chosen.clear();
    _notify();
}

void ChatPanelState::togglePick(const QString &id)
{
    if (!_chosen.removeOne(id))
        _chosen.append(id);
    _notify();
}

void ChatPanelState::removeContact(const QString &id)
{
    try {
        _book->removePeer(id);
    } catch (const std::exception &e) {
        _setStatus(displayText(e));
    }
}

void ChatPanelState::leaveGroup(const QString &id)
{
    try {
        _book->leaveGroup(id);
    } catch (const std::exception &e) {
        _setStatus(displayText(e));
    }
}

void ChatPanelState::send()
{
    if (!_openId.isEmpty() && !sending())
        _startStep(_send(_openId));
}

void ChatPanelState::record()
{
    if (sending() || _openId.isEmpty())
        return;
    _recordingFor = _openId;
    _startStep(_recorder->start());
}

void ChatPanelState::sendVoice()
{
    if (!_openId.isEmpty())
        _startStep(_sendVoice(_openId));
}

bool ChatPanelState::sending() const
{
    return _engine && _engine->busy();
}

QString ChatPanelState::pieceProgress() const
{
    return _engine ? _engine->progress() : QString();
}

bool ChatPanelState::noteKept() const
{
    return _engine && _engine->kept();
}

QString ChatPanelState::noteKeptText() const
{
    const ChatOpdracht *kept = _engine ? _engine->kept() : nullptr;
    if (!kept)
        return QString();
    const QString to = kept->conversation == _openId || !_book
                           ? QString()
                           : QStringLiteral(" to ") + _book->nameOf(kept->conversation);
    return kept->attachment->name + to + QStringLiteral(" · not sent");
}

void ChatPanelState::sendKeptNote()
{
    if (!_engine || !_engine->kept())
        return;
    _status.clear();
    _startStep(_showOutcome(_engine->sendKeptAgain()));
}

QCoro::Task<void> ChatPanelState::_showOutcome(QFuture<ChatUitslag> outcome)
{
    QPointer<ChatPanelState> self(this);
    const QString eigenaar = _book ? _book->eigenaar() : QString();
    const ChatUitslag result = co_await outcome;
    if (self && !result.gestopt && _book && _book->eigenaar() == eigenaar)
        _setStatus(result.status);
}

void ChatPanelState::dropKeptNote()
{
    if (_engine)
        _engine->dropKept();
}

void ChatPanelState::attach()
{
    if (!_openId.isEmpty() && !sending())
        _startStep(_attachMenu(_openId));
}

void ChatPanelState::conversationMenu()
{
    if (!_openId.isEmpty())
        _startStep(_conversationMenu(_openId, _streamName));
}

void ChatPanelState::messageMenu(const QString &messageId)
{
    _startStep(_messageMenu(messageId));
}

void ChatPanelState::saveFile(const QString &messageId)
{
    _startStep(_saveFile(messageId));
}

QObject *ChatPanelState::voiceBubble(const QString &messageId, QObject *owner)
{
    const ChatMessage *m = _message(messageId);
    if (!m || !m->att || m->att->kind != AttachmentKind::voice)
        return nullptr;
    auto *bubble = new VoiceBubbleModel(*m->att, m->mine, owner);
    QQmlEngine::setObjectOwnership(bubble, QQmlEngine::CppOwnership);
    return bubble;
}

QByteArray ChatPanelState::attachmentBytes(const QString &messageId) const
{
    const ChatMessage *m = _message(messageId);
    if (!m || !m->att)
        return {};
    return QByteArray(reinterpret_cast<const char *>(m->att->bytes.data()), qsizetype(m->att->bytes.size()));
}

void ChatPanelState::_toBottom()
{
    emit scrollToEnd();
}

void ChatPanelState::_copy(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

// ---- sending (the chat engine sends; the screen hands over and shows how it went)

ChatOpdracht ChatPanelState::_opdracht(const QString &id) const
{
    const ChatIdentity me = _requireMe();
    // A conversation that holds an order's message goes on from that order's identity.
    std::optional<std::int64_t> order = _book->bestellingVoor(id);
    const SecretBytes *seed = _wallet->seed();
    if (!seed)
        order.reset();
    QStringList candidates;
    if (ChainFeed *f = feed())
        candidates = chatCandidates(f->freeLane(), f->accounts());
    // The chain as it is when the send begins; before the feed's first answer its chain id reads
    // 0, and nothing is sealed or signed for that.
    QPointer<ChainFeed> chain = feed();
    ChatKettingLezer lezer = [chain]() {
        const std::int64_t chainId = beantwoordeChainId(chain.data());
        return ChatKetting{chainId, gevraagdWerk(chain.data()), chain->tip()};
    };
    return ChatOpdracht{id,    QString(),  std::nullopt, order ? ChatIdentity::voorBestelling(*seed, *order) : me,
                        order, candidates, api(),        std::move(lezer)};
}

QCoro::Task<void> ChatPanelState::_send(QString id)
{
    QPointer<ChatPanelState> self(this);
    // What the field holds now is what is sent; what is typed while it goes stays afterwards.
    const QString typed = _composer;
    const QString text = typed.trimmed();
    if (text.isEmpty() || !_book || !_engine)
        co_return;
    if (!_cover)
        _cover.emplace();
    if (!_book->isGroup(id)) {
        try {
            ChatIdentity::decode(gesprekPeer(id));
        } catch (const SealedException &) {
            _setStatus(kBrokenIdText);
            co_return;
        }
    }
    std::optional<ChatOpdracht> opdracht;
    try {
        opdracht.emplace(_opdracht(id));
    } catch (const std::exception &e) {
        _setStatus(displayText(e));
        co_return;
    }
    opdracht->text = text;
    QPointer<ChatZender> engine = _engine;
    const QString eigenaar = _book->eigenaar();
    // Handed over: it goes on whether or not this screen stays.
    QFuture<ChatUitslag> outcome = engine->zend(std::move(*opdracht));
    _onderweg.emplace(id, typed);
    _keepDraft();
    _status.clear();
    _notify();
    const ChatUitslag result = co_await outcome;
    if (!self)
        co_return;
    _onderweg.reset();
    // Its wallet's store closed meanwhile: the engine keeps the text for that wallet.
    if (result.gestopt || !_book || _book->eigenaar() != eigenaar)
        co_return;
    // This screen takes the outcome: a text that did not go is still in its field, or, when
    // another conversation is open now, in its own conversation's.
    if (engine)
        engine->taken(result.send);
    if (!result.sent) {
        if (id == _openId) {
            _keepDraft();
        } else {
            QString &draft = chatConcepten(*_book)[id];
            draft = draft.trimmed().isEmpty() ? typed : typed + QLatin1Char('\n') + draft;
        }
        _setStatus(result.status);
        co_return;
    }
    // What was sent leaves the field, unless the field holds another conversation's text now.
    if (id == _openId || _openId.isEmpty()) {
        _composer = withoutSent(_composer, typed);
        _keepDraft();
        emit fieldsChanged();
    }
    // Texts that did not go to the same members as the one before come one at a time.
    if (_openId == id && _meerOnverzonden == id)
        _takeUnsent(id);
    _notify();
    _toBottom();
}

QCoro::Task<Bytes> ChatPanelState::_berichtData(SealedMessage sealed, const ChainFeed *chain, WerkStop stop)
{
    const ChatKetting ketting{0, gevraagdWerk(chain), chain ? chain->tip() : QString()};
    Bytes data = co_await ChatZender::berichtData(std::move(sealed), ketting, std::move(stop));
    co_return data;
}

QCoro::Task<bool> ChatPanelState::_sendAttachment(QString id, Attachment attachment)
{
    QPointer<ChatPanelState> self(this);
    if (!_me() || !_book || !_engine)
        co_return false;
    if (attachment.bytes.size() > kAttachmentMaxBytes) {
        _setStatus(QStringLiteral("that is ") + humanSize(std::int64_t(attachment.bytes.size()))
                   + QStringLiteral(" and the ceiling is ") + humanSize(std::int64_t(kAttachmentMaxBytes))
                   + QStringLiteral(" — every piece stays on every node"));
        co_return false;
    }
    std::optional<ChatOpdracht> opdracht;
    try {
        opdracht.emplace(_opdracht(id));
    } catch (const std::exception &e) {
        _setStatus(displayText(e));
        co_return false;
    }
    opdracht->attachment = std::move(attachment);
    const QString eigenaar = _book->eigenaar();
    // In line behind a send that runs: two sends at once would take the same ratchet step.
    QFuture<ChatUitslag> outcome = _engine->zend(std::move(*opdracht));
    _status.clear();
    _notify();
    const ChatUitslag result = co_await outcome;
    if (!self || result.gestopt || !_book || _book->eigenaar() != eigenaar)
        co_return result.sent;
    _setStatus(result.status);
    if (result.sent)
        _toBottom();
    co_return result.sent;
}

QCoro::Task<void> ChatPanelState::_sendVoice(QString id)
{
    QPointer<ChatPanelState> self(this);
    const std::optional<Attachment> note = co_await _recorder->stop();
    if (!self)
        co_return;
    if (!note) {
        const QString error = _recorder->errorText();
        _setStatus(error.isEmpty() ? QStringLiteral("nothing recorded") : error);
        co_return;
    }
    // A note whose send fails is kept by the engine, to go again or be dropped.
    co_await _sendAttachment(id, *note);
}

QCoro::Task<void> ChatPanelState::_saveFile(QString messageId)
{
    QPointer<ChatPanelState> self(this);
    const ChatMessage *m = _message(messageId);
    if (!m || !m->att)
        co_return;
    const Attachment attachment = *m->att;
    try {
        const std::optional<QString> path = co_await saveAttachment(attachment);
        if (!self || !path)
            co_return;
        _setStatus(QStringLiteral("saved to ") + *path);
    } catch (const std::exception &e) {
        if (self)
            _setStatus(QStringLiteral("could not save: ") + QString::fromUtf8(e.what()));
    }
}

// ---- menus and forms

QCoro::Task<QString> ChatPanelState::_sheet(QString title, QVariantList entries)
{
    // Only one sheet at a time: one still open counts as dismissed.
    if (std::shared_ptr<OpenAntwoord<QString>> old = std::exchange(_sheetVraag, {}))
        old->geef(QString());
    auto vraag = std::make_shared<OpenAntwoord<QString>>();
    _sheetVraag = vraag;
    _sheetTitle = std::move(title);
    _sheetEntries = std::move(entries);
    _sheetOpen = true;
    emit sheetChanged();
    QString key = co_await vraag->wacht();
    co_return key;
}

void ChatPanelState::chooseSheet(const QString &key)
{
    std::shared_ptr<OpenAntwoord<QString>> vraag = std::exchange(_sheetVraag, {});
    _sheetOpen = false;
    emit sheetChanged();
    if (vraag)
        vraag->geef(key);
}

void ChatPanelState::dismissSheet()
{
    chooseSheet(QString());
}

QCoro::Task<void> ChatPanelState::_attachMenu(QString id)
{
    QPointer<ChatPanelState> self(this);
    QVariantList entries{chatSheetEntry("photo", "gallery", QStringLiteral("A picture from your gallery"), kChatCyan),
                         chatSheetEntry("camera", "camera", QStringLiteral("Take one now"), kChatCyan),
                         chatSheetEntry("file", "document", QStringLiteral("A file, if it is small enough"), kChatAmber)};
    const QString key = co_await _sheet(QStringLiteral("ATTACH"), std::move(entries));
    if (!self || key.isEmpty())
        co_return;
    _status.clear();
    _notify();
    try {
        std::optional<Attachment> picked;
        if (key == QLatin1String("file"))
            picked = co_await Pictures::pickFile();
        else
            picked = co_await Pictures::pick(key == QLatin1String("camera"));
        if (!self || !picked)
            co_return;
        co_await _sendAttachment(id, std::move(*picked));
    } catch (const AttachmentException &e) {
        if (self)
            _setStatus(e.text());
    } catch (const std::exception &e) {
        if (self)
            _setStatus(displayText(e));
    }
}

QCoro::Task<void> ChatPanelState::_conversationMenu(QString id, QString name)
{
    QPointer<ChatPanelState> self(this);
    const bool isGroup = _book && _book->isGroup(id);
    QVariantList entries{chatSheetEntry("clear", "sweep", QStringLiteral("Clear the messages"), kChatAmber)};
    if (isGroup)
        entries.append(chatSheetEntry("leave", "logout", QStringLiteral("Leave the group"), kChatRed));
    else
        entries.append(chatSheetEntry("remove", "personRemove", QStringLiteral("Remove this contact"), kChatRed));
    const QString key = co_await _sheet(name.toUpper(), std::move(entries));
    if (!self || key.isEmpty() || !_book)
        co_return;
    try {
        if (key == QLatin1String("clear")) {
            _book->clearConversation(id);
            _setStatus(QStringLiteral("cleared here — the chain keeps its ciphertext"));
        } else if (key == QLatin1String("leave")) {
            _book->leaveGroup(id);
            _openId.clear();
            _notify();
        } else if (key == QLatin1String("remove")) {
            _book->removePeer(id);
            _openId.clear();
            _notify();
        }
    } catch (const std::exception &e) {
        _setStatus(displayText(e));
    }
}

QCoro::Task<void> ChatPanelState::_messageMenu(QString messageId)
{
    QPointer<ChatPanelState> self(this);
    const ChatMessage *found = _message(messageId);
    if (!found)
        co_return;
    const ChatMessage message = *found;
    QVariantList entries;
    if (nietVerzonden(message))
        entries.append(chatSheetEntry("again", "send", QStringLiteral("Send it again"), kChatGreen));
    if (message.att)
        entries.append(chatSheetEntry("save", "download", QStringLiteral("Save it somewhere"), kChatGreen));
    else
        entries.append(chatSheetEntry("copy", "copy", QStringLiteral("Copy the text"), kChatCyan));
    entries.append(chatSheetEntry("delete", "delete", QStringLiteral("Delete from this device"), kChatRed));
    const QString key = co_await _sheet(QStringLiteral("MESSAGE"), std::move(entries));
    if (!self || key.isEmpty())
        co_return;
    if (key == QLatin1String("again")) {
        // Recorded in its place once it has gone.
        co_await _sendAttachment(message.peer, *message.att);
    } else if (key == QLatin1String("save")) {
        co_await _saveFile(message.id);
    } else if (key == QLatin1String("copy")) {
        _copy(message.text);
        _setStatus(QStringLiteral("copied"));
    } else if (key == QLatin1String("delete")) {
        try {
            _book->deleteMessage(message.id);
            _setStatus(QStringLiteral("deleted here — the other side still has theirs"));
        } catch (const std::exception &e) {
            _setStatus(displayText(e));
        }
    }
}

void ChatPanelState::_addPeer()
{
    try {
        _book->addPeer(_contactId, _contactName);
    } catch (const std::exception &e) {
        _setStatus(displayText(e));
        return;
    }
    _contactId.clear();
    _contactName.clear();
    emit fieldsChanged();
    _contactFormOpen = false;
    _setStatus(QString());
}

void ChatPanelState::_createGroup()
{
    ChatGroup made;
    try {
        const ChatIdentity me = _requireMe();
        QStringList members = _chosen;
        if (!members.contains(me.id()))
            members.append(me.id());
        made = _book->createGroup(_groupName, members);
    } catch (const std::exception &e) {
        _setStatus(displayText(e));
        return;
    }
    _groupName.clear();
    emit fieldsChanged();
    _groupFormOpen = false;
    _chosen.clear();
    _section = ChatSection::groups;
    _openConversation(made.id);
}

void ChatPanelState::_takeUnsent(const QString &id)
{
    // A text of this conversation that did not go after its screen had gone comes back, before
    // what the field holds.
    const std::optional<ChatOnverzonden> unsent = _engine ? _engine->takeUnsent(id) : std::nullopt;
    _meerOnverzonden = unsent && unsent->more ? id : QString();
    if (unsent) {
        _composer = _composer.trimmed().isEmpty() ? unsent->text : unsent->text + QLatin1Char('\n') + _composer;
        _status = unsent->status;
    }
    _keepDraft();
    emit fieldsChanged();
}

void ChatPanelState::_openConversation(const QString &id)
{
    _openId = id;
    _status.clear();
    // The field holds what was typed in this conversation and not sent.
    _composer.clear();
    if (_book) {
        const std::map<QString, QString> &drafts = chatConcepten(*_book);
        if (const auto draft = drafts.find(id); draft != drafts.end())
            _composer = draft->second;
    }
    _takeUnsent(id);
    _notify();
    try {
        _book->markRead(id);
    } catch (const std::exception &) {
        // A locked store marks nothing; the next opening does.
    }
}

} // namespace qm
