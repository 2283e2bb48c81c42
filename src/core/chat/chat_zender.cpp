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
#include <QHash>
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

// The route of a send: a conversation held from an order's or the shop's identity belongs to the
// hidden market, and goes through Tor alone (asked in the open, the node would tie that identity
// to this device); the others by the ordinary route.
Route chatRoute(const ChatOpdracht &o)
{
    return o.order ? Route::torOnly : Route::ordinary;
}

const QString kTorNodig = QStringLiteral("this conversation speaks from an order's or your shop's name, which goes "
                                         "through Tor alone, and this device has no way into Tor now — nothing was sent");

// Shared by the lanes of one batch of sends.
struct ChatVerzending {
    explicit ChatVerzending(Route r) : route(r) {}
    Route route;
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
                QString hash = co_await zendEigen(api, batch->raws[qsizetype(i)], batch->route);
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

// A send stopped because its wallet's store closed before it left.
QM_DECLARE_ERROR(ChatGestopt);

// An attachment that did not go, as it stays in its conversation.
ChatPost chatNietVerzonden(const ChatOpdracht &o)
{
    return ChatPost{.conversation = o.conversation,
                    .text = o.attachment->name,
                    .attachment = o.attachment,
                    .at = Clock::current().nowSeconds(),
                    .allPieces = false};
}

// A text that did not go, as a post box keeps it.
ChatPost chatOnverzondenPost(ChatOnverzondenTekst tekst)
{
    const QString conversation = tekst.conversation;
    return ChatPost{.conversation = conversation, .unsent = std::move(tekst)};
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
const QString ChatZender::kLockedText = QStringLiteral("the wallet locked before this went — it was not sent");
const QString ChatZender::kEndedText = QStringLiteral("the app closed before this went — it was not sent");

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
    // A stamp still searched for when the program ends stops, so that the program can; the texts
    // that wait are kept first.
    QPointer<ChatZender> self(this);
    const WerkStop stop = _werkStop;
    onProcessEnd(
        [self, stop] {
            stop.stop();
            if (self)
                self->_opEinde();
        },
        [self] {
            return self
                && (self->_running || self->_postOnderweg > 0
                    || (self->_eindeBewaring && !self->_eindeBewaring->isFinished()));
        });
    // Said while the store still holds the closing wallet's key.
    connect(&book, &ChatBook::sluitAf, this, &ChatZender::_sluitAf, Qt::DirectConnection);
    connect(&book, &ChatBook::changed, this, &ChatZender::_opBoek);
    // A store that is open already has what it kept for its wallet taken now.
    _opBoek();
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
    if (!_book || !_book->open()) {
        chatZeg(uitslag, ChatUitslag{false, QStringLiteral("the wallet is locked"), ++_volgende});
        return future;
    }
    opdracht.eigenaar = _book->eigenaar();
    // The same text again to a group that some members have: it goes to the rest alone. Any other
    // send to the conversation leaves that behind.
    if (!opdracht.attachment) {
        for (auto it = _rest.begin(); it != _rest.end(); ++it) {
            if (it->eigenaar == opdracht.eigenaar && it->conversation == opdracht.conversation && it->text == opdracht.text) {
                opdracht.rest = it->members;
                break;
            }
        }
        if (std::erase_if(_rest, [&](const Rest &r) {
                return r.eigenaar == opdracht.eigenaar && r.conversation == opdracht.conversation;
            }) > 0)
            _gehoudenGewijzigd(opdracht.eigenaar);
    }
    _wachtrij.push_back(Wachtend{std::move(opdracht), std::move(uitslag), ++_volgende});
    _pump();
    return future;
}

const ChatOpdracht *ChatZender::kept() const
{
    if (!_kept || !_book || !_book->open() || _keptVan != _book->eigenaar())
        return nullptr;
    for (const Wachtend &w : _wachtrij)
        if (w.opdracht.attachment && w.opdracht.eigenaar == _book->eigenaar())
            return &w.opdracht;
    return nullptr;
}

QFuture<ChatUitslag> ChatZender::sendKeptAgain()
{
    const ChatOpdracht *held = kept();
    const auto head = std::find_if(_wachtrij.begin(), _wachtrij.end(), [&](const Wachtend &w) { return &w.opdracht == held; });
    if (!held || head == _wachtrij.end())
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
    const ChatOpdracht *held = kept();
    if (!held)
        return;
    const auto head = std::find_if(_wachtrij.begin(), _wachtrij.end(), [&](const Wachtend &w) { return &w.opdracht == held; });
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
    if (!_book || !_book->open())
        return std::nullopt;
    const QString eigenaar = _book->eigenaar();
    // Oldest first, as long as they go to the same members: texts joined into one go together.
    std::optional<ChatOnverzonden> out;
    std::optional<QStringList> members;
    for (auto it = _unsent.begin(); it != _unsent.end();) {
        if (it->eigenaar != eigenaar || it->conversation != conversation) {
            ++it;
            continue;
        }
        if (members && it->rest != *members) {
            out->more = true;
            break;
        }
        members = it->rest;
        if (!out)
            out.emplace();
        else
            out->text += QLatin1Char('\n');
        out->text += it->tekst.text;
        out->status = it->tekst.status;
        it = _unsent.erase(it);
    }
    if (!out)
        return out;
    // A group text that some members have goes on to the rest when it is sent as it is.
    if (!members->isEmpty())
        _rest.push_back(Rest{eigenaar, conversation, out->text, *members});
    _gehoudenGewijzigd(eigenaar);
    return out;
}

void ChatZender::taken(std::uint64_t send)
{
    // A group text that some members have goes on to the rest when the screen sends it again.
    QString eigenaar;
    for (const Onverzonden &u : _unsent) {
        if (u.nummer != send)
            continue;
        eigenaar = u.eigenaar;
        if (!u.rest.isEmpty())
            _rest.push_back(Rest{u.eigenaar, u.conversation, u.tekst.text, u.rest});
    }
    if (std::erase_if(_unsent, [send](const Onverzonden &u) { return u.nummer == send; }) > 0)
        _gehoudenGewijzigd(eigenaar);
}

void ChatZender::_pump()
{
    if (_running || _einde || !_book || !_book->open())
        return;
    // The first of the open wallet's that may go: a kept note holds back the attachments behind
    // it, not the texts.
    const QString eigenaar = _book->eigenaar();
    const auto next = std::find_if(_wachtrij.begin(), _wachtrij.end(), [&](const Wachtend &w) {
        return w.opdracht.eigenaar == eigenaar && !(_kept && _keptVan == eigenaar && w.opdracht.attachment);
    });
    if (next == _wachtrij.end())
        return;
    Wachtend item = *next;
    _running = true;
    _huidigEigenaar = eigenaar;
    _huidigeStop = WerkStop();
    if (_werkStop.stopped())
        _huidigeStop.stop();
    _huidigVertrokken = false;
    _huidigBewaard = false;
    _huidigNummer = item.nummer;
    emit changed();
    startDetached(chatGeteld(_run(std::move(item))));
}

void ChatZender::_nogVan(const ChatOpdracht &o) const
{
    if (_einde)
        throw ChatGestopt(kEndedText);
    if (!_book || !_book->open() || _book->eigenaar() != o.eigenaar)
        throw ChatGestopt(kLockedText);
}

void ChatZender::_boek(TeBoeken entry)
{
    const ChatPost &p = entry.post;
    if (_book && _book->open() && _book->eigenaar() == entry.eigenaar) {
        if (p.unsent) {
            _unsent.push_back(Onverzonden{0, p.conversation, ChatOnverzonden{p.unsent->text, p.unsent->status},
                                          entry.eigenaar, p.unsent->rest});
            _gehoudenGewijzigd(entry.eigenaar);
        } else if (p.attachment) {
            _book->rememberAttachment(p.conversation, *p.attachment, p.at, p.hash, p.allPieces);
        } else {
            _book->remember(p.conversation, p.text, p.at, p.hash);
        }
        return;
    }
    // Its store holds its key and is reading: taken in as it opens.
    if (_book && _book->eigenaar() == entry.eigenaar) {
        _teBoeken.push_back(std::move(entry));
        return;
    }
    _naarPostbus(std::move(entry));
}

void ChatZender::_naarPostbus(TeBoeken entry)
{
    if (!_book || !_book->heeftPostbus(entry.eigenaar)) {
        _teBoeken.push_back(std::move(entry));
        return;
    }
    QFuture<void> writing = _book->legInPostbus(entry.eigenaar, entry.post);
    ++_postOnderweg;
    startDetached(chatGeteld(_postbusOfHier(std::move(writing), std::move(entry))));
}

QCoro::Task<void> ChatZender::_postbusOfHier(QFuture<void> writing, TeBoeken entry)
{
    QPointer<ChatZender> self(this);
    bool kept = true;
    try {
        co_await writing;
    } catch (const std::exception &) {
        kept = false;
    }
    if (!self)
        co_return;
    --_postOnderweg;
    if (kept)
        co_return;
    // Kept here for as long as the program runs: recorded once its store is open.
    if (_book && _book->open() && _book->eigenaar() == entry.eigenaar)
        _boek(std::move(entry));
    else
        _teBoeken.push_back(std::move(entry));
}

void ChatZender::_gehoudenGewijzigd(const QString &eigenaar)
{
    if (!_book || !_book->open() || _book->eigenaar() != eigenaar)
        return;
    try {
        _book->bewaarOnverzonden(_teBewaren(eigenaar));
    } catch (const std::exception &) {
    }
}

std::vector<ChatOnverzondenTekst> ChatZender::_teBewaren(const QString &eigenaar)
{
    std::vector<ChatOnverzondenTekst> out;
    // Oldest first: those that did not go, then the group texts some members have.
    for (const Onverzonden &u : _unsent)
        if (u.eigenaar == eigenaar)
            out.push_back(ChatOnverzondenTekst{u.conversation, u.tekst.text, u.tekst.status, u.rest});
    for (const Rest &r : _rest)
        if (r.eigenaar == eigenaar)
            out.push_back(ChatOnverzondenTekst{r.conversation, r.text, QString(), r.members});
    return out;
}

void ChatZender::_stop(const QString &why, bool closes)
{
    const QString eigenaar = _book->eigenaar();
    // Kept sealed for the wallet whose key the store holds, and nowhere in the clear: in its store
    // when that is open, else (still reading) in its post box.
    const bool sealed = _book->open();
    const bool runs = _running && _huidigEigenaar == eigenaar;
    const auto keep = [&](ChatPost post) {
        TeBoeken entry{eigenaar, std::move(post)};
        if (sealed)
            _boek(std::move(entry));
        else
            _naarPostbus(std::move(entry));
    };
    // The texts that wait (and the running one, unless something of it may have left) join those
    // kept, with `why`.
    for (const Wachtend &w : _wachtrij) {
        const bool running = runs && w.nummer == _huidigNummer;
        if (w.opdracht.eigenaar == eigenaar && !w.opdracht.attachment && !(running && _huidigVertrokken))
            _unsent.push_back(Onverzonden{w.nummer, w.opdracht.conversation, ChatOnverzonden{w.opdracht.text, why},
                                          eigenaar, w.opdracht.rest});
    }
    std::vector<ChatOnverzondenTekst> texts = _teBewaren(eigenaar);
    if (sealed) {
        try {
            _book->bewaarOnverzonden(std::move(texts));
        } catch (const std::exception &) {
        }
    } else {
        for (ChatOnverzondenTekst &t : texts)
            keep(chatOnverzondenPost(std::move(t)));
    }
    // A store that closes has them now; one that stays open (the end) keeps them here as well, so
    // that what is written later still holds them.
    if (closes || !sealed) {
        std::erase_if(_unsent, [&](const Onverzonden &u) { return u.eigenaar == eigenaar; });
        std::erase_if(_rest, [&](const Rest &r) { return r.eigenaar == eigenaar; });
    }
    // The attachments that did not go stay in their conversations, as not sent.
    for (const Wachtend &w : _wachtrij) {
        const bool running = runs && w.nummer == _huidigNummer;
        if (w.opdracht.eigenaar == eigenaar && w.opdracht.attachment && !(running && _huidigVertrokken))
            keep(chatNietVerzonden(w.opdracht));
    }
    if (_kept && _keptVan == eigenaar)
        _kept = false;
    // What has not left stops: the running send's stamp search, and the sends that wait. The
    // running one, kept already unless something of it may have left, ends by itself.
    if (runs) {
        _huidigeStop.stop();
        _huidigBewaard = !_huidigVertrokken;
    }
    for (auto it = _wachtrij.begin(); it != _wachtrij.end();) {
        if (it->opdracht.eigenaar != eigenaar || (runs && it->nummer == _huidigNummer)) {
            ++it;
            continue;
        }
        chatZeg(it->uitslag, ChatUitslag{false, why, it->nummer, true});
        it = _wachtrij.erase(it);
    }
}

void ChatZender::_sluitAf()
{
    if (!_book)
        return;
    _stop(kLockedText, true);
    emit changed();
}

void ChatZender::_opBoek()
{
    if (!_book)
        return;
    const QString eigenaar = _book->open() ? _book->eigenaar() : QString();
    if (eigenaar == _geopend)
        return;
    _geopend = eigenaar;
    if (eigenaar.isEmpty())
        return;
    // What this wallet's store kept (before anything kept here meanwhile), and what its sends
    // left for it while it was closed.
    std::vector<Onverzonden> kept;
    for (ChatOnverzondenTekst &t : _book->neemOnverzonden())
        kept.push_back(Onverzonden{0, t.conversation, ChatOnverzonden{t.text, t.status}, eigenaar, t.rest});
    _unsent.insert(_unsent.begin(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    std::vector<TeBoeken> due;
    for (auto it = _teBoeken.begin(); it != _teBoeken.end();) {
        if (it->eigenaar == eigenaar) {
            due.push_back(std::move(*it));
            it = _teBoeken.erase(it);
        } else {
            ++it;
        }
    }
    for (TeBoeken &entry : due) {
        try {
            _boek(std::move(entry));
        } catch (const std::exception &) {
        }
    }
    emit changed();
    _pump();
}

void ChatZender::_opEinde()
{
    if (_einde)
        return;
    _einde = true;
    _werkStop.stop();
    _huidigeStop.stop();
    if (!_book)
        return;
    // Nothing more leaves: what waits is kept for the wallet whose key the store holds.
    if (!_book->eigenaar().isEmpty()) {
        try {
            _stop(kEndedText, false);
        } catch (const std::exception &) {
        }
    }
    for (auto it = _wachtrij.begin(); it != _wachtrij.end();) {
        if (_running && it->nummer == _huidigNummer) {
            ++it;
            continue;
        }
        chatZeg(it->uitslag, ChatUitslag{false, kEndedText, it->nummer, true});
        it = _wachtrij.erase(it);
    }
    _eindeBewaring = _book->alleGeschreven();
    emit changed();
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
    } catch (const ChatGestopt &e) {
        result = ChatUitslag{false, e.text(), 0, true};
    } catch (const std::exception &e) {
        result = ChatUitslag{false, displayText(e)};
    }
    result.send = nummer;
    if (!self) {
        chatZeg(item.uitslag, result);
        co_return;
    }
    _running = false;
    // Its store closed while it ran, or the program ends: whatever of it did not go stays with that
    // wallet (it is kept already when the store kept it as it stopped).
    const bool alKept = _huidigBewaard;
    _huidigBewaard = false;
    const bool gestopt = result.gestopt || alKept
                         || item.opdracht.eigenaar != (_book && _book->open() ? _book->eigenaar() : QString());
    if (gestopt && !result.sent)
        result.gestopt = true;
    if (!_progress.isEmpty()) {
        _progress.clear();
        emit progressChanged();
    }
    const auto at = std::find_if(_wachtrij.begin(), _wachtrij.end(),
                                 [&](const Wachtend &w) { return w.uitslag == item.uitslag; });
    // A voice note that did not go stays first among the attachments: nothing recorded is lost.
    // One its closed store stopped stays in its conversation instead.
    const bool keep = !result.sent && !gestopt && item.opdracht.attachment
                      && item.opdracht.attachment->kind == AttachmentKind::voice;
    if (keep) {
        _kept = true;
        _keptVan = item.opdracht.eigenaar;
    } else if (at != _wachtrij.end())
        _wachtrij.erase(at);
    // A text that did not go is kept for a screen of its wallet that opens its conversation,
    // unless the one that handed it over takes it back (`taken`); an attachment its closed store
    // stopped stays in its conversation as not sent. What the store kept as it closed is not kept
    // twice.
    const bool open = _book && _book->open() && _book->eigenaar() == item.opdracht.eigenaar;
    if (!result.sent && !(gestopt && alKept)) {
        const QStringList rest = result.rest.isEmpty() ? item.opdracht.rest : result.rest;
        if (isText && open) {
            _unsent.push_back(Onverzonden{nummer, item.opdracht.conversation,
                                          ChatOnverzonden{item.opdracht.text, result.status}, item.opdracht.eigenaar, rest});
            _gehoudenGewijzigd(item.opdracht.eigenaar);
        } else if (isText) {
            ChatOnverzondenTekst tekst{item.opdracht.conversation, item.opdracht.text, result.status, rest};
            _boek(TeBoeken{item.opdracht.eigenaar, chatOnverzondenPost(std::move(tekst))});
        } else if (gestopt) {
            _boek(TeBoeken{item.opdracht.eigenaar, chatNietVerzonden(item.opdracht)});
        }
    }
    // At the end, what this send recorded is on disk before the program goes.
    if (_einde && _book)
        _eindeBewaring = _book->alleGeschreven();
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
    // Asked before anything is sealed, stepped or sent: without a way into Tor nothing of such a
    // conversation goes out, and not in the open either.
    if (chatRoute(o).isTorOnly() && !ApiService::torReady())
        throw SealedException(kTorNodig);
    QPointer<ChatBook> book = _book;
    if (book->messenger().isEmpty()) {
        co_await book->discover(o.candidates, chatRoute(o));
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
    _nogVan(o);
    // Before the chain's first answer its id reads 0: nothing is sealed or signed for that.
    const ChatKetting chain = o.chain();
    QStringList recipients;
    std::optional<ChatGroup> group;
    if (isGroup) {
        group = chatGroupStill(*book, o.conversation);
        for (const QString &member : group->members)
            if (member != o.sender.id() && (o.rest.isEmpty() || o.rest.contains(member)))
                recipients.append(member);
    } else {
        // A conversation held from an order's or the shop's identity is with its peer.
        recipients.append(gesprekPeer(o.conversation));
    }
    if (recipients.isEmpty())
        throw SealedException(kNobodyElseText);
    // Named while the store is open: a lock may close it before the outcome is said.
    QHash<QString, QString> names;
    for (const QString &recipient : recipients)
        names.insert(recipient, book->nameOf(recipient));
    const Envelope base = chatBasis(o.sender.id(), o.text, group ? &*group : nullptr);
    const WerkStop stop = _huidigeStop;
    // A text sent again to the members of a group that did not get it is recorded already.
    bool recorded = !o.rest.isEmpty();
    QStringList have, missing;
    QString failure;
    for (qsizetype i = 0; i < recipients.size(); ++i) {
        const QString &recipientId = recipients[i];
        try {
            // The store closed after a copy went: the members after it do not get it now.
            _nogVan(o);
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
            _nogVan(o);
            const QString raw = chatTransactie(sealed, data, chain.chainId, messenger);
            _huidigVertrokken = true;
            const QString hash = co_await zendEigen(o.service, raw, chatRoute(o));
            if (!self || !book)
                throw Error(QStringLiteral("the chat store went away"));
            have.append(recipientId);
            // Recorded once, as soon as one copy went: in the store of the wallet that sent it.
            if (!recorded) {
                recorded = true;
                ChatPost post{.conversation = o.conversation, .text = o.text, .hash = hash, .at = Clock::current().nowSeconds()};
                _boek(TeBoeken{o.eigenaar, std::move(post)});
            }
        } catch (const ChatGestopt &) {
            if (have.isEmpty() && !recorded)
                throw;
            missing += recipients.mid(i);
            failure = kLockedText;
            break;
        } catch (const std::exception &e) {
            // A contact's text, or a group text that reached nobody, did not go.
            if (!isGroup)
                throw;
            missing.append(recipientId);
            failure = displayText(e);
        }
    }
    if (!missing.isEmpty()) {
        if (have.isEmpty() && o.rest.isEmpty())
            throw Error(failure);
        QStringList named;
        for (const QString &m : missing)
            named << names.value(m);
        ChatUitslag partly{false, named.join(QStringLiteral(", ")) + QStringLiteral(" did not get it (") + failure
                                      + QStringLiteral(") — the others have it; send it again and it goes to ")
                                      + (missing.size() == 1 ? QStringLiteral("them") : QStringLiteral("those"))
                                      + QStringLiteral(" alone")};
        partly.rest = missing;
        partly.gestopt = failure == kLockedText;
        co_return partly;
    }
    co_return ChatUitslag{true, QString()};
}

QCoro::Task<Bytes> ChatZender::berichtData(SealedMessage sealed, ChatKetting chain, WerkStop stop)
{
    Bytes calldata = Messenger::calldataBytes(sealed.ephemeral, sealed.blob, std::uint8_t(sealed.viewTag));
    if (chain.workBits < 1)
        co_return calldata;
    Bytes anchored = metAnker(calldata, chain.tip);
    Bytes stamped = co_await metWerkApart(sealed.sender.address(), std::move(anchored), chain.workBits, std::move(stop));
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
    _nogVan(o);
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
        const QString peer = gesprekPeer(o.conversation);
        ChatOntvanger contact{peer, ChatIdentity::decode(peer), std::nullopt};
        contact.ratchet = book->ratchetWith(o.sender, peer, true, o.order);
        recipients.push_back(std::move(contact));
    }
    if (recipients.empty())
        throw SealedException(kNobodyElseText);
    // Hundreds of boxes: sealed in a worker, so that the screen keeps drawing. Nothing else sends
    // meanwhile, so the ratchet is where the worker found it when its steps come back.
    VerzegeldeStukken pieces = co_await verzegelStukkenApart(o.sender, attachment, group, std::move(recipients));
    if (!self || !book)
        throw Error(QStringLiteral("the chat store went away"));
    _nogVan(o);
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
    _nogVan(o);
    _huidigVertrokken = true;
    const int total = int(raws.size());
    _progress = QStringLiteral("0/%1").arg(total);
    emit progressChanged();
    const std::vector<std::optional<QString>> hashes = co_await _verstuurAlle(o.service, raws, chatRoute(o));
    // Sent: recorded in the store.
    if (!book)
        throw Error(QStringLiteral("the chat store went away"));
    const auto firstSent = std::find_if(hashes.begin(), hashes.end(), [](const auto &h) { return h.has_value(); });
    if (firstSent == hashes.end())
        throw SealedException(QStringLiteral("no piece reached the chain"));
    const auto failed = std::count_if(hashes.begin(), hashes.end(), [](const auto &h) { return !h; });
    // In the store of the wallet that sent it, now or once it opens again.
    ChatPost post{.conversation = o.conversation,
                  .text = attachment.name,
                  .attachment = attachment,
                  .hash = **firstSent,
                  .at = Clock::current().nowSeconds(),
                  .allPieces = failed == 0};
    _boek(TeBoeken{o.eigenaar, std::move(post)});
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
        data = co_await metWerkBundelApart(std::move(jobs), chain.workBits, _huidigeStop);
        if (!self)
            throw Error(QStringLiteral("the chat store went away"));
    }
    QStringList raws = co_await tekenChatTransactiesApart(boxes, std::move(data), chain.chainId, messenger);
    co_return raws;
}

QCoro::Task<std::vector<std::optional<QString>>> ChatZender::_verstuurAlle(std::shared_ptr<ApiService> service,
                                                                           QStringList raws, Route route)
{
    QPointer<ChatZender> self(this);
    auto batch = std::make_shared<ChatVerzending>(route);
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
