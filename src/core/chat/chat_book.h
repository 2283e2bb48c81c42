#pragma once
// The chat store: one per process, made by the app-wide accessor chatOf (app/stores.h). It holds
// every message sent and received on this device, the contacts, read marks, groups, attachments
// still being joined, the chain logs already handled and the double ratchets, and notifies its
// listeners through changed().
//
// A locked wallet is a locked inbox: every stored value is sealed (AES-256-GCM) under a key from
// the wallet seed. The key comes with ontgrendel() and goes with vergrendel(), which also forgets
// everything held in memory. Nothing is written before the sealed state has been read, and a
// stored value (or one record of it) that does not read is kept under a backup key before
// anything overwrites it.
//
// The bytes of attachments and of attachments still being joined are not in the preferences
// store: each lies sealed in a file of its own in the chat's folder (map()), which the stored
// record names, so a write takes only what changed. Sealing, writing, reading and opening run on
// one worker thread of the store, in the order they were asked for: the UI thread changes the
// state in memory and hands the worker a copy. The state read at an unlock is in once gelezen()
// ends; everything asked to be written is on disk once geschreven() ends. A write that does not
// reach the disk is said in schrijfFout(); saveRatchets() gives the outcome of its own write, and
// the send path waits for it before anything leaves.
//
// The receiving side (chat_scan.cpp) finds the messenger contract, reads its Message logs from a
// height fixed before the read, opens the boxes meant for one of the user's identities in worker
// threads, and checks the receipts of the user's own recent messages.

#include "chat/attachment.h"
#include "chat/ratchet.h"
#include "crypto/chat_identity.h"
#include "platform/preferences.h"
#include "services/route.h"

#include <QFuture>
#include <QObject>
#include <QCoroTask>
#include <QMultiHash>
#include <QSet>
#include <QStringList>
#include <QThreadPool>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

template <typename T>
class QPromise;

namespace qm {

class ApiService;
struct Envelope;
struct ScanTrial;

// One message; replaced whole when it changes.
struct ChatMessage {
    std::optional<std::int64_t> ord;     // order number 1..7 of the identity it came to or left from
    QString id;                          // tx hash (own text), "att-" + attachment id (own), peerFileId, or the log id
    QString text;                        // the text; an attachment's name
    QString peer;                        // contact id, group id ("g…") or "unknown"
    std::int64_t at = 0;                 // unix seconds
    std::int64_t b = 0;                  // block of a received message; 0 for own ones
    bool mine = false;
    std::optional<QString> from;         // the sender's id as the envelope gives it
    std::optional<bool> ok;              // the tag's verdict; none without a tag
    std::optional<QString> bewijs;       // an order note's proof (Envelope::o) as it came
    std::optional<QString> hash;         // the transaction hash of an own message
    std::optional<bool> receiptOk;       // the receipt's verdict; none until read
    std::shared_ptr<const Attachment> att;
    std::optional<QString> progress;     // "3/7" while an attachment arrives
    // The file in the chat's folder that holds att sealed; named when the message is first
    // written. Not part of what the message says (operator== leaves it out).
    QString attBestand;

    bool operator==(const ChatMessage &other) const;
};

// An attachment of the user's that did not reach the chain whole (stopped before it left, or not
// every piece went): it has no hash, and it may be sent again.
bool nietVerzonden(const ChatMessage &m);

// Whether `id` is a group id as this application makes it: "g" and 32 lower-case hex digits. A
// chat id is none, so no envelope can make a contact's conversation into a group.
bool isGroupId(const QString &id);

struct ChatGroup {
    QString id;            // "g" + 32 lower-case hex digits
    QString name;
    QStringList members;   // chat ids, the creator included

