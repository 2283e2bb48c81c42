#pragma once
// The chat screen's state: every field, decision and request of ChatPanel lives here, and the QML
// only binds to it. It is given the wallet and the chat store (the app-wide ones through `root`,
// or setStores in tests), reaches the chain through the root notifier's service of the moment,
// reads the chain feed, and keeps what the screen shows: the arrangement for the width it is
// given, the three sidebar lists, the open conversation with its messages, the composer, the
// forms, the menu sheet and the one status line.
//
// While it is shown (`shown`: visible, its window not minimised) and the wallet is unlocked, a
// pass over the messenger's logs runs every 3 s. Texts and attachments are handed to the chat
// engine (chat/chat_zender.h), which sends them whether or not the screen stays; when the screen
// goes, its timer and the recorder stop.
//
// Every asynchronous step guards the state with a QPointer after each await: the screen may be
// gone when the answer comes, and then nothing is written to it.

#include "chat/attachment.h"
#include "chat/chat_book.h"
#include "chat/chat_zender.h"
#include "chat/cover.h"
#include "chat/werk.h"
#include "chat_stream_model.h"
#include "crypto/sealed.h"
#include "market/bestel_gesprek.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace qm {

class ApiService;
class ChainFeed;
class MarketBook;
class OrvaneProvider;
class VoiceRecorder;
class Wallet;
template <typename T>
class OpenAntwoord;

// The sidebar's sections, in the order of the section bar.
enum class ChatSection { messages, contacts, groups };

