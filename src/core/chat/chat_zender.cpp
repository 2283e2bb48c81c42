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

// How one transaction of a send ended: not tried (stopped first), on the chain, refused (the
// chain's own refusal, or it never left this device), or not known (it may have left, and the
// chain does not show it yet or could not be asked).
enum class ChatTxUit { open, gegaan, geweigerd, onzeker };

// Said after a failure that may have come once the transaction had left.
const QString kMayHaveGone =
    QStringLiteral(" — it may still reach the chain: send it again and it goes as the same message, so it never "
                   "arrives twice");

// Shared by the lanes of one send.
struct ChatBanen {
    explicit ChatBanen(Route r) : route(r) {}
    // Every transaction of a send goes by the route of its conversation.
    Route route;
    QStringList raws;
    std::vector<std::size_t> todo;  // the transactions to send, in order
    std::vector<ChatTxUit> uit;     // per transaction
    QString fout;                   // the last failure's text
    std::size_t next = 0;
    int finished = 0;
    // A lock or the program's end: no transaction more leaves.
    WerkStop stop;
    std::function<void(std::size_t, const QString &)> gegaan;
    std::function<void(int)> progress;
};

// One lane: takes the next transaction until none is left or the send is stopped; each goes out
// up to `tries` times (the same signed bytes: a second copy of a transaction the chain already has
// changes nothing).
QCoro::Task<void> chatZendBaan(std::shared_ptr<ApiService> api, std::shared_ptr<ChatBanen> banen, int tries, int retryMs)
{
    while (!banen->stop.stopped() && banen->next < banen->todo.size()) {
        const std::size_t i = banen->todo[banen->next++];
        for (int attempt = 0; attempt < tries; ++attempt) {
            if (attempt > 0) {
                if (banen->stop.stopped())
                    break;
                const std::chrono::milliseconds pause(retryMs * attempt);
                co_await QCoro::sleepFor(pause);
                if (banen->stop.stopped())
                    break;
            }
            std::optional<QString> hash;
            try {
                QString answer = co_await zendEigen(api, banen->raws[qsizetype(i)], banen->route);
                hash = std::move(answer);
            } catch (const ZendOnzekerError &e) {
                banen->uit[i] = ChatTxUit::onzeker;
                banen->fout = displayText(e);
            } catch (const std::exception &e) {
                // Only the chain's refusal or a send that never left lets it go; an answer lost
                // after the bytes left may still be mined, though the look-up does not see it yet.
                // A refusal of a later try (the node has the first: "already known") does not
                // undo that.
                if (kanNietAankomen(e) && banen->uit[i] != ChatTxUit::onzeker) {
                    banen->uit[i] = ChatTxUit::geweigerd;
                    banen->fout = displayText(e);
                } else {
                    banen->uit[i] = ChatTxUit::onzeker;
                    banen->fout = displayText(e) + kMayHaveGone;
                }
            }
            if (hash) {
                banen->uit[i] = ChatTxUit::gegaan;
                if (banen->gegaan)
                    banen->gegaan(i, *hash);
                break;
            }
        }
        ++banen->finished;
        if (banen->progress)
            banen->progress(banen->finished);
    }
}

// What a group text that some members did not get says: who, and why; the others have it.
QString chatNietIedereen(const QStringList &missing, const QString &failure)
{
    return missing.join(QStringLiteral(", ")) + QStringLiteral(" did not get it (") + failure
           + QStringLiteral(") — the others have it; send it again and it goes to ")
           + (missing.size() == 1 ? QStringLiteral("them") : QStringLiteral("those")) + QStringLiteral(" alone");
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
const QString ChatZender::kCutText =
    QStringLiteral("the app closed while this was going out — send it again and what went does not go twice");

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
    // Nothing more of the send that runs leaves once its store has gone.
    _huidigeStop.stop();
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
                opdracht.vervolg = it->onderweg;
                break;
            }
        }
        // Another text in its place: what of the earlier one did not go is let go.
        QStringList losgelaten;
        if (std::erase_if(_rest, [&](const Rest &r) {
                const bool here = r.eigenaar == opdracht.eigenaar && r.conversation == opdracht.conversation;
                if (here && !r.onderweg.isEmpty() && r.onderweg != opdracht.vervolg)
                    losgelaten << r.onderweg;
                return here;
            }) > 0)
            _gehoudenGewijzigd(opdracht.eigenaar);
        for (const QString &id : losgelaten)
            _book->laatOnderwegGaan(id, false);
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
    QString onderweg;
    for (auto it = _unsent.begin(); it != _unsent.end();) {
        if (it->eigenaar != eigenaar || it->conversation != conversation) {
            ++it;
            continue;
        }
        // A text some of which may have left goes alone, as the transactions it was.
        if (members && (it->rest != *members || !it->onderweg.isEmpty() || !onderweg.isEmpty())) {
            out->more = true;
            break;
        }
        members = it->rest;
        onderweg = it->onderweg;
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
    if (!members->isEmpty() || !onderweg.isEmpty())
        _rest.push_back(Rest{eigenaar, conversation, out->text, *members, onderweg});
    _gehoudenGewijzigd(eigenaar);
    return out;
}

