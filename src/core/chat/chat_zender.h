#pragma once
// The chat's sending, which belongs to the chat store and not to a screen: a text or an
// attachment handed over here is sealed (through the ratchet for a contact, whose step is on disk
// before anything leaves), stamped, signed, sent to the messenger and recorded in the store,
// whether or not the screen that asked is still there.
//
// Sends run one at a time, in the order they came: two at once would take the same ratchet step,
// and the other side could open only one of them. A voice note whose send failed is kept at the
// head of the attachments (it holds back the attachments after it, which keep their order) until
// it is sent again or dropped; texts go past it. A text whose send failed while no screen took its
// outcome is kept for its conversation, for the next screen that opens it.
//
// What the chain says (its id, the work it asks for, the newest block) is read through a function
// the screen hands over, when the send begins; the messenger is looked for among the candidates
// the screen gives when the store does not know it yet.
//
// A send belongs to the wallet whose store it was handed to (ChatBook::eigenaar): it goes only
// while that store is open. When the store locks or opens for another wallet, what has not left
// stops there (a stamp being searched for too): its texts are kept in that wallet's store, sealed,
// and come back to its composer at its next unlock; its attachments stay in their conversations
// as not sent, to be sent again from there. What a send of a closed store leaves (a transaction
// that went out meanwhile, a text or an attachment that stopped) is sealed to that wallet's post
// box on disk, and taken into its store at its next unlock, also after a restart. When the
// program ends, nothing more leaves: the texts that wait are kept the same way, the attachments as
// not sent, and a send already on its way ends and is recorded first. The texts kept for the open
// wallet (those that did not go, the group texts some members have) are on disk while they are
// kept. A group text that reached some members only is recorded once and says who has it; the
// same text sent again goes to the rest alone.
//
// Every send is written down before its first transaction leaves: all of its transactions are
// sealed, stamped and signed first, and kept with the send (ChatOnderweg) in the store, which
// marks each one as it reaches the chain. A lock or the program's end stops the transactions that
// have not left; what did not go stays with the send, as the same signed transactions, whatever
// ended it (a crash too). It goes again only when the user says so (an attachment's "Send it
// again", the text sent again from the composer), and then only what did not go: a transaction
// the chain has already is not taken twice, and a contact's ratchet sees no gap.

#include "chat/attachment.h"
#include "chat/chat_book.h"
#include "chat/werk.h"
#include "crypto/chat_identity.h"
#include "crypto/sealed.h"
#include "services/route.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace qm {

class ApiService;

// The chain as a send needs it.
struct ChatKetting {
    std::int64_t chainId = 0;   // the chain's answered id
    std::int64_t workBits = 0;  // the work a gas-free transaction must carry; 0: none
    QString tip;                // the newest block's hash, the anchor of a stamp
};
// Reads it when a send begins; throws (Error "the chain has not answered yet") when it cannot.
using ChatKettingLezer = std::function<ChatKetting()>;

// One send.
struct ChatOpdracht {
    QString conversation;
    QString text;                          // a text, or
    std::optional<Attachment> attachment;  // an attachment
    ChatIdentity sender;                   // the own identity, or the order identity of the conversation
    std::optional<std::int64_t> order;
    QStringList candidates;                // where the messenger may be
    std::shared_ptr<ApiService> service;
    ChatKettingLezer chain;
    // The wallet whose store it was handed to (set by zend).
    QString eigenaar;
    // A group text that some members have: it goes to these alone (set by zend).
    QStringList rest;
    // The send under way that this text goes on with, as the transactions it was (set by zend).
    QString vervolg;
};

// How a send ended.
struct ChatUitslag {
    bool sent = false;       // recorded in the store
    QString status;          // what the screen says ("" when everything went)
    std::uint64_t send = 0;  // the send's number (for `taken`)
    // Stopped because its wallet's store closed: the text is kept for that wallet, not for the
    // screen that handed it over.
    bool gestopt = false;
    // A group text that some members have: the members still to get it.
    QStringList rest;
    // The send under way whose transactions that did not go the text goes on with.
    QString onderweg;
};

// A text that did not go, kept for its conversation.
struct ChatOnverzonden {
    QString text;
    QString status;
    // More texts of the conversation wait behind it (they go to other members).
    bool more = false;
};

class ChatZender : public QObject {
    Q_OBJECT
public:
    // How often a piece's transaction is sent at most, the wait before a second and later try, and
    // the wait before the delivery check after a text (tests change them).
    static inline int pieceTries = 3;
    static inline int pieceRetryMs = 500;
    static inline int deliveryDelayMs = 3000;
    // Piece transactions in flight at once.
    static constexpr int kPiecesAtOnce = 4;