    nlohmann::ordered_json toJson() const;
    // "id" and "name" as text, every member as text; none when "members" is not a list.
    static std::optional<ChatGroup> fromJson(const nlohmann::ordered_json &map);
    bool operator==(const ChatGroup &other) const = default;
};

// A text handed over for sending that did not leave, kept for the wallet whose store it was
// handed to: its conversation, the text, why it did not go, and for a group text that some
// members have, the members still to get it (empty: everyone).
struct ChatOnverzondenTekst {
    QString conversation;
    QString text;
    QString status;
    QStringList rest;
    // The send under way (ChatOnderweg::id) that some of it may have left in: sent again, the
    // text goes as the transactions it was made into, so that nobody gets it twice.
    QString onderweg;
    bool operator==(const ChatOnverzondenTekst &other) const = default;
};

// A send under way: recorded, with its signed transactions in a sealed file of its own, before the
// first of them leaves, and updated as they reach the chain. After a lock, the program's end or a
// crash it says what went, and what did not goes again as the same transactions: none reaches the
// chain twice, and a contact's ratchet sees no gap. An attachment's is its message's (its id); a
// text's message is recorded once a first copy went.
struct ChatOnderweg {
    QString id;              // "att-" + the attachment's id, or "tekst-" + 16 hex digits
    QString conversation;
    QString text;            // the text, or the attachment's name
    std::int64_t at = 0;
    // A text's: the member each transaction goes to, in order; an attachment's: none.
    QStringList naar;
    // Per transaction: it reached the chain.
    std::vector<bool> weg;
    QString eerste;          // the hash of the first transaction: an attachment's message's hash
    bool geboekt = false;    // its message is recorded
    QString bestand;         // the sealed file of its transactions in the chat's folder
    // It goes through Tor alone, sent again too (an order's note about the hidden market, sent
    // from the own identity, is in a conversation that does not say so).
    bool torOnly = false;

