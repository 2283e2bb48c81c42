#include "chat/chat_zender.h"

#include "base/async.h"
#include "base/error.h"
#include "base/process_end.h"
#include "chat/chat_send.h"
#include "chat/messenger.h"
#include "crypto/vault.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "services/api_service.h"
#include "wallet/evm_send.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QPointer>

#include <algorithm>
#include <chrono>

namespace qm {

namespace {

// Sends of every engine that run or wait.
int chatZendingenLopend = 0;

// Runs `step`, counted while it runs.
QCoro::Task<> chatGeteld(QCoro::Task<> step)
{
    ++chatZendingenLopend;
    try {
        co_await std::move(step);
    } catch (...) {
    }
    --chatZendingenLopend;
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
QCoro::Task<void> chatZendBaan(std::shared_ptr<ApiService> api, std::shared_ptr<ChatVerzending> batch, int tries,
                               int retryMs)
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

// The group as the store has it now: one left while a send waited ends the send with a clear
// text instead of the map's "map::at".
ChatGroup chatGroupStill(const ChatBook &book, const QString &id)
{
    const std::map<QString, ChatGroup> groups = book.groups();
    const auto group = groups.find(id);
    if (group == groups.end())
        throw SealedException(ChatZender::kGroupGoneText);
    return group->second;
}

// A peer's ratchet as it was before a send took its step.
using ChatStap = std::pair<QString, Ratchet>;

// Ends once the ratchets are on disk and the store has said so: a step that was never stored
// would be used again after a restart, and the receiver would never show that message. When the
// store cannot write them, the ratchets are put back as they were (`before`) and the send stops
// here, before anything leaves.
QCoro::Task<void> chatStappenBewaard(ChatBook *store, ChatIdentity sender, std::optional<std::int64_t> order,
                                     std::vector<ChatStap> before)
{
    QPointer<ChatBook> book(store);
    QFuture<void> storing = book->saveRatchets();
    std::optional<QString> failure;
    try {
        co_await storing;
    } catch (const PreferencesError &error) {
        failure = error.text();
    }
    if (!book)
        throw Error(QStringLiteral("the chat store went away"));
    if (failure) {
        for (const ChatStap &step : before)
            book->ratchetWith(sender, step.first, true, order) = step.second;
        throw SealedException(ChatZender::notSentText(*failure));
    }
}

// The outcome of a send, said once.
void chatZeg(const std::shared_ptr<QPromise<ChatUitslag>> &uitslag, const ChatUitslag &result)
{
    if (!uitslag || uitslag->future().isFinished())
        return;
    uitslag->addResult(result);
    uitslag->finish();
}

} // namespace

const QString ChatZender::kNoMessengerText = QStringLiteral("no messenger contract found on this chain");
const QString ChatZender::kNobodyElseText = QStringLiteral("this group has nobody else in it");
const QString ChatZender::kGroupGoneText = QStringLiteral("you left this group");

QString ChatZender::notSentText(const QString &reason)
{
    return ChatBook::nietBewaard(reason) + QStringLiteral(" — the text was not sent");
}

ChatZender &ChatZender::of(ChatBook &book)
{
    if (auto *made = book.findChild<ChatZender *>(QString(), Qt::FindDirectChildrenOnly))
        return *made;
    return *new ChatZender(book);
}

int ChatZender::lopend()
{
    return chatZendingenLopend;
}

ChatZender::ChatZender(ChatBook &book) : QObject(&book), _book(&book)
{
    // A stamp still searched for when the program ends stops, so that the program can.
    QPointer<ChatZender> self(this);
    const WerkStop stop = _werkStop;
    onProcessEnd([stop] { stop.stop(); }, [self] { return self && self->_running; });
}

ChatZender::~ChatZender()
{
    _werkStop.stop();
    // Sends that never began end here; one that runs says its own end.
    for (const Wachtend &w : _wachtrij)
        chatZeg(w.uitslag, ChatUitslag{false, QStringLiteral("the chat store went away")});
}

QFuture<ChatUitslag> ChatZender::zend(ChatOpdracht opdracht)
{
    auto uitslag = std::make_shared<QPromise<ChatUitslag>>();
    uitslag->start();
    QFuture<ChatUitslag> future = uitslag->future();
    _wachtrij.push_back(Wachtend{std::move(opdracht), std::move(uitslag), ++_volgende});
    _pump();
    return future;
}

const ChatOpdracht *ChatZender::kept() const
{
    if (!_kept)
        return nullptr;
    for (const Wachtend &w : _wachtrij)
        if (w.opdracht.attachment)
            return &w.opdracht;
    return nullptr;
}

QFuture<ChatUitslag> ChatZender::sendKeptAgain()
{
    const auto head = std::find_if(_wachtrij.begin(), _wachtrij.end(), [](const Wachtend &w) { return w.opdracht.attachment.has_value(); });
    if (!_kept || head == _wachtrij.end())
        return QFuture<ChatUitslag>();
    head->uitslag = std::make_shared<QPromise<ChatUitslag>>();
    head->uitslag->start();
    QFuture<ChatUitslag> future = head->uitslag->future();
    _kept = false;
    emit changed();
    _pump();
    return future;
}

void ChatZender::dropKept()
{
    if (!_kept)
        return;
    const auto head = std::find_if(_wachtrij.begin(), _wachtrij.end(), [](const Wachtend &w) { return w.opdracht.attachment.has_value(); });
    if (head != _wachtrij.end()) {
        chatZeg(head->uitslag, ChatUitslag{false, QString()});
        _wachtrij.erase(head);
    }
    _kept = false;
    emit changed();
    _pump();
}

std::optional<ChatOnverzonden> ChatZender::takeUnsent(const QString &conversation)
{
    std::optional<ChatOnverzonden> out;
    for (const Onverzonden &u : _unsent) {
        if (u.conversation != conversation)
            continue;
        if (!out)
            out.emplace();
        else
            out->text += QLatin1Char('\n');
        out->text += u.tekst.text;
        out->status = u.tekst.status;
    }
    std::erase_if(_unsent, [&](const Onverzonden &u) { return u.conversation == conversation; });
    return out;
}

void ChatZender::taken(std::uint64_t send)
{
    std::erase_if(_unsent, [send](const Onverzonden &u) { return u.nummer == send; });
}

void ChatZender::_pump()
{
    if (_running || !_book)
        return;
    // The first that may go: a kept note holds back the attachments behind it, not the texts.
    const auto next = std::find_if(_wachtrij.begin(), _wachtrij.end(),
                                   [&](const Wachtend &w) { return !(_kept && w.opdracht.attachment); });
    if (next == _wachtrij.end())
        return;
    Wachtend item = *next;
    _running = true;
    emit changed();
    startDetached(chatGeteld(_run(std::move(item))));
}

QCoro::Task<void> ChatZender::_run(Wachtend item)
{
    QPointer<ChatZender> self(this);
    const bool isText = !item.opdracht.attachment;
    ChatUitslag result;
    const std::uint64_t nummer = item.nummer;
    try {
        auto sending = isText ? _sendText(item.opdracht) : _sendAttachment(item.opdracht);
        result = co_await std::move(sending);
    } catch (const std::exception &e) {
        result = ChatUitslag{false, displayText(e)};
    }
    result.send = nummer;
    if (!self) {
        chatZeg(item.uitslag, result);
        co_return;
    }
    _running = false;
    if (!_progress.isEmpty()) {
        _progress.clear();
        emit progressChanged();
    }
    const auto at = std::find_if(_wachtrij.begin(), _wachtrij.end(),
                                 [&](const Wachtend &w) { return w.uitslag == item.uitslag; });
    // A voice note that did not go stays first among the attachments: nothing recorded is lost.
    const bool keep = !result.sent && item.opdracht.attachment && item.opdracht.attachment->kind == AttachmentKind::voice;
    if (keep)
        _kept = true;
    else if (at != _wachtrij.end())
        _wachtrij.erase(at);
    // A text that did not go is kept for a screen that opens its conversation, unless the one
    // that handed it over takes it back (`taken`).
    if (isText && !result.sent)
        _unsent.push_back(Onverzonden{nummer, item.opdracht.conversation, ChatOnverzonden{item.opdracht.text, result.status}});
    chatZeg(item.uitslag, result);
    emit changed();
    _pump();
    if (isText && result.sent)
        startDetached(chatGeteld(_deliveryLater()));
}

QCoro::Task<void> ChatZender::_deliveryLater()
{
    QPointer<ChatBook> book = _book;
    const std::chrono::milliseconds wait(deliveryDelayMs);
    co_await QCoro::sleepFor(wait);
    if (book)
        co_await book->refreshDelivery();
}

QCoro::Task<QString> ChatZender::_messenger(const ChatOpdracht &o)
{
    QPointer<ChatBook> book = _book;
    if (book->messenger().isEmpty()) {
        co_await book->discover(o.candidates);
        if (!book)
            throw Error(QStringLiteral("the chat store went away"));
    }
    const QString messenger = book->messenger();
    if (messenger.isEmpty())
        throw SealedException(kNoMessengerText);
    co_return messenger;
}

QCoro::Task<ChatUitslag> ChatZender::_sendText(ChatOpdracht o)
{
    QPointer<ChatZender> self(this);
    QPointer<ChatBook> book = _book;
    const bool isGroup = book->isGroup(o.conversation);
    const QString messenger = co_await _messenger(o);
    if (!self || !book)
        throw Error(QStringLiteral("the chat store went away"));
    // Before the chain's first answer its id reads 0: nothing is sealed or signed for that.
    const ChatKetting chain = o.chain();
    QStringList recipients;
    std::optional<ChatGroup> group;
    if (isGroup) {
        group = chatGroupStill(*book, o.conversation);
        for (const QString &member : group->members)
            if (member != o.sender.id())
                recipients.append(member);
    } else {
        recipients.append(o.conversation);
    }
    if (recipients.isEmpty())
        throw SealedException(kNobodyElseText);
    const Envelope base = chatBasis(o.sender.id(), o.text, group ? &*group : nullptr);
    const WerkStop stop = _werkStop;
    QString first;
    for (const QString &recipientId : recipients) {
        ChatOntvanger recipient{recipientId, ChatIdentity::decode(recipientId), std::nullopt};
        const SecretBytes authKey = _authKey(o.sender.keys().spend(), recipient.to.view());
        Ratchet *ratchet = isGroup ? nullptr : &book->ratchetWith(o.sender, recipientId, true, o.order);
        if (ratchet)
            recipient.ratchet = *ratchet;
        const SealedMessage sealed = verzegelVoor(base, recipient, authKey);
        if (ratchet) {
            std::vector<ChatStap> before;
            before.emplace_back(recipientId, *ratchet);
            *ratchet = *recipient.ratchet;
            QCoro::Task<void> storing = chatStappenBewaard(book.data(), o.sender, o.order, std::move(before));
            co_await std::move(storing);
            if (!self || !book)
                throw Error(QStringLiteral("the chat store went away"));
        }
        const Bytes data = co_await berichtData(sealed, chain, stop);
        if (!self || !book)
            throw Error(QStringLiteral("the chat store went away"));
        const QString raw = chatTransactie(sealed, data, chain.chainId, messenger);
        const QString hash = co_await zendEigen(o.service, raw);
        if (!self || !book)
            throw Error(QStringLiteral("the chat store went away"));
        if (first.isEmpty())
            first = hash;
    }
    book->remember(o.conversation, o.text, Clock::current().nowSeconds(), first);
    co_return ChatUitslag{true, QString()};
}

QCoro::Task<Bytes> ChatZender::berichtData(SealedMessage sealed, ChatKetting chain, WerkStop stop)
{
    Bytes calldata = Messenger::calldataBytes(sealed.ephemeral, sealed.blob, std::uint8_t(sealed.viewTag));
    if (chain.workBits < 1)
        co_return calldata;
    Bytes anchored = metAnker(calldata, chain.tip);
    Bytes stamped = co_await metWerkApart(sealed.sender.address(), std::move(anchored), int(chain.workBits), std::move(stop));
    co_return stamped;
}

QCoro::Task<ChatUitslag> ChatZender::_sendAttachment(ChatOpdracht o)
{
    QPointer<ChatZender> self(this);
    QPointer<ChatBook> book = _book;
    const Attachment &attachment = *o.attachment;
    if (attachment.bytes.size() > kAttachmentMaxBytes)
        co_return ChatUitslag{false, QStringLiteral("that is ") + humanSize(std::int64_t(attachment.bytes.size()))
                                         + QStringLiteral(" and the ceiling is ")
                                         + humanSize(std::int64_t(kAttachmentMaxBytes))
                                         + QStringLiteral(" — every piece stays on every node")};
    const bool isGroup = book->isGroup(o.conversation);
    const QString messenger = co_await _messenger(o);
    if (!self || !book)
        throw Error(QStringLiteral("the chat store went away"));
    const ChatKetting chain = o.chain();
    // In an order conversation the attachment goes from the order's identity, as its texts do: the
    // seller learns nothing of the buyer's own chat id, and the order's ratchet reads it.
    std::optional<ChatGroup> group;
    std::vector<ChatOntvanger> recipients;
    if (isGroup) {
        group = chatGroupStill(*book, o.conversation);
        for (const QString &member : group->members)
            if (member != o.sender.id())
                recipients.push_back(ChatOntvanger{member, ChatIdentity::decode(member), std::nullopt});
    } else {
        ChatOntvanger contact{o.conversation, ChatIdentity::decode(o.conversation), std::nullopt};
        contact.ratchet = book->ratchetWith(o.sender, o.conversation, true, o.order);
        recipients.push_back(std::move(contact));
    }
    if (recipients.empty())
        throw SealedException(kNobodyElseText);
    // Hundreds of boxes: sealed in a worker, so that the screen keeps drawing. Nothing else sends
    // meanwhile, so the ratchet is where the worker found it when its steps come back.
    VerzegeldeStukken pieces = co_await verzegelStukkenApart(o.sender, attachment, group, std::move(recipients));
    if (!self || !book)
        throw Error(QStringLiteral("the chat store went away"));
    std::vector<ChatStap> before;
    for (const ChatOntvanger &r : pieces.recipients) {
        if (!r.ratchet)
            continue;
        Ratchet &current = book->ratchetWith(o.sender, r.id, true, o.order);
        before.emplace_back(r.id, current);
        current = *r.ratchet;
    }
    QCoro::Task<void> storing = chatStappenBewaard(book.data(), o.sender, o.order, std::move(before));
    co_await std::move(storing);
    if (!self || !book)
        throw Error(QStringLiteral("the chat store went away"));
    const QStringList raws = co_await _tekenAlle(std::move(pieces.sealed), chain, messenger);
    if (!self || !book)
        throw Error(QStringLiteral("the chat store went away"));
    const int total = int(raws.size());
    _progress = QStringLiteral("0/%1").arg(total);
    emit progressChanged();
    const std::vector<std::optional<QString>> hashes = co_await _verstuurAlle(o.service, raws);
    // Sent: recorded in the store.
    if (!book)
        throw Error(QStringLiteral("the chat store went away"));
    const auto firstSent = std::find_if(hashes.begin(), hashes.end(), [](const auto &h) { return h.has_value(); });
    if (firstSent == hashes.end())
        throw SealedException(QStringLiteral("no piece reached the chain"));
    const auto failed = std::count_if(hashes.begin(), hashes.end(), [](const auto &h) { return !h; });
    book->rememberAttachment(o.conversation, attachment, Clock::current().nowSeconds(), **firstSent, failed == 0);
    co_return ChatUitslag{true, failed == 0 ? QString()
                                            : QStringLiteral("%1 of %2 pieces did not reach the chain").arg(failed).arg(total)};
}

QCoro::Task<QStringList> ChatZender::_tekenAlle(std::vector<SealedMessage> sealed, ChatKetting chain, QString messenger)
{
    QPointer<ChatZender> self(this);
    const ChatDozen boxes = std::make_shared<const std::vector<SealedMessage>>(std::move(sealed));
    std::vector<Bytes> data = co_await chatCalldataApart(boxes, chain.workBits > 0 ? chain.tip : QString());
    if (!self)
        throw Error(QStringLiteral("the chat store went away"));
    if (chain.workBits > 0) {
        std::vector<WerkJob> jobs;
        jobs.reserve(data.size());
        for (std::size_t i = 0; i < data.size(); ++i)
            jobs.push_back(WerkJob{(*boxes)[i].sender.address(), 0, std::move(data[i])});
        data = co_await metWerkBundelApart(std::move(jobs), int(chain.workBits), _werkStop);
        if (!self)
            throw Error(QStringLiteral("the chat store went away"));
    }
    QStringList raws = co_await tekenChatTransactiesApart(boxes, std::move(data), chain.chainId, messenger);
    co_return raws;
}

QCoro::Task<std::vector<std::optional<QString>>> ChatZender::_verstuurAlle(std::shared_ptr<ApiService> service,
                                                                           QStringList raws)
{
    QPointer<ChatZender> self(this);
    auto batch = std::make_shared<ChatVerzending>();
    batch->raws = std::move(raws);
    batch->hashes.resize(std::size_t(batch->raws.size()));
    const int total = int(batch->raws.size());
    // Each piece says only its own progress.
    batch->progress = [self, total](int finished) {
        if (!self)
            return;
        self->_progress = QStringLiteral("%1/%2").arg(finished).arg(total);
        emit self->progressChanged();
    };
    // A few at a time: hundreds of requests at once would fill the node's and the route's queues.
    std::vector<QCoro::Task<void>> lanes;
    const int count = std::min<int>(kPiecesAtOnce, total);
    for (int i = 0; i < count; ++i)
        lanes.push_back(chatZendBaan(service, batch, std::max(1, pieceTries), pieceRetryMs));
    for (QCoro::Task<void> &lane : lanes)
        co_await std::move(lane);
    co_return batch->hashes;
}

} // namespace qm
