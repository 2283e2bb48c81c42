#include "chat_panel_state.h"

#include "chat_look.h"
#include "open_vraag.h"
#include "pictures.h"
#include "voice_bubble_model.h"
#include "voice_recorder.h"
#include "wallet_stap.h"

#include "app/chain_feed.h"
#include "app/orvane_provider.h"
#include "app/stores.h"
#include "base/async.h"
#include "chat/chat_send.h"
#include "chat/messenger.h"
#include "crypto/chat_identity.h"
#include "crypto/vault.h"
#include "platform/clock.h"
#include "platform/preferences.h"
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

// Shared by the lanes of one batch of sends.
struct ChatVerzending {
    QStringList raws;
    std::vector<std::optional<QString>> hashes;
    std::size_t next = 0;
    int finished = 0;
    std::function<void(int)> progress;
};

// One lane: takes the next transaction until none is left; each goes out up to `tries` times
// (the same signed bytes: a second copy of a transaction the chain already has changes nothing).
QCoro::Task<void> chatZendBaan(std::shared_ptr<ApiService> api, std::shared_ptr<ChatVerzending> batch, int tries, int retryMs)
{
    while (batch->next < std::size_t(batch->raws.size())) {
        const std::size_t i = batch->next++;
        for (int attempt = 0; attempt < tries && !batch->hashes[i]; ++attempt) {
            if (attempt > 0) {
                const std::chrono::milliseconds pause(retryMs * attempt);
                co_await QCoro::sleepFor(pause);
            }
            try {
                QString hash = co_await zendEigen(api, batch->raws[qsizetype(i)]);
                batch->hashes[i] = hash;
            } catch (const std::exception &) {
                // Tried again, or counted as not sent.
            }
        }
        ++batch->finished;
        if (batch->progress)
            batch->progress(batch->finished);
    }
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

// The group as the store has it now: one left while a send waited ends the send with a clear
// text instead of the map's "map::at".
ChatGroup groupStill(const ChatBook &book, const QString &id)
{
    const std::map<QString, ChatGroup> groups = book.groups();
    const auto group = groups.find(id);
    if (group == groups.end())
        throw SealedException(ChatPanelState::kGroupGoneText);
    return group->second;
}

} // namespace

const QString ChatPanelState::kBrokenIdText = QStringLiteral(
    "this contact was saved with a broken id — remove them (hold their name) and add them again by scanning");
const QString ChatPanelState::kNoMessengerText = QStringLiteral("no messenger contract found on this chain");
const QString ChatPanelState::kUnreadableText =
    QStringLiteral("part of the chat on this device could not be read — a copy of it is kept");
const QString ChatPanelState::kNobodyElseText = QStringLiteral("this group has nobody else in it");
const QString ChatPanelState::kGroupGoneText = QStringLiteral("you left this group");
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
    _werkStop.stop();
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
    return chatStappenLopend;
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
    co_await book->discover(candidates);
    if (!self || !book)
        co_return;
    std::vector<OrderIdentity> orders = _bestellingen();
    co_await book->scan(*me, std::move(orders));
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
    emit fieldsChanged();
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
    if (!_pieceProgress.isEmpty())
        return QStringLiteral("sending ") + _pieceProgress + QStringLiteral(" pieces…");
    return QStringLiteral("message ") + _streamName;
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
    if (!_book->onleesbaar().isEmpty())
        return kUnreadableText;
    return QString();
}

QString ChatPanelState::notSentText(const QString &reason)
{
    return ChatBook::nietBewaard(reason) + QStringLiteral(" — the text was not sent");
}

void ChatPanelState::_setStatus(const QString &text)
{
    _status = text;
    _notify();
}