    bool isAttachment() const { return id.startsWith(QLatin1String("att-")); }
    int gegaan() const { return int(std::count(weg.begin(), weg.end(), true)); }
    bool klaar() const { return gegaan() == int(weg.size()); }
    bool operator==(const ChatOnderweg &other) const = default;
};

// A conversation is held from one of the user's identities. One with a peer from an order's
// identity or the hidden shop's is its own, apart from the conversation with the same peer from the
// user's own id: what came to an order or the shop stays there and is answered from there, so
// nobody who writes to the shop (a contact above all) learns who runs it, and an order's note to a
// seller the user also knows leaves their own conversation as it was. Its id is the peer's, "#" and
// the identity's number, as the identity's ratchet keys are named.
QString gesprekVan(const QString &peer, std::optional<std::int64_t> order);
// The peer a conversation is with: "peer" of "peer#n"; any other id as it is.
QString gesprekPeer(const QString &conversation);
// The number of the identity a conversation is held from (1..7 an order's, ChatIdentity::kWinkel
// the shop's); none for the own identity, a group and anything else.
std::optional<std::int64_t> gesprekIdentiteit(const QString &conversation);
// The id of a file a peer sent: "att-", the sender's conversation from the identity it came to
// (gesprekVan), "/" and the file's id. A file's id is the sender's choice and every member of a
// group learns it: an id of the file's id alone let one sender's file stand for another's, or for
// the same sender's file to another identity (opened, saved and deleted in its place). `from` is a
// chat id (no "#", no "/"), so no two senders or identities share an id.
QString peerFileId(const QString &from, std::optional<std::int64_t> to, const QString &fileId);

// What a send leaves for a wallet whose store is closed (a lock, or another wallet open): a message
// that went out (`hash` set: a text, or an attachment with `allPieces` telling whether every piece
// went), an attachment that did not go (no hash), or a text that did not go (`unsent`).
struct ChatPost {
    QString conversation;
    QString text;
    std::optional<Attachment> attachment;
    QString hash;
    std::int64_t at = 0;
    bool allPieces = true;
    std::optional<ChatOnverzondenTekst> unsent;
    // The newest state of a send under way (what of it went).
    std::optional<ChatOnderweg> onderweg;
};

// One of the identities besides the own one that the scan opens messages with.
struct OrderIdentity {
    std::int64_t nummer = 0;   // 1..7, or ChatIdentity::kWinkel for the hidden shop
    ChatIdentity wie;
};

// Every such identity of a 64-byte seed: the seven order identities by number, then the hidden
// shop's. A message one of them opens keeps its number, and the chat answers from it.
std::vector<OrderIdentity> bestelIdentiteiten(ByteView seed);

// One Message log of the messenger, read.
struct MessageLog {
    Bytes ephemeral;          // the sealed box's one-time public key, 33 bytes
    Bytes blob;               // nonce and ciphertext, 13..4096 bytes
    int viewTag = 0;
    std::int64_t at = 0;      // the log's time word (unix seconds)
    std::int64_t block = 0;
    QString id;               // "transactionHash" ":" "logIndex", as the node gives them
};

// The addresses discovery tries: the free lane (when there is one), then every account whose
// "codeSize" is a number above 0, in the given order, leaving out empty addresses and the free
// lane (compared in lower case).
QStringList chatCandidates(const QString &freeLane, const nlohmann::ordered_json &accounts);

// The attachment object of a stored message: {"id","k","nm","s","b"}.
nlohmann::ordered_json _packAttachment(const Attachment &attachment);
// None for anything that is not such an object (a "k" that names no kind reads as a file).
std::optional<Attachment> _unpackAttachment(const nlohmann::ordered_json &value);
// The stored record of a send under way: {"id","c","t","at","n","w","h","b","f","r"} ("n" only for
// a text, "w" a "1" or "0" per transaction, "r" only when it goes through Tor alone); none for
// anything that is not such a record.
nlohmann::ordered_json _onderwegJson(const ChatOnderweg &send);
std::optional<ChatOnderweg> _onderwegVan(const nlohmann::ordered_json &value);
// The same for a text that did not go ({"c","t","s","r","o"}) and an entry of a post box.
nlohmann::ordered_json _onverzondenJson(const ChatOnverzondenTekst &text);
std::optional<ChatOnverzondenTekst> _onverzondenVan(const nlohmann::ordered_json &value);

class ChatBook : public QObject {
    Q_OBJECT
public:
    // Preference keys; every value is sealed under the store key.
    static const QString kReadKey;        // "quenmark_chat_read"
    static const QString kRatchetsKey;    // "quenmark_chat_ratchets"
    static const QString kGroupsKey;      // "quenmark_chat_groups"
    static const QString kPeersKey;       // "quenmark_chat_peers"
    static const QString kSeenKey;        // "quenmark_chat_seen"
    static const QString kSentKey;        // "quenmark_chat_sent"
    static const QString kReceivedKey;    // "quenmark_chat_received"
    // The attachments still being joined, so that a restart does not lose their pieces: each one's
    // pieces lie in a sealed file of its own, which this key names.
    static const QString kAssemblingKey;  // "quenmark_chat_assembling"
    // Texts handed over for sending that did not leave (the wallet locked, the program ended, the
    // send failed with no screen to take it), kept for the chat engine of the same wallet:
    // [{"c","t","s","r"}], one key per wallet (unsentKeyOf). A value under this key itself, from
    // when one key served every wallet, moves to the key of the wallet it opens for at its unlock;
    // another wallet leaves it alone.
    static const QString kUnsentKey;      // "quenmark_chat_unsent"
    // What sends of a wallet left while its store was closed, sealed to that wallet's post box:
    // one key per wallet (postKeyOf), a list of boxes; an attachment's bytes lie in a box of their
    // own in map() (".post"). Taken in, and removed, at that wallet's next unlock.
    static const QString kPostKey;        // "quenmark_chat_post"
    // The ids of the groups the user left: their later messages are passed over.
    static const QString kLeftKey;        // "quenmark_chat_left"
    // How far the scan has read the chain for a wallet, and on which chain: {"tot", "keten"},
    // one key per wallet (scannedKeyOf). An unlock and a restart go on from there, so that a
    // scan's work is what is new, never the whole chain again.
    static const QString kScannedKey;     // "quenmark_chat_scanned_to"
    // The sends under way, {id: record} (ChatOnderweg); each names the sealed file in map() that
    // holds its signed transactions.
    static const QString kOnderwegKey;    // "quenmark_chat_underway"
    // A value that did not read is copied to key + this (then "_2", "_3", …; never overwritten).
    static const QString kBackupSuffix;   // "_backup"
    // The keys of one wallet (eigenaar()): the key, "_" and the first 16 digits of its name.
    static QString unsentKeyOf(const QString &eigenaar);
    static QString postKeyOf(const QString &eigenaar);
    static QString scannedKeyOf(const QString &eigenaar);