ChatZender::ElderVerzonden::ElderVerzonden(ChatZender &zender, QString id) : _zender(&zender), _id(std::move(id))
{
    zender._elders.insert(_id);
}

ChatZender::ElderVerzonden::~ElderVerzonden()
{
    if (_zender)
        _zender->_elders.erase(_id);
}

void ChatZender::neemTerug(const QString &id, const QString &status)
{
    if (!_book || !_book->open())
        return;
    const QString eigenaar = _book->eigenaar();
    const ChatOnderweg *send = _book->onderwegVan(id);
    const auto here = [&](const auto &kept) { return kept.eigenaar == eigenaar && kept.onderweg == id; };
    if (!send || send->isAttachment() || std::any_of(_unsent.begin(), _unsent.end(), here)
        || std::any_of(_rest.begin(), _rest.end(), here))
        return;
    _unsent.push_back(Onverzonden{0, send->conversation, ChatOnverzonden{send->text, status}, eigenaar, {}, id});
    _gehoudenGewijzigd(eigenaar);
    emit changed();
}

void ChatZender::taken(std::uint64_t send)
{
    // A group text that some members have goes on to the rest when the screen sends it again.
    QString eigenaar;
    for (const Onverzonden &u : _unsent) {
        if (u.nummer != send)
            continue;
        eigenaar = u.eigenaar;
        if (!u.rest.isEmpty() || !u.onderweg.isEmpty())
            _rest.push_back(Rest{u.eigenaar, u.conversation, u.tekst.text, u.rest, u.onderweg});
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
    _huidigId.clear();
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
                                          entry.eigenaar, p.unsent->rest, p.unsent->onderweg});
            _gehoudenGewijzigd(entry.eigenaar);
        } else if (p.onderweg) {
            _book->zetOnderweg(*p.onderweg, true);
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
            out.push_back(ChatOnverzondenTekst{u.conversation, u.tekst.text, u.tekst.status, u.rest, u.onderweg});
    for (const Rest &r : _rest)
        if (r.eigenaar == eigenaar)
            out.push_back(ChatOnverzondenTekst{r.conversation, r.text, QString(), r.members, r.onderweg});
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
                                          eigenaar, w.opdracht.rest, w.opdracht.vervolg});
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
    // The attachments that did not go stay in their conversations, as not sent (one under way
    // stays as it is recorded).
    for (const Wachtend &w : _wachtrij) {
        const bool running = runs && w.nummer == _huidigNummer;
        if (w.opdracht.eigenaar == eigenaar && w.opdracht.attachment && !(running && _huidigVertrokken)
            && !_book->onderwegVan(QStringLiteral("att-") + w.opdracht.attachment->id))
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
        kept.push_back(Onverzonden{0, t.conversation, ChatOnverzonden{t.text, t.status}, eigenaar, t.rest, t.onderweg});
    _unsent.insert(_unsent.begin(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    // A text under way when the program last ended, with nothing said of it (it went down before
    // the send could end): back to its conversation, to go on as it was when it is sent again.
    const auto genoemd = [&](const QString &id) {
        return std::any_of(_unsent.begin(), _unsent.end(), [&](const Onverzonden &u) { return u.eigenaar == eigenaar && u.onderweg == id; })
               || std::any_of(_rest.begin(), _rest.end(), [&](const Rest &r) { return r.eigenaar == eigenaar && r.onderweg == id; });
    };
    bool afgebroken = false;
    for (const auto &[id, send] : _book->onderweg()) {
        if (send.isAttachment() || loopt(id) || genoemd(id))
            continue;
        QStringList missing, named;
        for (std::size_t i = 0; i < send.weg.size(); ++i) {
            if (!send.weg[i] && !missing.contains(send.naar[qsizetype(i)])) {
                missing << send.naar[qsizetype(i)];
                named << _book->nameOf(send.naar[qsizetype(i)]);
            }
        }
        const bool sommigen = send.gegaan() > 0 && isGroupId(send.conversation);
        const QString status =
            sommigen ? chatNietIedereen(named, QStringLiteral("the app closed while it went out")) : kCutText;
        _unsent.push_back(Onverzonden{0, send.conversation, ChatOnverzonden{send.text, status}, eigenaar,
                                      sommigen ? missing : QStringList(), id});
        afgebroken = true;
    }
    if (afgebroken)
        _gehoudenGewijzigd(eigenaar);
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
    _huidigId.clear();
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
        const QString onderweg = result.onderweg.isEmpty() ? item.opdracht.vervolg : result.onderweg;
        if (isText && open) {
            _unsent.push_back(Onverzonden{nummer, item.opdracht.conversation,
                                          ChatOnverzonden{item.opdracht.text, result.status}, item.opdracht.eigenaar, rest,
                                          onderweg});
            _gehoudenGewijzigd(item.opdracht.eigenaar);
        } else if (isText) {
            ChatOnverzondenTekst tekst{item.opdracht.conversation, item.opdracht.text, result.status, rest, onderweg};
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
    // Some of it may have left already: it goes on as the transactions it was.
    if (!o.vervolg.isEmpty() && book->onderwegVan(o.vervolg)) {
        QCoro::Task<ChatUitslag> going = _vervolg(std::move(o));
        ChatUitslag out = co_await std::move(going);
        co_return out;
    }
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
    const Envelope base = chatBasis(o.sender.id(), o.text, group ? &*group : nullptr);
    // Every copy is sealed (a contact's through the ratchet, whose step is on disk before anything
    // else happens to it), stamped and signed before the first one leaves.
    std::vector<SealedMessage> sealed;
    std::vector<ChatStap> before;
    for (const QString &recipientId : recipients) {
        ChatOntvanger recipient{recipientId, ChatIdentity::decode(recipientId), std::nullopt};
        const SecretBytes authKey = _authKey(o.sender.keys().spend(), recipient.to.view());
        Ratchet *ratchet = isGroup ? nullptr : &book->ratchetWith(o.sender, recipientId, true, o.order);
        if (ratchet)
            recipient.ratchet = *ratchet;
        sealed.push_back(verzegelVoor(base, recipient, authKey));
        if (ratchet) {
            before.emplace_back(recipientId, *ratchet);
            *ratchet = *recipient.ratchet;
        }
    }
    if (!before.empty()) {
        QCoro::Task<void> storing = chatStappenBewaard(book.data(), o.sender, o.order, std::move(before));
        co_await std::move(storing);
        if (!self || !book)
            throw Error(QStringLiteral("the chat store went away"));
    }
    const QStringList raws = co_await _tekenAlle(std::move(sealed), chain, messenger);
    if (!self || !book)
        throw Error(QStringLiteral("the chat store went away"));
    _nogVan(o);
    ChatOnderweg send;
    send.id = QStringLiteral("tekst-") + Attachment::newId();
    send.conversation = o.conversation;
    send.text = o.text;
    send.at = Clock::current().nowSeconds();
    send.naar = recipients;
    send.eerste = transactieHash(raws.front());
    // A text sent again to the members of a group that did not get it is recorded already.
    send.geboekt = !o.rest.isEmpty();
    QCoro::Task<ChatUitslag> going = _schrijfOp(std::move(o), std::move(send), raws);
    ChatUitslag out = co_await std::move(going);
    co_return out;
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
    // An attachment some of which went already goes on as the pieces it was: none twice, and the
    // other side's ratchet sees no gap.
    const QString id = QStringLiteral("att-") + attachment.id;
    if (book->onderwegVan(id)) {
        o.vervolg = id;
        QCoro::Task<ChatUitslag> going = _vervolg(std::move(o));
        ChatUitslag out = co_await std::move(going);
        co_return out;
    }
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
    if (raws.isEmpty())
        throw SealedException(QStringLiteral("no piece reached the chain"));
    ChatOnderweg send;
    send.id = id;
    send.conversation = o.conversation;
    send.text = attachment.name;
    send.at = Clock::current().nowSeconds();
    send.eerste = transactieHash(raws.front());
    QCoro::Task<ChatUitslag> going = _schrijfOp(std::move(o), std::move(send), raws);
    ChatUitslag out = co_await std::move(going);
    co_return out;
}

QCoro::Task<ChatUitslag> ChatZender::_schrijfOp(ChatOpdracht o, ChatOnderweg send, QStringList raws)
{
    QPointer<ChatZender> self(this);
    QPointer<ChatBook> book = _book;
    const QString eigenaar = book->eigenaar();
    const QString id = send.id;
    // From here on what happens to it is this send's own to record: a lock keeps nothing of it.
    _huidigVertrokken = true;
    _huidigId = id;
    // An attachment's message stands in its conversation from now on.
    std::optional<Attachment> message = send.isAttachment() ? o.attachment : std::nullopt;
    QFuture<void> writing = book->beginOnderweg(std::move(send), raws, std::move(message));
    // As the store holds it (its file named): a lock may forget it before the write ends.
    ChatOnderweg written = *book->onderwegVan(id);
    emit changed();
    std::optional<QString> failure;
    try {
        co_await writing;
    } catch (const PreferencesError &error) {
        failure = error.text();
    }
    if (!self || !book)
        throw Error(QStringLiteral("the chat store went away"));
    if (failure) {
        // Not on disk: nothing of it leaves.
        if (book->open() && book->eigenaar() == eigenaar)
            book->laatOnderwegGaan(id, true);
        _huidigId.clear();
        throw SealedException(notSentText(*failure));
    }
    const Route route = chatRoute(o);
    QCoro::Task<ChatUitslag> going = _verstuur(std::move(o), std::move(written), std::move(raws), route);
    ChatUitslag out = co_await std::move(going);
    co_return out;
}

QCoro::Task<ChatUitslag> ChatZender::_vervolg(ChatOpdracht o)
{
    QPointer<ChatZender> self(this);
    QPointer<ChatBook> book = _book;
    const ChatOnderweg send = *book->onderwegVan(o.vervolg);
    // The rest goes the way the send began: through Tor alone when it was made in an order's or
    // the shop's conversation or went so (a note about the hidden market), and without a way into
    // Tor nothing of it goes out.
    const Route route = chatRoute(o).isTorOnly() || gesprekIdentiteit(send.conversation) || send.torOnly
        ? Route::torOnly
        : Route::ordinary;
    if (route.isTorOnly() && !ApiService::torReady())
        throw SealedException(kTorNodig);
    QFuture<QStringList> reading = book->onderwegTransacties(send.id);
    std::optional<QString> failure;
    QStringList raws;
    try {
        raws = co_await reading;
    } catch (const PreferencesError &error) {
        failure = error.text();
    }
    if (!self || !book)
        throw Error(QStringLiteral("the chat store went away"));
    // The send stays as it is recorded: sent again, it tries again.
    if (failure)
        throw SealedException(*failure);
    _nogVan(o);
    _huidigVertrokken = true;
    _huidigId = send.id;
    emit changed();
    QCoro::Task<ChatUitslag> going = _verstuur(std::move(o), send, std::move(raws), route);
    ChatUitslag out = co_await std::move(going);
    co_return out;
}

void ChatZender::_werkBij(const QString &eigenaar, const ChatOnderweg &send, bool laatste)
{
    if (_book && _book->open() && _book->eigenaar() == eigenaar) {
        _book->zetOnderweg(send, laatste);
        return;
    }
    // Its store is closed: the state it stopped in goes to that wallet's post box.
    if (laatste)
        _boek(TeBoeken{eigenaar, ChatPost{.conversation = send.conversation, .onderweg = send}});
}

QCoro::Task<ChatUitslag> ChatZender::_verstuur(ChatOpdracht o, ChatOnderweg send, QStringList raws, Route route)
{
    QPointer<ChatZender> self(this);
    QPointer<ChatBook> book = _book;
    const bool attachment = send.isAttachment();
    // By its id: the store may have closed while the send was written down.
    const bool isGroup = isGroupId(send.conversation);
    const QString eigenaar = o.eigenaar;
    // Named while the store is open: a lock may close it before the outcome is said.
    QHash<QString, QString> names;
    for (const QString &member : send.naar)
        names.insert(member, book->nameOf(member));
    auto banen = std::make_shared<ChatBanen>(route);
    banen->raws = std::move(raws);
    banen->uit.assign(send.weg.size(), ChatTxUit::open);
    for (std::size_t i = 0; i < send.weg.size(); ++i) {
        if (send.weg[i])
            banen->uit[i] = ChatTxUit::gegaan;
        else
            banen->todo.push_back(i);
    }
    banen->stop = _huidigeStop;
    auto state = std::make_shared<ChatOnderweg>(std::move(send));
    // Marked as each transaction goes; a text is recorded as soon as its first copy went, in the
    // store of the wallet that sent it.
    banen->gegaan = [self, state, eigenaar](std::size_t i, const QString &hash) {
        state->weg[i] = true;
        if (!self)
            return;
        if (!state->geboekt) {
            state->geboekt = true;
            ChatPost post{.conversation = state->conversation, .text = state->text, .hash = hash,
                          .at = Clock::current().nowSeconds()};
            self->_boek(TeBoeken{eigenaar, std::move(post)});
        }
        self->_werkBij(eigenaar, *state, false);
    };
    const int total = int(banen->todo.size());
    if (attachment) {
        _progress = QStringLiteral("0/%1").arg(total);
        emit progressChanged();
        // Each piece says only its own progress.
        banen->progress = [self, total](int finished) {
            if (!self)
                return;
            self->_progress = QStringLiteral("%1/%2").arg(finished).arg(total);
            emit self->progressChanged();
        };
    }
    // An attachment's pieces a few at a time (hundreds of requests at once would fill the node's
    // and the route's queues), each tried again; a text's copies one after another, once.
    const int count = attachment ? std::min<int>(kPiecesAtOnce, total) : std::min(1, total);
    const int tries = attachment ? std::max(1, pieceTries) : 1;
    std::vector<QCoro::Task<void>> lanes;
    for (int i = 0; i < count; ++i)
        lanes.push_back(chatZendBaan(o.service, banen, tries, pieceRetryMs));
    for (QCoro::Task<void> &lane : lanes)
        co_await std::move(lane);
    if (!self || !book)
        throw Error(QStringLiteral("the chat store went away"));
    const ChatOnderweg &s = *state;
    // Every transaction went.
    if (s.klaar()) {
        _werkBij(eigenaar, s, true);
        co_return ChatUitslag{true, QString()};
    }
    const bool open = book->open() && book->eigenaar() == eigenaar;
    // Let go meanwhile (its message deleted): nothing more to say of it.
    if (open && !book->onderwegVan(s.id))
        co_return ChatUitslag{true, QString()};
    const bool gestopt = banen->stop.stopped();
    const bool onzeker = std::find(banen->uit.begin(), banen->uit.end(), ChatTxUit::onzeker) != banen->uit.end();
    // At the end a transaction on its way loses its answer: it may have gone.
    const QString failure = !gestopt ? banen->fout : !_einde ? kLockedText : onzeker ? kCutText : kEndedText;
    // Nothing of it reached the chain, nothing may have, and nothing stopped it: the chain refused
    // all of it, and it is let go; a later send seals it afresh. A new attachment's message goes
    // with it; one sent again stays in its conversation as not sent.
    if (s.gegaan() == 0 && !onzeker && !gestopt) {
        const bool again = !o.vervolg.isEmpty();
        if (open)
            book->laatOnderwegGaan(s.id, attachment && !again);
        if (attachment && again)
            co_return ChatUitslag{true, QStringLiteral("no piece reached the chain")};
        if (attachment)
            throw SealedException(QStringLiteral("no piece reached the chain"));
        throw Error(failure);
    }
    // What went stays gone; the rest waits with the send for the user's word.
    _werkBij(eigenaar, s, true);
    if (attachment) {
        ChatUitslag out{true, gestopt ? failure
                                      : QStringLiteral("%1 of %2 pieces did not reach the chain")
                                            .arg(s.weg.size() - std::size_t(s.gegaan()))
                                            .arg(s.weg.size())};
        out.gestopt = gestopt;
        co_return out;
    }
    QStringList missing, named;
    for (std::size_t i = 0; i < s.weg.size(); ++i) {
        const QString &member = s.naar[qsizetype(i)];
        if (!s.weg[i] && !missing.contains(member)) {
            missing << member;
            named << names.value(member);
        }
    }
    // A group text that some members have goes to the rest alone; either way it goes on as the
    // transactions it was.
    const bool sommigen = isGroup && s.gegaan() > 0;
    ChatUitslag out{false, sommigen ? chatNietIedereen(named, failure) : failure};
    if (sommigen)
        out.rest = missing;
    out.onderweg = s.id;
    out.gestopt = gestopt;
    co_return out;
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

} // namespace qm
