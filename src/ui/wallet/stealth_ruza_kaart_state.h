#pragma once
// The ERC-5564 test card's state (in the DEV tab): the user's stealth meta-address in its ERC-5564
// text form, its ERC-6538 registration, private payments to a meta-address, the scan for payments
// meant for the user and sending a finding on. The chain work is the card's own Erc5564Book, whose
// every call goes to the evmd chain over Tor only; the card adds the texts, the confirmations and
// one action at a time.

#include "wallet/erc5564_book.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace qm {

class ApiService;
class OpenVraag;
class OrvaneProvider;
class Wallet;

class StealthRuzaKaartState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The root notifier: its wallet (the app-wide one) and its network service.
    Q_PROPERTY(QObject *root READ root WRITE setRoot NOTIFY changed)

    // The three fields.
    Q_PROPERTY(QString naar READ naar WRITE setNaar NOTIFY changed)
    Q_PROPERTY(QString bedrag READ bedrag WRITE setBedrag NOTIFY changed)
    Q_PROPERTY(QString doorNaar READ doorNaar WRITE setDoorNaar NOTIFY changed)

    // Stealth keys, an own address and a meta-address are there (an open wallet with an account).
    Q_PROPERTY(bool usable READ usable NOTIFY changed)
    Q_PROPERTY(QString metaText READ metaText NOTIFY changed)
    Q_PROPERTY(QString registryLine READ registryLine NOTIFY changed)
    Q_PROPERTY(bool registerEnabled READ registerEnabled NOTIFY changed)
    // No card action runs and the book is not busy.
    Q_PROPERTY(bool free READ free NOTIFY changed)
    // "" until the book has scanned.
    Q_PROPERTY(QString scannedText READ scannedText NOTIFY changed)
    // [{address, short, line, canSend}]
    Q_PROPERTY(QVariantList findings READ findings NOTIFY changed)
    Q_PROPERTY(QString melding READ melding NOTIFY changed)

    // The confirmation dialog.
    Q_PROPERTY(bool confirmOpen READ confirmOpen NOTIFY changed)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY changed)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY changed)
    Q_PROPERTY(QString confirmVerb READ confirmVerb NOTIFY changed)

public:
    // The book's wait before each receipt request (tests shorten it).
    static inline std::chrono::milliseconds bonWacht{2000};

    explicit StealthRuzaKaartState(QObject *parent = nullptr);
    ~StealthRuzaKaartState() override;

    QObject *root() const;
    void setRoot(QObject *root);
    // For tests and hosts without a root notifier; `route` replaces the evmd onion route.
    void use(Wallet *wallet, std::shared_ptr<ApiService> api, std::optional<RouteFunctie> route = std::nullopt);

    const QString &naar() const { return _naar; }
    void setNaar(const QString &v);
    const QString &bedrag() const { return _bedrag; }
    void setBedrag(const QString &v);
    const QString &doorNaar() const { return _doorNaar; }
    void setDoorNaar(const QString &v);

    bool usable() const;
    QString metaText() const;
    QString registryLine() const;
    bool registerEnabled() const;
    bool free() const;
    QString scannedText() const;
    QVariantList findings() const;
    QString melding() const { return _melding.value_or(QString()); }
    const std::optional<QString> &geregistreerd() const { return _geregistreerd; }
    bool bezig() const { return _bezig; }

    bool confirmOpen() const { return _confirm.has_value(); }
    QString confirmTitle() const { return _confirm ? _confirm->title : QString(); }
    QString confirmText() const { return _confirm ? _confirm->text : QString(); }
    QString confirmVerb() const { return _confirm ? _confirm->verb : QString(); }

    // The own plain Ethereum address in lower case, none without an account.
    std::optional<QString> ownAddress() const;
    // The card's book, made on first use. Every step holds it, so a step that outlives the card
    // finishes its chain work on a book that is still there.
    Erc5564Book &book() { return *boek(); }
    std::shared_ptr<Erc5564Book> boek();
    // The card's steps started without waiting that still run, in the whole process: a test
    // waits for none before it ends.
    static int lopend() { return _lopend; }

    // Fewer than 21 characters whole, else the first 10, "…" and the last 6.
    static QString _kort(const QString &text);

    // The first load, after the card's first frame.
    Q_INVOKABLE void start();
    Q_INVOKABLE void copy();
    Q_INVOKABLE void registerMeta();
    Q_INVOKABLE void pay();
    Q_INVOKABLE void scan();
    Q_INVOKABLE void rescan();
    Q_INVOKABLE void sendOn(int index);
    // The dialog's answer: true only for its verb.
    Q_INVOKABLE void answerConfirm(bool verb);

    QCoro::Task<> _laad();
    QCoro::Task<> _scan(bool opnieuw = false);
    QCoro::Task<> _betaal();
    QCoro::Task<> _registreer();
    QCoro::Task<> _doorsturen(Erc5564Vondst vondst);
    // One action at a time: the label (+ "…") while it runs, then its text or its error.
    QCoro::Task<> _doe(QString label, std::function<QCoro::Task<std::optional<QString>>()> action);
    QCoro::Task<bool> _bevestig(QString title, QString text, QString verb);

Q_SIGNALS:
    void changed();

private:
    struct Confirm {
        QString title;
        QString text;
        QString verb;
    };
    Wallet *wallet() const;
    std::optional<StealthKeys> keys() const;
    void _opnieuw() { emit changed(); }
    // Starts a step without waiting, counted in `lopend`.
    void begin(QCoro::Task<> step);

    static inline int _lopend = 0;

    // False from the card's end on: a step that resumes after it drops its result. Shared, so that
    // a step can still read it when the card is gone.
    std::shared_ptr<bool> _getoond = std::make_shared<bool>(true);
    std::shared_ptr<OpenVraag> _vraag;
    QPointer<OrvaneProvider> _root;
    QPointer<Wallet> _wallet;
    std::shared_ptr<ApiService> _api;
    std::optional<RouteFunctie> _route;
    std::shared_ptr<Erc5564Book> _book;
    QString _naar;
    QString _bedrag;
    QString _doorNaar;
    bool _bezig = false;
    std::optional<QString> _melding;
    std::optional<QString> _geregistreerd;
    std::optional<Confirm> _confirm;
};

} // namespace qm