    // Empty and not yet loaded; keeps `api` for the life of the store.
    explicit ChatBook(std::shared_ptr<ApiService> api, QObject *parent = nullptr);
    // Waits for the writes still running.
    ~ChatBook() override;

    // The folder of the sealed files: "chat" in the application's data location unless set
    // before the first unlock.
    const QString &map() const { return _map; }
    void setMap(const QString &map) { _map = map; }

    const std::shared_ptr<ApiService> &api() const { return _api; }
    bool loaded() const { return _loaded; }
    // The store key is held and the sealed state has been read: only then is anything written.
    bool open() const { return _key.has_value() && _stateRead; }
    // Names the wallet whose key the store holds (a hash of the key); "" while locked. A send
    // belongs to the store it was handed to: it goes only while the same wallet's is open.
    const QString &eigenaar() const { return _eigenaar; }

    // Runs once per store (a later call does nothing); waits for the state an unlock is reading,
    // then notifies.
    QCoro::Task<void> load();
    // The store key from the 64-byte seed; starts reading the sealed state in the worker. The
    // store opens (and notifies) when it is in.
    void ontgrendel(ByteView seed);
    // Forgets the key and everything read (also what is still being read); the stored values
    // stay. Nothing happens without a key.
    void vergrendel();
    // Ends once the state the last unlock started reading is in (or was dropped by a lock).
    QCoro::Task<void> gelezen();
    // Ends once every write asked for so far is done.
    QCoro::Task<void> geschreven();
    // Why a write of the store did not reach the disk ("could not save the chat on this device: "
    // and the reason): said until a later write of the same key does (the newest failure that
    // still stands). Also set when the state could not be read because what did not read could
    // not be kept aside first, until a reading succeeds.
    const std::optional<QString> &schrijfFout() const { return _schrijfFout; }
    // Changes whenever what schrijfFout() and bewaard() say may have changed.
    std::uint64_t schrijfStand() const { return _schrijfStand; }
    // Whether the message is on disk: false for one added or changed after the last write of the
    // message lists that reached the disk, while a later one failed.
    bool bewaard(const ChatMessage &m) const;
    // The keys whose stored value (or part of it) did not read at the last unlock: each was kept
    // under its backup key before anything could overwrite it.
    const QStringList &onleesbaar() const { return _onleesbaar; }
    static QString nietBewaard(const QString &reason);

    // ---- state
    const QString &messenger() const { return _messenger; }
    const std::vector<ChatMessage> &messages() const { return _messages; }
    const std::map<QString, std::int64_t> &readMarks() const { return _readMarks; }
    const QSet<QString> &seen() const { return _seen; }
    const std::map<QString, Ratchet> &ratchets() const { return _ratchets; }
    const std::map<QString, Assembling> &assembling() const { return _assembling; }
    std::int64_t scannedTo() const { return _scannedTo; }
    bool scanning() const { return _scanning; }
    // Why the last pass could not read on (the node refused, a block's logs too large to carry, an
    // answer that does not read): said until a pass reads to its height. A route that could not be
    // reached at all changes nothing here.
    const std::optional<QString> &scanFout() const { return _scanFout; }