    static const QString kNoMessengerText;
    static const QString kNobodyElseText;
    static const QString kGroupGoneText;
    // A send stopped before it left because the wallet locked (or another one opened).
    static const QString kLockedText;
    // A text that waited when the program ended, kept for the next start.
    static const QString kEndedText;
    // What a send under way says at the next start when the program ended before it did.
    static const QString kCutText;
    // The send stopped before anything left: its ratchet step could not be stored.
    static QString notSentText(const QString &reason);

    // The engine of `book`, made on first use; it goes with the store.
    static ChatZender &of(ChatBook &book);
    // Sends that run or wait, of every engine (a test waits for none).
    static int lopend();

    explicit ChatZender(ChatBook &book);
    ~ChatZender() override;

    // Takes the send in line; the future gives its outcome once it has ended (it never fails).
    QFuture<ChatUitslag> zend(ChatOpdracht opdracht);

    // A send runs.
    bool busy() const { return _running; }
    // The send under way that runs (ChatOnderweg::id); "" when none runs or it is not written
    // down yet.
    QString loopt() const { return _running ? _huidigId : QString(); }
    // The send under way `id` runs: this engine's, or one another part of the program sends itself
    // (ElderVerzonden) while it is on its way.
    bool loopt(const QString &id) const { return !id.isEmpty() && (loopt() == id || _elders.count(id) > 0); }

    // A send under way that another part of the program sends itself (an order's note): as long as
    // this lives, the store's record of it is that send's own, not one the program's end cut short
    // (taken back to its composer), whenever the engine first looks at the store or the wallet
    // opens again meanwhile. Made before the record is written; the send says its end itself
    // (neemTerug when it may have gone).
    class ElderVerzonden {
    public:
        ElderVerzonden(ChatZender &zender, QString id);
        ElderVerzonden(const ElderVerzonden &) = delete;
        ElderVerzonden &operator=(const ElderVerzonden &) = delete;
        ~ElderVerzonden();

    private:
        QPointer<ChatZender> _zender;
        QString _id;
    };
    // The pieces of the attachment that goes, "3/525" as they finish; "" otherwise.
    const QString &progress() const { return _progress; }

    // The voice note of the open wallet whose send failed, held at the head of the attachments;
    // none when there is none.
    const ChatOpdracht *kept() const;
    // The kept note goes again (the attachments behind it follow; the future gives its outcome),
    // or is dropped.
    QFuture<ChatUitslag> sendKeptAgain();
    void dropKept();
    // Sends that wait for their turn (not the one that runs).
    int waiting() const { return int(_wachtrij.size()) - (_running ? 1 : 0); }

    // The texts of `conversation` that did not go and that no screen took back, of the wallet whose
    // store is open, oldest first on lines of their own, with the latest one's status; taken once.
    // Only texts that go to the same members come together: those after the first that goes to
    // other members (a group text some members have) wait for the next call.
    std::optional<ChatOnverzonden> takeUnsent(const QString &conversation);
    // The screen that handed over the text of send `send` has it back (it stayed in its field).
    void taken(std::uint64_t send);
    // A text sent outside this engine (an order's note) that is written down as send under way
    // `id` and may have gone: back to its conversation's composer with `status`, of the open
    // wallet, to go on as the transactions it was when it is sent again. Nothing when the store
    // does not hold that send, or it is there already.
    void neemTerug(const QString &id, const QString &status);

    // The data of one box's transaction: its calldata, anchored and stamped (in a worker that
    // `stop` ends) when the chain asks for work.
    static QCoro::Task<Bytes> berichtData(SealedMessage sealed, ChatKetting chain, WerkStop stop);