class ChatPanelState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    // The root notifier (OrvaneProvider). Setting it takes the wallet and the chat store from the
    // app-wide registry (walletOf, chatOf) unless setStores gave them, and opens the screen.
    Q_PROPERTY(QObject *root READ root WRITE setRoot NOTIFY rootChanged)
    // The wallet and the chat store; the app-wide ones (walletOf, chatOf) unless given.
    Q_PROPERTY(QObject *wallet READ walletObject WRITE setWalletObject NOTIFY rootChanged)
    Q_PROPERTY(QObject *book READ bookObject WRITE setBookObject NOTIFY rootChanged)
    // The chain feed; the process-wide one of the root notifier unless one is given.
    Q_PROPERTY(QObject *feed READ feedObject WRITE setFeed NOTIFY rootChanged)
    // The height the desktop shell holds the unlocked screen at (560 a panel, 420 a tile); 0: none.
    Q_PROPERTY(qreal fixedHeight READ fixedHeight WRITE setFixedHeight NOTIFY layoutChanged)
    // The width the screen has; it decides between one pane and two.
    Q_PROPERTY(qreal availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY layoutChanged)
    // Whether the screen is on view (the poll runs only then).
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY layoutChanged)
    // "locked", "onePane" or "twoPane".
    Q_PROPERTY(QString arrangement READ arrangement NOTIFY layoutChanged)
    Q_PROPERTY(bool locked READ locked NOTIFY layoutChanged)

    // The four text fields.
    Q_PROPERTY(QString composer READ composer WRITE setComposer NOTIFY fieldsChanged)
    Q_PROPERTY(QString contactIdField READ contactIdField WRITE setContactIdField NOTIFY fieldsChanged)
    Q_PROPERTY(QString contactNameField READ contactNameField WRITE setContactNameField NOTIFY fieldsChanged)
    Q_PROPERTY(QString groupNameField READ groupNameField WRITE setGroupNameField NOTIFY fieldsChanged)
    // The composer's field holds nothing but blanks: the attach and microphone controls show.
    Q_PROPERTY(bool composerEmpty READ composerEmpty NOTIFY fieldsChanged)
    // ADD of the add-contact form: the id field holds more than blanks.
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY fieldsChanged)

    Q_PROPERTY(QString pieceProgress READ pieceProgress NOTIFY hintChanged)
    Q_PROPERTY(QString openId READ openId NOTIFY changed)
    Q_PROPERTY(int section READ section NOTIFY changed)
    Q_PROPERTY(QStringList chosen READ chosen NOTIFY changed)
    Q_PROPERTY(bool groupFormOpen READ groupFormOpen NOTIFY changed)
    Q_PROPERTY(bool contactFormOpen READ contactFormOpen NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(bool headerExpanded READ headerExpanded NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString storeNote READ storeNote NOTIFY changed)
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    Q_PROPERTY(int unreadTotal READ unreadTotal NOTIFY changed)
    // The own identity: whether there is one, its short, long and compact ids.
    Q_PROPERTY(bool hasMe READ hasMe NOTIFY changed)
    Q_PROPERTY(QString myShort READ myShort NOTIFY changed)
    Q_PROPERTY(QString myId READ myId NOTIFY changed)
    Q_PROPERTY(QString myCompact READ myCompact NOTIFY changed)

    // The sidebar's lists, changed only when what they show changed.
    // MESSAGES: [{id, group, name, preview, unread, members, selected}], newest first.
    Q_PROPERTY(QVariantList conversationRows READ conversationRows NOTIFY listsChanged)
    // CONTACTS: [{id, name, count, selected}], by name in lower case.
    Q_PROPERTY(QVariantList contactRows READ contactRows NOTIFY listsChanged)
    // GROUPS: [{id, name, preview, unread, members, selected}], in the store's order.
    Q_PROPERTY(QVariantList groupRows READ groupRows NOTIFY listsChanged)
    // The group composer's contacts: [{id, name, picked}], in the order the store gives them.
    Q_PROPERTY(QVariantList pickRows READ pickRows NOTIFY listsChanged)

    // The open conversation.
    Q_PROPERTY(bool streamIsGroup READ streamIsGroup NOTIFY streamChanged)
    Q_PROPERTY(QString streamName READ streamName NOTIFY streamChanged)
    Q_PROPERTY(QString streamSubtitle READ streamSubtitle NOTIFY streamChanged)
    Q_PROPERTY(QString composerHint READ composerHint NOTIFY hintChanged)
    Q_PROPERTY(QObject *messages READ messagesObject CONSTANT)
    Q_PROPERTY(QObject *recorder READ recorderObject NOTIFY recorderChanged)
    // A voice note whose send failed: kept, with its name, until it is sent again or dropped.
    Q_PROPERTY(bool noteKept READ noteKept NOTIFY changed)
    Q_PROPERTY(QString noteKeptText READ noteKeptText NOTIFY changed)

    // The menu sheet: its title and entries [{key, icon, label, color}]; the note is fixed.
    Q_PROPERTY(bool sheetOpen READ sheetOpen NOTIFY sheetChanged)
    Q_PROPERTY(QString sheetTitle READ sheetTitle NOTIFY sheetChanged)
    Q_PROPERTY(QVariantList sheetEntries READ sheetEntries NOTIFY sheetChanged)
    Q_PROPERTY(QString sheetNote READ sheetNote CONSTANT)

public:
    // The poll's tick (tests change it); the chat engine's wait before the delivery check after
    // a text, how often it sends a piece's transaction at most and its wait before a second try.
    static inline int pollMs = 3000;
    static inline int &deliveryDelayMs = ChatZender::deliveryDelayMs;
    static inline int &pieceTries = ChatZender::pieceTries;
    static inline int &pieceRetryMs = ChatZender::pieceRetryMs;
    // Below this width one pane, from it two; the sidebar's width in two panes.
    static constexpr qreal kTwoPaneWidth = 620;
    static constexpr qreal kSidebarWidth = 210;

    static const QString kBrokenIdText;
    // The chat engine's texts: no messenger, nobody else in the group, a group left while the
    // send waited.
    static const QString &kNoMessengerText;
    static const QString &kNobodyElseText;
    static const QString &kGroupGoneText;
    static const QString kUnreadableText;
    // Before the reason a pass of the chain could not read on (storeNote).
    static const QString kScanStuckText;
    // The stream's subtitle begins so in a conversation that speaks from an order's identity, or
    // from the hidden shop's.
    static const QString kAsOrderText;
    static const QString kAsShopText;
    static const QString kSheetNote;

    explicit ChatPanelState(QObject *parent = nullptr);
    ~ChatPanelState() override;

    // The recorder instead of the default microphone (tests); before the screen opens.
    void setRecorder(std::unique_ptr<VoiceRecorder> recorder);
    // The stores instead of the app-wide ones (tests); before root is set.
    void setStores(Wallet &wallet, ChatBook &book);
    // Opens the screen once root and the stores are there (setRoot calls it; made by QML, once
    // every property is set).
    void start();
    void classBegin() override { _building = true; }
    void componentComplete() override
    {
        _building = false;
        start();
    }
    // Steps of chat screens that still run, those of screens already gone included, and the chat
    // engine's sends.
    static int lopend();

    QObject *root() const;
    void setRoot(QObject *root);
    QObject *feedObject() const;
    void setFeed(QObject *feed);
    ChainFeed *feed() const;
    std::shared_ptr<ApiService> api() const;
    Wallet *wallet() const { return _wallet; }
    ChatBook *book() const { return _book; }
    QObject *walletObject() const;
    void setWalletObject(QObject *wallet);
    QObject *bookObject() const;
    void setBookObject(QObject *book);

    qreal fixedHeight() const { return _fixedHeight; }
    void setFixedHeight(qreal height);
    qreal availableWidth() const { return _width; }
    void setAvailableWidth(qreal width);
    bool shown() const { return _shown; }
    void setShown(bool shown);
    QString arrangement() const;
    bool locked() const;

    const QString &composer() const { return _composer; }
    void setComposer(const QString &text);
    const QString &contactIdField() const { return _contactId; }
    void setContactIdField(const QString &text);
    const QString &contactNameField() const { return _contactName; }
    void setContactNameField(const QString &text);
    const QString &groupNameField() const { return _groupName; }
    void setGroupNameField(const QString &text);
    bool composerEmpty() const { return _composer.trimmed().isEmpty(); }
    bool canAdd() const { return !_contactId.trimmed().isEmpty(); }

    QString pieceProgress() const;
    const QString &openId() const { return _openId; }
    int section() const { return int(_section); }
    const QStringList &chosen() const { return _chosen; }
    bool groupFormOpen() const { return _groupFormOpen; }
    bool contactFormOpen() const { return _contactFormOpen; }
    // A send of the chat engine runs (this screen's or another's).
    bool sending() const;
    bool headerExpanded() const { return _headerExpanded; }
    const QString &status() const { return _status; }
    // What the store says, over the conversations: a write that did not reach the disk, or
    // history that did not read and is kept aside; empty otherwise.
    QString storeNote() const;
    bool scanning() const;
    int unreadTotal() const;
    bool hasMe() const { return _me().has_value(); }
    QString myShort() const;
    QString myId() const;
    QString myCompact() const;

    const QVariantList &conversationRows() const { return _conversationRows; }
    const QVariantList &contactRows() const { return _contactRows; }
    const QVariantList &groupRows() const { return _groupRows; }
    const QVariantList &pickRows() const { return _pickRows; }

    bool streamIsGroup() const { return _streamIsGroup; }
    const QString &streamName() const { return _streamName; }
    const QString &streamSubtitle() const { return _streamSubtitle; }
    QString composerHint() const;
    ChatStreamModel &messages() { return _messages; }
    QObject *messagesObject() { return &_messages; }
    VoiceRecorder &recorder() const { return *_recorder; }
    QObject *recorderObject() const;
    bool noteKept() const;
    QString noteKeptText() const;

    bool sheetOpen() const { return _sheetOpen; }
    const QString &sheetTitle() const { return _sheetTitle; }
    const QVariantList &sheetEntries() const { return _sheetEntries; }
    QString sheetNote() const { return kSheetNote; }

    // ---- what the view's controls run
    Q_INVOKABLE void selectSection(int section);
    Q_INVOKABLE void openConversation(const QString &id) { _openConversation(id); }
    // The stream's back arrow: nothing is open and nothing is marked read.
    Q_INVOKABLE void closeConversation();
    Q_INVOKABLE void toggleHeader();
    // The sidebar header's refresh control: a pass now, unless one runs.
    Q_INVOKABLE void refresh();
    // "SHOW MY CODE · SCAN THEIRS" of MESSAGES: to CONTACTS with the form open.
    Q_INVOKABLE void showMyCode();
    Q_INVOKABLE void openContactForm();
    Q_INVOKABLE void closeContactForm();
    // "NEW GROUP"; below the group list it also empties the status.
    Q_INVOKABLE void openGroupForm(bool clearStatus);
    Q_INVOKABLE void cancelGroupForm();
    Q_INVOKABLE void togglePick(const QString &id);
    Q_INVOKABLE void addPeer() { _addPeer(); }
    Q_INVOKABLE void createGroup() { _createGroup(); }
    // Long presses: take a contact off the device, leave a group; no question is asked.
    Q_INVOKABLE void removeContact(const QString &id);
    Q_INVOKABLE void leaveGroup(const QString &id);
    // The composer's controls, for the open conversation.
    Q_INVOKABLE void send();
    Q_INVOKABLE void record();
    Q_INVOKABLE void sendVoice();
    // The kept voice note: sent again (the notes behind it follow), or dropped.
    Q_INVOKABLE void sendKeptNote();
    Q_INVOKABLE void dropKeptNote();
    Q_INVOKABLE void attach();
    // The stream header's "more" control and a message's long press.
    Q_INVOKABLE void conversationMenu();
    Q_INVOKABLE void messageMenu(const QString &messageId);
    // A file bubble's tap.
    Q_INVOKABLE void saveFile(const QString &messageId);
    // The sheet's answer: a row's key, or a dismissal.
    Q_INVOKABLE void chooseSheet(const QString &key);
    Q_INVOKABLE void dismissSheet();
    // The state of one voice message's bubble, owned by `owner` (the bubble); null for a message
    // that holds no voice note.
    Q_INVOKABLE QObject *voiceBubble(const QString &messageId, QObject *owner);
    // The attachment bytes of a message (a picture's bubble decodes them); empty without one.
    Q_INVOKABLE QByteArray attachmentBytes(const QString &messageId) const;

    // ---- the Parts' operations
    std::optional<ChatIdentity> _me() const;
    std::vector<OrderIdentity> _bestellingen();
    QCoro::Task<void> _fetch();
    // _scan, unless a pass of this screen runs.
    QCoro::Task<void> _pass();
    QCoro::Task<void> _scan();
    // Hands the composer's text to the chat engine and shows how its send went; only what was sent
    // leaves the field.
    QCoro::Task<void> _send(QString id);
    // Hands the attachment to the chat engine (in line behind a send that runs); true when it was
    // sent and recorded.
    QCoro::Task<bool> _sendAttachment(QString id, Attachment attachment);
    // Ends the recording and hands its note over as an attachment to `id`.
    QCoro::Task<void> _sendVoice(QString id);
    QCoro::Task<void> _saveFile(QString messageId);
    // The data of one message's transaction as the chat engine makes it, with the work `chain`
    // asks for.
    static QCoro::Task<Bytes> _berichtData(SealedMessage sealed, const ChainFeed *chain, WerkStop stop);
    // A send to `id` as the chat engine takes it: the sender (the conversation's order identity or
    // the own one), where the messenger may be, the service and how to read the chain. Throws "the
    // wallet is locked" while locked.
    ChatOpdracht _opdracht(const QString &id) const;
    // A menu sheet: the chosen entry's key, or "" when it is dismissed.
    QCoro::Task<QString> _sheet(QString title, QVariantList entries);
    QCoro::Task<void> _attachMenu(QString id);
    QCoro::Task<void> _conversationMenu(QString id, QString name);
    QCoro::Task<void> _messageMenu(QString messageId);
    void _addPeer();
    void _createGroup();
    void _openConversation(const QString &id);
    // The next texts of the conversation that did not go, into the field before what it holds,
    // with their status.
    void _takeUnsent(const QString &id);
    // The conversation whose next texts that did not go wait for the ones taken to be sent.
    QString _meerOnverzonden;
    // After the next frame: the message list scrolls to its end (the view animates it).
    void _toBottom();
    // Puts `text` on the clipboard.
    static void _copy(const QString &text);
    // The one-line preview of a conversation, and who said it: "preview", "previewBy" (the
    // speaker's name, "you" for the user; empty without messages), "previewFrom" (the speaker's id
    // for its colour), "previewMine", "previewIsFile".
    QVariantMap _preview(const QString &id, bool isGroup) const;

    QTimer &pollTimer() { return _pollTimer; }
    bool coverMade() const { return _cover.has_value(); }

signals:
    void rootChanged();
    void layoutChanged();
    void fieldsChanged();
    void changed();
    void listsChanged();
    void streamChanged();
    void sheetChanged();
    void recorderChanged();
    // The composer's hint (the open conversation's name, or an attachment's pieces as they go).
    void hintChanged();
    // The view scrolls the message list to its end, animated.
    void scrollToEnd();

private:
    QCoro::Task<void> _open();
    void _onWallet();
    // The store closes for its wallet: the screen lets go of what it showed of it.
    void _sluitAf();
    QCoro::Task<void> _dropRecording();
    void _repaint();
    void _notify();
    void _setStatus(const QString &text);
    void _failed(const std::exception &e);
    void _runPoll();
    template <typename T>
    void _startStep(QCoro::Task<T> &&task);
    const ChatMessage *_message(const QString &id) const;
    // The open conversation's rows: only those whose message (or the one before it) changed are
    // worked out again.
    void _streamRows();
    void _recomputeStream();
    void _recomputeLists();
    void _watchRecorder();
    // Shows how a send this screen did not hand over itself ended (a kept note sent again).
    QCoro::Task<void> _showOutcome(QFuture<ChatUitslag> outcome);
    // Throws "the wallet is locked" while locked.
    ChatIdentity _requireMe() const;
    // Keeps what the field holds as the open conversation's draft (less a text on its way).
    void _keepDraft();
    // The name a conversation goes by on screen: an order's or the shop's names the order and what
    // it bought, as far as they are known; one written to the shop about no order says so; any
    // other the store's name for it.
    QString _gesprekNaam(const QString &id);
    // The order a conversation of an order's or the shop's identity is about, as its buyer said
    // (market/bestel_gesprek.h), in the market books. The first such conversation brings up the
    // book of the hidden market when that is the one in use, so that after a restart an order is
    // named without MARKET opened first; the screen follows every book it reads.
    std::optional<BestelGesprek> _bestelOver(const QString &id);
    // These conversations go through Tor alone: the screen never starts a book that reads by the
    // ordinary route (the open market's); that one is read once MARKET brings it up.
    QCoro::Task<void> _volgMarkt();

    QPointer<OrvaneProvider> _root;
    QPointer<ChainFeed> _feed;
    Wallet *_wallet = nullptr;
    ChatBook *_book = nullptr;
    QPointer<QObject> _walletGuard;
    QPointer<QObject> _bookGuard;
    std::vector<QMetaObject::Connection> _listeners;
    bool _started = false;
    bool _building = false;
    bool _closed = false;
    bool _passing = false;
    bool _repainting = false;

    qreal _fixedHeight = 0;
    qreal _width = 0;
    bool _shown = true;

    QString _composer;
    QString _contactId;
    QString _contactName;
    QString _groupName;
    QTimer _pollTimer;
    std::unique_ptr<VoiceRecorder> _recorder;
    QMetaObject::Connection _noteCut;
    QPointer<ChatZender> _engine;
    // The conversation open when the recording began: the note the limit ends goes there.
    QString _recordingFor;
    QString _openId;
    // The text this screen handed to the chat engine, with its conversation, until its outcome.
    std::optional<std::pair<QString, QString>> _onderweg;
    ChatSection _section = ChatSection::messages;
    QStringList _chosen;
    bool _groupFormOpen = false;
    bool _contactFormOpen = false;
    bool _headerExpanded = false;
    QString _status;
    mutable std::optional<ChatIdentity> _meCache;
    std::optional<std::vector<OrderIdentity>> _orderIdentities;
    // The market books whose changes repaint the screen; the hidden market in use is asked for once.
    std::set<const MarketBook *> _gevolgdeMarkten;
    bool _marktGevraagd = false;
    // What _bestelOver worked out per conversation, with the conversation's version, the count of
    // market book changes and the number of books it was worked out at.
    struct BestelNaam {
        std::uint64_t versie = 0;
        std::uint64_t markt = 0;
        std::size_t markten = 0;
        std::optional<BestelGesprek> over;
    };
    std::map<QString, BestelNaam> _bestelNamen;
    std::uint64_t _marktStand = 0;
    std::optional<CoverTraffic> _cover;

    QVariantList _conversationRows;
    QVariantList _contactRows;
    QVariantList _groupRows;
    QVariantList _pickRows;
    bool _streamIsGroup = false;
    QString _streamName;
    QString _streamSubtitle;
    // Whom the composer's text goes to, and " as your hidden shop" or " as this order's own name"
    // where the conversation speaks so.
    QString _streamHint;
    ChatStreamModel _messages;
    // What the rows were made from: the messages, the conversation, its version, the day, the
    // names' version and whether it was a group.
    std::vector<ChatMessage> _shownMessages;
    QString _streamOf;
    std::uint64_t _streamVersion = 0;
    QString _streamDay;
    std::uint64_t _streamNames = 0;
    std::uint64_t _streamWrites = 0;
    // The sends under way as the rows show them: the store's count of their changes, and the one
    // that runs.
    std::uint64_t _streamOnderweg = 0;
    QString _streamLoopt;
    bool _shownIsGroup = false;

    bool _sheetOpen = false;
    QString _sheetTitle;
    QVariantList _sheetEntries;
    std::shared_ptr<OpenAntwoord<QString>> _sheetVraag;
};

} // namespace qm