    // ---- writes (each changes the state at once and hands the worker its keys to write; "the
    // wallet is locked" while locked)
    // An own message: id = hash, b 0, mine. With `bestelling` (an order note sent from that order's
    // identity) it goes into the conversation with `peer` from that identity.
    void remember(const QString &peer, const QString &text, std::int64_t at, const QString &hash,
                  std::optional<std::int64_t> bestelling = std::nullopt);
    // An own attachment: id "att-" + its id, the name as text, the first piece's hash. One that
    // went out with pieces missing (`allPieces` false) can never be joined on the other side: it
    // is kept with the failed mark and without a hash, so that no receipt makes it delivered.
    void rememberAttachment(const QString &peer, const Attachment &attachment, std::int64_t at, const QString &hash,
                            bool allPieces = true);
    // Stores the trimmed name under the canonical id; SealedException for an id that does not read.
    void addPeer(const QString &id, const QString &name);
    // Drops the contact, its messages and all its ratchets; the read mark stays.
    void removePeer(const QString &id);
    // Forgets every ratchet of `peer` (own and order identities, both ways), in memory only.
    void dropRatchet(const QString &peer);
    // Sets the read mark to the newest time of the conversation; nothing when it has no time.
    void markRead(const QString &id);
    // SealedException "a group needs a name" / "a group needs somebody in it".
    ChatGroup createGroup(const QString &name, const QStringList &members);
    // Stores the group unless one with that id is known; does not notify. The user's own act: a
    // group left before is joined again.
    void adoptGroup(const QString &id, const QString &name, const QStringList &members);
    // Drops the group and its messages, and keeps its id among those left: a member's later
    // message does not bring it back.
    void leaveGroup(const QString &id);
    const QSet<QString> &left() const { return _verlaten; }
    void clearConversation(const QString &id);
    void deleteMessage(const QString &id);
    // The future finishes once the ratchets are on disk; it fails with PreferencesError when they
    // could not be written.
    QFuture<void> saveRatchets();
    // Keeps `texts` (sealed, in place of those kept before) for the chat engine of this wallet.
    QFuture<void> bewaarOnverzonden(std::vector<ChatOnverzondenTekst> texts);
    // The texts kept so, read at the unlock (with those its post box held); handed out once. They
    // stay on disk until the engine writes what it keeps.
    std::vector<ChatOnverzondenTekst> neemOnverzonden();

    // ---- the post box of a wallet whose store is closed
    // Whether the store held that wallet's key in this process, so that its post box is known.
    bool heeftPostbus(const QString &eigenaar) const;
    // Seals `post` to the post box of `eigenaar` with its public key alone (nothing of it reads
    // without that wallet's key) and adds it to that wallet's post key, in the worker. The future
    // ends once it is on disk; it fails (PreferencesError) when it is not. The next unlock of that
    // wallet takes it in: a message is recorded (once), a text joins the unsent ones.
    QFuture<void> legInPostbus(const QString &eigenaar, ChatPost post);
    // Ends once everything asked of the store so far is on disk or failed; never fails itself.
    QFuture<void> alleGeschreven();

    // ---- sends under way (ChatOnderweg)
    const std::map<QString, ChatOnderweg> &onderweg() const { return _onderweg; }
    const ChatOnderweg *onderwegVan(const QString &id) const;
    // Goes up whenever a send begins, ends or is let go (not with every transaction that goes).
    std::uint64_t onderwegStand() const { return _onderwegStand; }
    // Records `send` (nothing of it gone yet) with its signed transactions `raws`, in order, and
    // for an attachment its message, not sent yet: the future ends once all of it is on disk, and
    // fails (PreferencesError) when it is not. Nothing of the send may leave before.
    QFuture<void> beginOnderweg(ChatOnderweg send, QStringList raws, std::optional<Attachment> attachment);
    // The send's newest state: written soon (one write at a time while transactions go). Once every
    // transaction went it ends: the record and its file go, and an attachment's message takes the
    // first transaction's hash. A send the store does not hold (let go meanwhile) is left alone.
    // `laatste`: the send stopped here, and its state is written now, behind what is on its way.
    void zetOnderweg(const ChatOnderweg &send, bool laatste);
    // Lets the send go without sending the rest (nothing of it reached the chain, or another text
    // takes its place): the record and its file go, and with `bericht` an attachment's message too.
    void laatOnderwegGaan(const QString &id, bool bericht);
    // The signed transactions of a send, in order, read in the worker; fails (PreferencesError)
    // when its file does not read.
    QFuture<QStringList> onderwegTransacties(const QString &id);