    // What the end of the program does: nothing more leaves; texts that wait are kept in the store
    // of the open wallet and its attachments recorded as not sent, and the stamp search stops. The
    // future ends once they are on disk (and, when a send on its way ends later, its record).
    void _opEinde();
    const std::optional<QFuture<void>> &_eindeBewaard() const { return _eindeBewaring; }

signals:
    // busy or the kept note changed.
    void changed();
    // progress changed.
    void progressChanged();

private:
    struct Wachtend {
        ChatOpdracht opdracht;
        std::shared_ptr<QPromise<ChatUitslag>> uitslag;
        std::uint64_t nummer = 0;
    };
    struct Onverzonden {
        std::uint64_t nummer = 0;
        QString conversation;
        ChatOnverzonden tekst;
        QString eigenaar;
        QStringList rest;
        QString onderweg;
    };
    // A group text that some members have, the members still to get it; or a text some of which
    // may have left, which goes on with its send under way.
    struct Rest {
        QString eigenaar;
        QString conversation;
        QString text;
        QStringList members;
        QString onderweg;
    };
    // What a send left for a wallet whose store is closed, kept here until it opens when it could
    // not go to that wallet's post box.
    struct TeBoeken {
        QString eigenaar;
        ChatPost post;
    };
    // The store closes for the wallet it holds (a lock, or another wallet).
    void _sluitAf();
    // The store's state changed: a wallet's store that opened takes what was kept for it.
    void _opBoek();
    // Throws kLockedText (gestopt) unless the store open is still that of `o`'s wallet.
    void _nogVan(const ChatOpdracht &o) const;
    // Records what a send left (a message that went out, an attachment or a text that did not): in
    // the open store of its wallet, else in that wallet's post box, else here until it opens.
    void _boek(TeBoeken entry);
    // Into the post box of its wallet; kept here when it cannot be written there.
    void _naarPostbus(TeBoeken entry);
    QCoro::Task<void> _postbusOfHier(QFuture<void> writing, TeBoeken entry);
    // The texts of `eigenaar` that did not go and the group texts some members still need, as the
    // store keeps them.
    std::vector<ChatOnverzondenTekst> _teBewaren(const QString &eigenaar);
    // What is kept for the open wallet changed: its texts are written again.
    void _gehoudenGewijzigd(const QString &eigenaar);
    // Ends what has not left of the sends of the wallet whose key the store holds, for the lock
    // (`closes`) or the end: its texts are kept with `why` and its attachments as not sent (in its
    // store when it is open, else in its post box); the one that runs stops before anything more
    // leaves.
    void _stop(const QString &why, bool closes);
    void _pump();
    QCoro::Task<void> _run(Wachtend item);
    QCoro::Task<ChatUitslag> _sendText(ChatOpdracht o);
    QCoro::Task<ChatUitslag> _sendAttachment(ChatOpdracht o);
    // Writes the send down with its transactions (for an attachment with its message), and sends
    // them once that is on disk; from then on its outcome is the send's own to record.
    QCoro::Task<ChatUitslag> _schrijfOp(ChatOpdracht o, ChatOnderweg send, QStringList raws);
    // Sends what of `send` did not go yet and ends with the send's outcome: every transaction went,
    // or what went is kept with the send (the lock, the end, the chain's refusal), or nothing of
    // it reached the chain and it is let go. Every transaction goes by `route`.
    QCoro::Task<ChatUitslag> _verstuur(ChatOpdracht o, ChatOnderweg send, QStringList raws, Route route);
    // The send under way `o.vervolg` again, as the transactions it was.
    QCoro::Task<ChatUitslag> _vervolg(ChatOpdracht o);
    // The send's newest state: in its wallet's store when it is open, else in its post box.
    void _werkBij(const QString &eigenaar, const ChatOnderweg &send, bool laatste);
    QCoro::Task<QString> _messenger(const ChatOpdracht &o);
    // The signed transactions of the boxes, in order (stamps in up to four workers).
    QCoro::Task<QStringList> _tekenAlle(std::vector<SealedMessage> sealed, ChatKetting chain, QString messenger);
    QCoro::Task<void> _deliveryLater();

    QPointer<ChatBook> _book;
    std::deque<Wachtend> _wachtrij;
    bool _running = false;
    // The head of the attachments of wallet `_keptVan` is a voice note whose send failed.
    bool _kept = false;
    QString _keptVan;
    QString _progress;
    std::uint64_t _volgende = 0;
    // Texts that did not go, oldest first, until their screen or the next one takes them.
    std::vector<Onverzonden> _unsent;
    // The stamp search of this engine: it stops only when the engine (or the process) ends.
    WerkStop _werkStop;
    // The running send: its wallet, its own stop (a lock ends its stamp search), whether anything
    // of it may have left, and whether its text was already kept when its store closed.
    QString _huidigEigenaar;
    WerkStop _huidigeStop;
    bool _huidigVertrokken = false;
    bool _huidigBewaard = false;
    std::uint64_t _huidigNummer = 0;
    // The running send's record (ChatOnderweg::id), once it is written down.
    QString _huidigId;
    std::vector<Rest> _rest;
    std::vector<TeBoeken> _teBoeken;
    // The wallet whose opened store was last taken in.
    QString _geopend;
    std::optional<QFuture<void>> _eindeBewaring;
    // The program ends: nothing more leaves.
    bool _einde = false;
    // Writes to a post box on their way.
    int _postOnderweg = 0;
    // Sends under way that another part of the program sends itself (ElderVerzonden).
    std::set<QString> _elders;
};

} // namespace qm