QString ChatPanelState::_preview(const QString &id) const
{
    const ChatMessage *newest = _book->lastOf(id);
    if (!newest)
        return QStringLiteral("no messages yet");
    const ChatMessage &last = *newest;
    QString text = (last.mine ? QStringLiteral("you: ") : QString()) + last.text;
    // One line: a text of several shows as one.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

void ChatPanelState::_recomputeLists()
{
    QVariantList conversations, contacts, groups, picks;
    if (_book) {
        const std::map<QString, ChatGroup> allGroups = _book->groups();
        for (const QString &id : _book->conversations()) {
            const auto group = allGroups.find(id);
            const bool isGroup = group != allGroups.end();
            conversations.append(QVariantMap{{QStringLiteral("id"), id},
                                             {QStringLiteral("group"), isGroup},
                                             {QStringLiteral("name"), _book->nameOf(id)},
                                             {QStringLiteral("preview"), _preview(id)},
                                             {QStringLiteral("unread"), _book->unread(id)},
                                             {QStringLiteral("members"), isGroup ? int(group->second.members.size()) : 0},
                                             {QStringLiteral("selected"), id == _openId}});
        }
        const std::map<QString, QString> peers = _book->peers();
        std::vector<std::pair<QString, QString>> sorted(peers.begin(), peers.end());
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto &a, const auto &b) { return a.second.toLower() < b.second.toLower(); });
        for (const auto &[id, name] : sorted)
            contacts.append(QVariantMap{{QStringLiteral("id"), id},
                                        {QStringLiteral("name"), name},
                                        {QStringLiteral("count"), _book->countOf(id)},
                                        {QStringLiteral("selected"), id == _openId}});
        for (const auto &[id, group] : allGroups)
            groups.append(QVariantMap{{QStringLiteral("id"), id},
                                      {QStringLiteral("name"), group.name},
                                      {QStringLiteral("preview"), _preview(id)},
                                      {QStringLiteral("unread"), _book->unread(id)},
                                      {QStringLiteral("members"), int(group.members.size())},
                                      {QStringLiteral("selected"), id == _openId}});
        for (const auto &[id, name] : peers)
            picks.append(QVariantMap{{QStringLiteral("id"), id},
                                     {QStringLiteral("name"), name},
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
    if (sameDay && _openId == _streamOf && version == _streamVersion && _streamNames == _book->namesVersion()
        && _streamIsGroup == _shownIsGroup)
        return;
    std::vector<ChatMessage> messages = _book->withPeer(_openId);
    std::vector<ChatStreamRow> rows = _messages.rows();
    const bool again = sameDay && _openId == _streamOf && _streamIsGroup == _shownIsGroup;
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
        if (here && (i == 0 || previousSame)) {
            previousSame = true;
            continue;
        }
        previousSame = here;
        r.id = m.id;
        r.text = m.text;
        r.peer = m.peer;
        r.mine = m.mine;
        r.ok = chatVerdict(m.ok);
        r.receipt = chatVerdict(m.receiptOk);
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
    _shownIsGroup = _streamIsGroup;
    _messages.setRows(std::move(rows));
}

void ChatPanelState::_recomputeStream()
{
    bool isGroup = false;
    QString name, subtitle;
    if (!_openId.isEmpty() && _book) {
        const std::map<QString, ChatGroup> groups = _book->groups();
        const auto group = groups.find(_openId);
        isGroup = group != groups.end();
        name = _book->nameOf(_openId);
        subtitle = isGroup ? chatMemberCount(group->second.members.size()) + QStringLiteral(" · every one gets their own copy")
                           : _openId.left(12) + QStringLiteral("…");
    }
    if (isGroup != _streamIsGroup || name != _streamName || subtitle != _streamSubtitle) {
        _streamIsGroup = isGroup;
        _streamName = name;
        _streamSubtitle = subtitle;
        // The rows carry the name: they are made again.
        _streamOf.clear();
        emit streamChanged();
        emit hintChanged();
    }
    _streamRows();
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
    if (!_openId.isEmpty() && !_sending)
        _startStep(_send(_openId));
}

void ChatPanelState::record()
{
    if (_sending || _openId.isEmpty())
        return;
    _recordingFor = _openId;
    _startStep(_recorder->start());
}

void ChatPanelState::sendVoice()
{
    if (!_openId.isEmpty())
        _startStep(_sendVoice(_openId));
}

QString ChatPanelState::noteKeptText() const
{
    if (!noteKept())
        return QString();
    return _wachtrij.front().attachment.name + QStringLiteral(" · not sent");
}

void ChatPanelState::sendKeptNote()
{
    if (!noteKept())
        return;
    _noteKept = false;
    _notify();
    _next();
}

void ChatPanelState::dropKeptNote()
{
    if (!noteKept())
        return;
    _wachtrij.pop_front();
    _noteKept = false;
    _notify();
    _next();
}

void ChatPanelState::_next()
{
    if (_closed || _sending || _noteKept || _wachtrij.empty())
        return;
    _startStep(_sendNext());
}

QCoro::Task<void> ChatPanelState::_sendNext()
{
    QPointer<ChatPanelState> self(this);
    const Wachtend next = _wachtrij.front();
    const bool sent = co_await _sendAttachment(next.conversation, next.attachment);
    if (!self || _wachtrij.empty() || _wachtrij.front().attachment.id != next.attachment.id)
        co_return;
    // A voice note that did not go is kept for another try: nothing recorded is lost. A picked
    // file is still where the user picked it.
    if (!sent && next.attachment.kind == AttachmentKind::voice) {
        _noteKept = true;
        _notify();
        co_return;
    }
    _wachtrij.pop_front();
    _next();
}

void ChatPanelState::attach()
{
    if (!_openId.isEmpty() && !_sending)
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

// ---- sending

QCoro::Task<QString> ChatPanelState::_requireMessenger()
{
    QPointer<ChatPanelState> self(this);
    if (_book->messenger().isEmpty()) {
        co_await _scan();
        if (!self)
            throw Error(QStringLiteral("the chat screen went away"));
    }
    const QString messenger = _book->messenger();
    if (messenger.isEmpty())
        throw SealedException(kNoMessengerText);
    co_return messenger;
}

QCoro::Task<void> ChatPanelState::_send(QString id)
{
    QPointer<ChatPanelState> self(this);
    // What the field holds now is what is sent; what is typed while it goes stays afterwards.
    const QString typed = _composer;
    const QString text = typed.trimmed();
    if (text.isEmpty() || !_book)
        co_return;
    if (!_cover)
        _cover.emplace();
    ChatBook *book = _book;
    QPointer<ChatBook> bookGuard = _book;
    const bool isGroup = book->isGroup(id);
    if (!isGroup) {
        try {
            ChatIdentity::decode(id);
        } catch (const SealedException &) {
            _setStatus(kBrokenIdText);
            co_return;
        }
    }
    _sending = true;
    _status.clear();
    _notify();
    QString first;
    try {
        const ChatIdentity me = _requireMe();
        std::optional<std::int64_t> order = book->bestellingVoor(id);
        const SecretBytes *seed = _wallet->seed();
        const ChatIdentity sender = order && seed ? ChatIdentity::voorBestelling(*seed, *order) : me;
        if (!seed)
            order.reset();
        const QString messenger = co_await _requireMessenger();
        if (!self || !bookGuard)
            co_return;
        // Before the feed's first answer its chain id reads 0: nothing is sealed or signed for that.
        const std::int64_t chainId = beantwoordeChainId(feed());
        const std::shared_ptr<ApiService> service = api();
        QStringList recipients;
        std::optional<ChatGroup> group;
        if (isGroup) {
            group = groupStill(*book, id);
            for (const QString &member : group->members)
                if (member != sender.id())
                    recipients.append(member);
        } else {
            recipients.append(id);
        }
        if (recipients.isEmpty())
            throw SealedException(kNobodyElseText);
        const Envelope base = chatBasis(sender.id(), text, group ? &*group : nullptr);
        // From here the send no longer needs the screen: one that goes meanwhile leaves it to finish
        // in the store (only a stamp search still running stops with it).
        const ChainFeed *chain = feed();
        const WerkStop stop = _werkStop;
        for (const QString &recipientId : recipients) {
            ChatOntvanger recipient{recipientId, ChatIdentity::decode(recipientId), std::nullopt};
            const SecretBytes authKey = _authKey(sender.keys().spend(), recipient.to.view());
            Ratchet *ratchet = isGroup ? nullptr : &book->ratchetWith(sender, recipientId, true, order);
            if (ratchet)
                recipient.ratchet = *ratchet;
            const SealedMessage sealed = verzegelVoor(base, recipient, authKey);
            if (ratchet) {
                // The ratchet step is stored, and the store has said so, before anything leaves: a
                // step that was never stored would be used again after a restart, and the
                // receiver would never show that message. When it cannot be stored the send stops
                // here, with the ratchet as it was.
                const Ratchet before = *ratchet;
                *ratchet = *recipient.ratchet;
                QFuture<void> storing = book->saveRatchets();
                std::optional<QString> failure;
                try {
                    co_await storing;
                } catch (const PreferencesError &error) {
                    failure = error.text();
                }
                if (!bookGuard)
                    co_return;
                if (failure) {
                    book->ratchetWith(sender, recipientId, true, order) = before;
                    throw SealedException(notSentText(*failure));
                }
            }
            const Bytes data = co_await _berichtData(sealed, chain, stop);
            if (!bookGuard)
                co_return;
            const QString raw = chatTransactie(sealed, data, chainId, messenger);
            const QString hash = co_await zendEigen(service, raw);
            if (!bookGuard)
                co_return;
            if (first.isEmpty())
                first = hash;
        }
        book->remember(id, text, Clock::current().nowSeconds(), first);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        _sending = false;
        _setStatus(displayText(e));
        _next();
        co_return;
    }
    if (self) {
        _composer = withoutSent(_composer, typed);
        emit fieldsChanged();
        _sending = false;
        _notify();
        _toBottom();
        _next();
    }
    const std::chrono::milliseconds wait(deliveryDelayMs);
    co_await QCoro::sleepFor(wait);
    if (bookGuard)
        co_await bookGuard->refreshDelivery();
}

QCoro::Task<Bytes> ChatPanelState::_berichtData(SealedMessage sealed, const ChainFeed *chain, WerkStop stop)
{
    Bytes calldata = Messenger::calldataBytes(sealed.ephemeral, sealed.blob, std::uint8_t(sealed.viewTag));
    const std::int64_t bits = chain ? chain->freeWorkBits() : 0;
    if (bits < 1)
        co_return calldata;
    Bytes anchored = metAnker(calldata, chain->tip());
    Bytes stamped = co_await metWerkApart(sealed.sender.address(), std::move(anchored), int(bits), std::move(stop));
    co_return stamped;
}

QCoro::Task<QStringList> ChatPanelState::_tekenAlle(std::vector<SealedMessage> sealed)
{
    QPointer<ChatPanelState> self(this);
    ChainFeed *f = feed();
    const std::int64_t chainId = beantwoordeChainId(f);
    const std::int64_t bits = f->freeWorkBits();
    const QString tip = f->tip();
    const QString messenger = _book->messenger();
    const ChatDozen boxes = std::make_shared<const std::vector<SealedMessage>>(std::move(sealed));
    std::vector<Bytes> data = co_await chatCalldataApart(boxes, bits > 0 ? tip : QString());
    if (!self)
        throw Error(QStringLiteral("the chat screen went away"));
    if (bits > 0) {
        std::vector<WerkJob> jobs;
        jobs.reserve(data.size());
        for (std::size_t i = 0; i < data.size(); ++i)
            jobs.push_back(WerkJob{(*boxes)[i].sender.address(), 0, std::move(data[i])});
        data = co_await metWerkBundelApart(std::move(jobs), int(bits), _werkStop);
        if (!self)
            throw Error(QStringLiteral("the chat screen went away"));
    }
    QStringList raws = co_await tekenChatTransactiesApart(boxes, std::move(data), chainId, messenger);
    co_return raws;
}

QCoro::Task<std::vector<std::optional<QString>>> ChatPanelState::_verstuurAlle(QStringList raws,
                                                                               std::function<void(int)> progress)
{
    auto batch = std::make_shared<ChatVerzending>();
    batch->raws = std::move(raws);
    batch->hashes.resize(std::size_t(batch->raws.size()));
    batch->progress = std::move(progress);
    const std::shared_ptr<ApiService> service = api();
    // A few at a time: hundreds of requests at once would fill the node's and the route's queues.
    std::vector<QCoro::Task<void>> lanes;
    const int count = std::min<int>(kPiecesAtOnce, int(batch->raws.size()));
    for (int i = 0; i < count; ++i)
        lanes.push_back(chatZendBaan(service, batch, std::max(1, pieceTries), pieceRetryMs));
    for (QCoro::Task<void> &lane : lanes)
        co_await std::move(lane);
    co_return batch->hashes;
}

QCoro::Task<bool> ChatPanelState::_sendAttachment(QString id, Attachment attachment)
{
    QPointer<ChatPanelState> self(this);
    const std::optional<ChatIdentity> me = _me();
    if (!me || !_book)
        co_return false;
    if (attachment.bytes.size() > kAttachmentMaxBytes) {
        _setStatus(QStringLiteral("that is ") + humanSize(std::int64_t(attachment.bytes.size()))
                   + QStringLiteral(" and the ceiling is ") + humanSize(std::int64_t(kAttachmentMaxBytes))
                   + QStringLiteral(" — every piece stays on every node"));
        co_return false;
    }
    ChatBook *book = _book;
    QPointer<ChatBook> bookGuard = _book;
    const bool isGroup = book->isGroup(id);
    _sending = true;
    _status.clear();
    _notify();
    try {
        co_await _requireMessenger();
        if (!self || !bookGuard)
            co_return false;
        beantwoordeChainId(feed());
        // In an order conversation the attachment goes from the order's identity, as its texts
        // do: the seller learns nothing of the buyer's own chat id, and the order's ratchet reads it.
        std::optional<std::int64_t> order = book->bestellingVoor(id);
        const SecretBytes *seed = _wallet->seed();
        if (!seed)
            order.reset();
        const ChatIdentity sender = order ? ChatIdentity::voorBestelling(*seed, *order) : *me;
        std::optional<ChatGroup> group;
        std::vector<ChatOntvanger> recipients;
        if (isGroup) {
            group = groupStill(*book, id);
            for (const QString &member : group->members)
                if (member != sender.id())
                    recipients.push_back(ChatOntvanger{member, ChatIdentity::decode(member), std::nullopt});
        } else {
            ChatOntvanger contact{id, ChatIdentity::decode(id), std::nullopt};
            contact.ratchet = book->ratchetWith(sender, id, true, order);
            recipients.push_back(std::move(contact));
        }
        if (recipients.empty())
            throw SealedException(kNobodyElseText);
        // Hundreds of boxes: sealed in a worker, so that the screen keeps drawing.
        VerzegeldeStukken pieces = co_await verzegelStukkenApart(sender, attachment, group, std::move(recipients));
        if (!self || !bookGuard)
            co_return false;
        // Stored, and said so, before any piece leaves (as for a text).
        std::vector<std::pair<QString, Ratchet>> before;
        for (const ChatOntvanger &r : pieces.recipients) {
            if (!r.ratchet)
                continue;
            Ratchet &current = book->ratchetWith(sender, r.id, true, order);
            before.emplace_back(r.id, current);
            current = *r.ratchet;
        }
        QFuture<void> storing = book->saveRatchets();
        std::optional<QString> failure;
        try {
            co_await storing;
        } catch (const PreferencesError &error) {
            failure = error.text();
        }
        if (!self || !bookGuard)
            co_return false;
        if (failure) {
            for (const auto &[peer, ratchet] : before)
                book->ratchetWith(sender, peer, true, order) = ratchet;
            throw SealedException(notSentText(*failure));
        }
        const QStringList raws = co_await _tekenAlle(std::move(pieces.sealed));
        if (!self || !bookGuard)
            co_return false;
        const int total = int(raws.size());
        _pieceProgress = QStringLiteral("0/%1").arg(total);
        emit hintChanged();
        // Each piece redraws its progress, nothing else.
        auto progress = [self, total](int finished) {
            if (!self)
                return;
            self->_pieceProgress = QStringLiteral("%1/%2").arg(finished).arg(total);
            emit self->hintChanged();
        };
        const std::vector<std::optional<QString>> hashes = co_await _verstuurAlle(raws, std::move(progress));
        // Sent: recorded in the store even when the screen went meanwhile.
        if (!bookGuard)
            co_return false;
        const auto firstSent = std::find_if(hashes.begin(), hashes.end(), [](const auto &h) { return h.has_value(); });
        if (firstSent == hashes.end())
            throw SealedException(QStringLiteral("no piece reached the chain"));
        const auto failed = std::count_if(hashes.begin(), hashes.end(), [](const auto &h) { return !h; });
        book->rememberAttachment(id, attachment, Clock::current().nowSeconds(), **firstSent, failed == 0);
        if (self)
            _status = failed == 0 ? QString()
                                  : QStringLiteral("%1 of %2 pieces did not reach the chain").arg(failed).arg(total);
    } catch (const std::exception &e) {
        if (!self)
            co_return false;
        _sending = false;
        _pieceProgress.clear();
        emit hintChanged();
        _setStatus(displayText(e));
        co_return false;
    }
    if (!self)
        co_return true;
    _sending = false;
    _pieceProgress.clear();
    emit hintChanged();
    _notify();
    _toBottom();
    co_return true;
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
    // In line behind a send that runs (two sends at once would take the same ratchet step twice).
    _wachtrij.push_back(Wachtend{id, *note});
    _next();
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
        _wachtrij.push_back(Wachtend{id, std::move(*picked)});
        _next();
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
    if (message.att)
        entries.append(chatSheetEntry("save", "download", QStringLiteral("Save it somewhere"), kChatGreen));
    else
        entries.append(chatSheetEntry("copy", "copy", QStringLiteral("Copy the text"), kChatCyan));
    entries.append(chatSheetEntry("delete", "delete", QStringLiteral("Delete from this device"), kChatRed));
    const QString key = co_await _sheet(QStringLiteral("MESSAGE"), std::move(entries));
    if (!self || key.isEmpty())
        co_return;
    if (key == QLatin1String("save")) {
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

void ChatPanelState::_openConversation(const QString &id)
{
    _openId = id;
    _status.clear();
    _notify();
    try {
        _book->markRead(id);
    } catch (const std::exception &) {
        // A locked store marks nothing; the next opening does.
    }
}

} // namespace qm