    // ---- queries
    // The conversation's messages, oldest first.
    std::vector<ChatMessage> withPeer(const QString &id) const;
    std::map<QString, QString> peers() const { return _peers; }
    std::map<QString, ChatGroup> groups() const { return _groups; }
    bool isGroup(const QString &id) const { return _groups.count(id) > 0; }
    // Received messages newer than the read mark.
    int unread(const QString &id) const;
    // unread over the conversations with contacts, from any identity (groups and strangers do not
    // count).
    int unreadTotal() const;
    // Every conversation with a message time above 0, newest first.
    QStringList conversations() const;
    // The group's name, the contact's trimmed name, or (without one, or one that shows nothing) the
    // id's first 14 characters, as it may be shown (toonNaam); for a conversation held from an
    // order's or the shop's identity, its peer's.
    QString nameOf(const QString &id) const;
    // The identity the conversation speaks from: the order's number (or the shop's) it is held
    // from; none for the own identity and for a group.
    std::optional<std::int64_t> bestellingVoor(const QString &conversation) const;
    // The conversation's messages whose trimmed text begins with "#<number> ·", oldest first, with
    // that number. Order ids are public on the chain and anybody can write such a head: it ties a
    // conversation to an order only with its buyer's word (market/bestelbericht.h, bestelGesprek).
    // The pointers hold until the messages next change.
    std::vector<std::pair<std::int64_t, const ChatMessage *>> bestelKoppen(const QString &conversation) const;
    // Messages whose trimmed text begins with "#<order> ·", oldest first.
    std::vector<ChatMessage> bijBestelling(std::int64_t order) const;

    // ---- kept per conversation as messages come and go, so that a screen over a large store
    // reads what it shows without going through every message
    // The newest message of the conversation (the last one withPeer gives), or null.
    const ChatMessage *lastOf(const QString &id) const;
    // How many messages the conversation holds.
    int countOf(const QString &id) const;
    // The first message with this id, or null. Valid until the messages next change.
    const ChatMessage *messageById(const QString &id) const;
    // Goes up with every change of the conversation's messages (0 for one without any).
    std::uint64_t versionOf(const QString &id) const;
    // Goes up with every change of the contacts' names.
    std::uint64_t namesVersion() const { return _namesVersion; }

    // The ratchet with `peer` for the identity `me` (order identity `order`, or the own one),
    // made from the two identities when there is none yet (in memory until saveRatchets).
    // Keys: "peer:out"/"peer:in" for the own identity, "peer#n:out"/"peer#n:in" for order n.
    // SealedException when `peer` is not a chat id.
    Ratchet &ratchetWith(const ChatIdentity &me, const QString &peer, bool outgoing,
                         std::optional<std::int64_t> order = std::nullopt);
    static QString _ratchetKey(const QString &peer, bool outgoing, std::optional<std::int64_t> order);
    // A fresh ratchet from the two identities' initial root.
    static Ratchet _freshRatchet(const ChatIdentity &me, const QString &peer, bool outgoing);

    // ---- the messenger (chat_scan.cpp)
    // The own identity first, then the order identities by number.
    using Identities = std::vector<std::pair<std::int64_t, ChatIdentity>>;

    // The messenger once found; else the candidates whose code holds the selector of
    // send(bytes,bytes,bytes1), the first of which becomes the messenger. Unreadable code is
    // passed over. Asked by `route`.
    QCoro::Task<QStringList> discover(QStringList candidates, Route route);
    // One pass over the messenger's logs from five blocks below the height kept for this wallet
    // up to the height read first, by `route`, in parts (LogLezer), each taken in and its height
    // kept before the next is read; a pass asked for while one runs (or while locked) returns at
    // once. The first pass of an unlock checks that the kept height was read on this chain (its
    // mark), else it reads from block 0. A failure ends the pass, says why in scanFout(), and the
    // next pass starts from the height reached.
    QCoro::Task<void> scan(ChatIdentity own, std::vector<OrderIdentity> orders, Route route);
    // Asks the receipts of own messages of the last 1800 s that have no good one yet: through Tor
    // alone for a message from an order's or the shop's identity (the hidden market's, which
    // went that way), by the ordinary route for the others.
    QCoro::Task<void> refreshDelivery();
    // One log as the node returns it; none unless every offset and length lies within its data.
    static std::optional<MessageLog> _read(const nlohmann::ordered_json &log);
    // Takes in the logs of one pass (the trial opens run in workers); false when nothing was
    // taken because the store was locked meanwhile.
    QCoro::Task<bool> _pass(std::vector<nlohmann::ordered_json> logs, ChatIdentity own,
                            std::vector<OrderIdentity> orders);
    // Adds one attachment piece of `envelope` to its assembly and the attachment's row; false
    // when the piece is refused.
    bool _collect(const AttachmentPiece &piece, const Envelope &envelope, const MessageLog &log,
                  const QString &conversation);

    // ---- writes of whole keys, handed to the worker
    // The message lists (with `mee` in the same write); the files of attachments not yet on disk
    // first, the files of `weg` (messages removed, post boxes taken in) after.
    // `nieuw`: a file of transactions to write before any of it (ChatBook::beginOnderweg); the
    // future ends with the write.
    QFuture<void> _saveMessages(QStringList weg = {}, Preferences::Changes mee = {},
                                std::optional<std::pair<QString, QStringList>> nieuw = {});
    void _saveGroups();
    void _saveLeft();
    void _saveSeen();
    // The files of the assemblies that changed since the last write, then the key naming them;
    // the files of finished or dropped assemblies after.
    void _saveAssembling();

    // The sends under way, sealed (`weg`: files to remove once the key no longer names them,
    // `nieuw`: a file of transactions to write first).
    QFuture<void> _saveOnderweg(QStringList weg = {}, std::optional<std::pair<QString, QStringList>> nieuw = {});
    // The change of the key as the sends under way stand, sealed.
    Preferences::Change _onderwegChange() const;
    // Ends the sends of `ids` whose every transaction went: their attachments' messages take their
    // hashes; gives the files to remove.
    QStringList _onderwegKlaar(const QStringList &ids);

    // What the worker read at an unlock (chat_book.cpp).
    struct Gelezen;

Q_SIGNALS:
    void changed();
    // The store is about to lock, or to open for another wallet: said while it still holds the
    // key of the one it closes, so that what belongs to that wallet can still be written.
    void sluitAf();

private:
    void _requireOpen() const;
    void _forget();
    // Hands `job` to the worker, after everything handed before. The job gives the write of the
    // preferences it asked for; the future finishes with it, and a failure is also said in
    // schrijfFout().
    // `keys` are the preference keys the job writes; `opSchijf` runs on the UI thread once the
    // write is on disk.
    QFuture<void> _schrijf(QStringList keys, std::function<QFuture<void>()> job,
                           std::function<void(ChatBook &)> opSchijf = {});
    // Writes `plain` sealed under the store key, in the worker.
    QFuture<void> _writeSealed(const QString &key, std::function<std::string()> plain);
    // The outcome of a write of `keys` (the empty key: the reading at an unlock).
    void _zetSchrijfFout(const QStringList &keys, std::optional<QString> fout);
    void _savePeers();
    void _saveReadMarks();
    // Removes the messages `which` picks; the names of their attachments' files.
    QStringList _drop(const std::function<bool(const ChatMessage &)> &which);
    // Starts reading the sealed state in the worker; _zetGelezen takes it in.
    void _leesAlles();
    QCoro::Task<> _wachtOpGelezen(QFuture<std::shared_ptr<Gelezen>> lezen, std::uint64_t epoch,
                                  std::shared_ptr<QPromise<void>> klaar);
    void _zetGelezen(Gelezen &gelezen);
    // What one pass changed, to write once at its end.
    struct Taken {
        bool messages = false;
        bool groups = false;
        bool assemblies = false;
        bool ratchets = false;
        bool seen = false;
    };
    // Turns one slice of the workers' trial opens into messages, pieces and groups.
    void _take(std::vector<ScanTrial> &trials, const Identities &identities, Taken &taken);
    // Writes what the pass changed, messages first.
    void _saveTaken(Taken taken);
    // Writes the scanned height and its chain mark after everything asked before it.
    void _saveScanned();
    // The group whose conversation an envelope belongs to: its "g" when that has the form of a
    // group id, the tag checks and the sender is one of the group's members (the known group's, or
    // the envelope's own list for a group not known yet, which then needs a name); else none.
    std::optional<QString> _groupOf(const Envelope &envelope, bool authentic) const;
    // The text of the envelope's ratchet message, or none.
    std::optional<QString> _openRatchet(const ChatIdentity &me, const Envelope &envelope,
                                        std::optional<std::int64_t> order);

    // The index of one conversation.
    struct Conversation {
        std::vector<std::size_t> byTime;   // its messages (indices), by `at`, equal times in list order
        std::size_t first = 0;             // its first message in list order
        std::int64_t newest = 0;           // the largest `at`, from 0
        int unread = 0;
        std::uint64_t version = 0;
    };
    // The indexes from the messages as they are (after a load or a removal).
    void _reindex();
    // The index of a message appended at `i`.
    void _indexAdded(std::size_t i);
    // A message changed in place (a receipt, an attachment that grew); its conversation and time
    // are the same.
    void _indexChanged(std::size_t i);
    void _recountUnread(const QString &id);
    // An own message recorded: instead of the one with its id that did not go (an attachment
    // sent again, which goes to the end of the list), else added unless one with its id is there.
    // False when nothing changed.
    bool _eigenBericht(ChatMessage m);

    std::shared_ptr<ApiService> _api;
    QString _messenger;
    std::vector<ChatMessage> _messages;
    std::map<QString, Conversation> _conversations;
    QMultiHash<QString, std::size_t> _byId;
    std::uint64_t _versions = 0;
    std::uint64_t _namesVersion = 0;
    std::map<QString, QString> _peers;
    std::map<QString, std::int64_t> _readMarks;
    std::map<QString, ChatGroup> _groups;
    // Keyed by the sender's id, "/", the attachment id.
    std::map<QString, Assembling> _assembling;
    // The file of each assembly written so far, and the assemblies changed since.
    std::map<QString, QString> _assemblingBestand;
    std::set<QString> _assemblingGewijzigd;
    // Log ids handled, and the ephemeral keys (hex) of boxes that opened here.
    QSet<QString> _seen;
    QSet<QString> _verlaten;
    std::map<QString, Ratchet> _ratchets;
    std::int64_t _scannedTo = 0;
    // The chain mark _scannedTo was read on, whether this unlock has checked it against the
    // chain, and the height last handed to the disk.
    QString _scanKeten;
    bool _ketenNagekeken = false;
    std::int64_t _scannedBewaard = 0;
    std::optional<QString> _scanFout;
    bool _scanning = false;
    bool _loaded = false;
    bool _stateRead = false;
    std::optional<SecretBytes> _key;
    QString _eigenaar;
    std::vector<ChatOnverzondenTekst> _onverzonden;
    std::map<QString, ChatOnderweg> _onderweg;
    std::uint64_t _onderwegStand = 0;
    // A write of the sends under way on its way, and whether another is due after it.
    std::optional<QFuture<void>> _onderwegSchrijft;
    bool _onderwegOpnieuw = false;
    // The sends under way changed with the messages: written in the messages' next write.
    bool _onderwegMee = false;
    // The post box of each wallet whose key the store held: eigenaar -> its public key.
    std::map<QString, Bytes> _postbussen;
    // Counts unlocks and locks: a scan that started under another one keeps nothing it found.
    std::uint64_t _epoch = 0;
    QString _map;
    // One thread: the store's writes and reads run in the order they were asked for.
    QThreadPool _werker;
    // Ends when the state read at the last unlock is in or dropped.
    std::optional<QFuture<void>> _lezen;
    bool _leest = false;
    std::optional<QString> _schrijfFout;
    // The failures that still stand, by key, numbered in the order they came.
    std::map<QString, std::pair<std::uint64_t, QString>> _fouten;
    std::uint64_t _foutTeller = 0;
    std::uint64_t _schrijfStand = 0;
    // The ids of the messages the disk holds, as of the last write of the lists that reached it.
    QSet<QString> _opSchijf;
    QStringList _onleesbaar;
};

} // namespace qm
