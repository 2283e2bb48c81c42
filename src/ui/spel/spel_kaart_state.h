#pragma once
// The game screen's state (SpelKaart.qml binds it): the player's view of the company game on evmd
// with its four tabs (overview, companies, resources, market), full screen as a page of its own or
// embedded as a card. It owns its book and city tree while it is shown, keeps nothing on disk and
// runs no timer: it reads when it opens, on refresh, after every action and when MARKET is first
// shown. One action at a time, one dialog at a time; every answer that comes back after the screen
// went, or after a newer read of the same kind, is dropped.
//
// The views of the tabs are lists of plain values (texts, flags) made here, so that the QML only
// lays them out.

#include "spel_dialogen.h"

#include "spel/spel_book.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

class OrvaneProvider;
class SpelStart;
class Wallet;

class SpelKaartState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The root notifier: its wallet (the app's one) and its network service, read at each request.
    Q_PROPERTY(QObject *root READ root WRITE setRoot NOTIFY changed)
    Q_PROPERTY(QString stad READ stad WRITE setStad NOTIFY changed)
    Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY changed)
    Q_PROPERTY(bool volScherm READ volScherm WRITE setVolScherm NOTIFY changed)
    Q_PROPERTY(qm::SpelDialogen *dialogen READ dialogen CONSTANT)

    Q_PROPERTY(bool bezig READ bezig NOTIFY changed)
    // Empty hides the status line.
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(int tabIndex READ tabIndex NOTIFY changed)
    Q_PROPERTY(QStringList tabLabels READ tabLabels CONSTANT)
    Q_PROPERTY(bool boomGeladen READ boomGeladen NOTIFY changed)

    // The views of the tabs and of the city block (see the .cpp for their members).
    Q_PROPERTY(QVariantMap overzicht READ overzicht NOTIFY changed)
    Q_PROPERTY(QVariantMap bedrijven READ bedrijven NOTIFY changed)
    Q_PROPERTY(QVariantMap grondstoffen READ grondstoffen NOTIFY changed)
    Q_PROPERTY(QVariantMap markt READ markt NOTIFY changed)
    Q_PROPERTY(QVariantMap hier READ hier NOTIFY changed)
    // The market's open lots; told only when they changed, so that the list is not built again
    // for every other change of the screen.
    Q_PROPERTY(QVariantList lots READ lots NOTIFY lotsChanged)

public:
    static const QStringList tabKeys;

    explicit SpelKaartState(QObject *parent = nullptr);
    ~SpelKaartState() override;

    QObject *root() const;
    void setRoot(QObject *root);
    // For tests and hosts without a root notifier: this wallet, and the books' rpc.
    void use(Wallet *wallet, RpcFunctie rpc);

    const QString &stad() const { return _stadId; }
    void setStad(const QString &stad);
    QString tab() const { return _tab; }
    void setTab(const QString &tab);
    bool volScherm() const { return _volScherm; }
    void setVolScherm(bool v);
    SpelDialogen *dialogen() const { return _dialogen; }

    bool bezig() const { return _bezig; }
    QString status() const { return _status.value_or(QString()); }
    int tabIndex() const { return int(tabKeys.indexOf(_tab)); }
    QStringList tabLabels() const;
    bool boomGeladen() const { return _boom != nullptr; }

    QVariantMap overzicht() const;
    QVariantMap bedrijven() const;
    QVariantMap grondstoffen() const;
    QVariantMap markt() const;
    QVariantMap hier() const;
    const QVariantList &lots() const { return _lots; }

    // ---- read by tests ----
    const std::optional<SpelStand> &stand() const { return _stand; }
    const std::optional<std::vector<SpelAanbod>> &aanbod() const { return _aanbod; }
    const BigInt &opbrengst() const { return _opbrengst; }
    const std::optional<QString> &marktFout() const { return _marktFout; }
    const std::optional<std::vector<SpelStad>> &mijnSteden() const { return _mijnSteden; }
    const std::optional<QString> &mijnFout() const { return _mijnFout; }
    bool mijnVolledig() const { return _mijnVolledig; }
    const QString &validator() const { return _validator; }
    const std::optional<SpelStad> &hierStad() const { return _hier; }
    std::optional<bool> hierBedrijf() const { return _hierBedrijf; }
    // Steps of game screens started without waiting that still run (those of screens that have
    // gone included): a test waits for none before it ends.
    static int lopend() { return _lopend; }

    // ---- what the view runs ----
    // The first read, after the first frame.
    Q_INVOKABLE void start();
    // REFRESH, the app bar's icon and pull-to-refresh.
    Q_INVOKABLE void verversKnop();
    Q_INVOKABLE void kiesTab(int index);
    Q_INVOKABLE void kiesValidator(int index);
    Q_INVOKABLE void startpakket();
    Q_INVOKABLE void aanmelden();
    Q_INVOKABLE void gewicht();
    Q_INVOKABLE void claim();
    Q_INVOKABLE void delegeer();
    Q_INVOKABLE void bouw();
    Q_INVOKABLE void bouwHier();
    Q_INVOKABLE void aanmeldenHier();
    Q_INVOKABLE void stake(int index);
    Q_INVOKABLE void unstake(int index);
    Q_INVOKABLE void verkoop();
    Q_INVOKABLE void opnemen();
    // A listing by its position in the market list.
    Q_INVOKABLE void koop(int index);
    Q_INVOKABLE void annuleer(int index);

    // ---- the frame ----
    std::optional<QString> _ik() const;
    std::shared_ptr<SpelBook> _bookVoor();
    QCoro::Task<> _start();
    QCoro::Task<std::optional<QString>> _ververs();
    QCoro::Task<> _mijnLezen(QString ik, std::int64_t bedrijven);
    // One action at a time: the label + "…" while it runs, then its text (none hides the line) or
    // its failure. At once when another runs.
    QCoro::Task<> _doe(QString label, std::function<QCoro::Task<std::optional<QString>>()> work);
    QCoro::Task<bool> _bevestig(QString titel, QString tekst, QString werkwoord);
    static QString _tekst(const std::exception &error);
    static QString _kortAdres(const QString &text) { return SpelDoe::_kortAdres(text); }

    // ---- overview and companies ----
    static QString _kosten(const std::vector<BigInt> &kosten);
    static QString _waaromNiet(const SpelStand &stand);
    QCoro::Task<std::optional<SpelStad>> _kiesStad(QString titel, bool eerstLand);
    QCoro::Task<> _aanmelden(std::optional<SpelStad> gekozen);
    QCoro::Task<> _bouw(std::optional<SpelStad> gekozen);
    QCoro::Task<> _delegeer();
    QCoro::Task<> _gewicht();
    QCoro::Task<> _startpakket();

    // ---- market ----
    QCoro::Task<> _marktLezen();
    QCoro::Task<> _koop(SpelAanbod lot);
    QCoro::Task<> _annuleer(SpelAanbod lot);
    QCoro::Task<> _verkoop();
    QCoro::Task<> _opnemen();
    static QString _perStuk(const SpelAanbod &lot);

    // ---- resources ----
    QCoro::Task<> _claim();
    QCoro::Task<> _stake(int index);
    QCoro::Task<> _unstake(int index);
    QCoro::Task<std::optional<QString>> _vraagBedrag(QString titel, QString hint);
    std::optional<BigInt> _eenheden(const std::optional<QString> &tekst, const BigInt &max);
    static QString _boostTekst(const BigInt &staked, const BigInt &full);

    // The world host's name in the starter request's text (a setting).
    QString wereldHost;
    // The starter grant's client; tests give their own device.
    std::shared_ptr<SpelStart> starter;

Q_SIGNALS:
    void changed();
    void lotsChanged();

private:
    QVariantList lotRijen() const;
    void werkLotsBij();
    // Starts a step without waiting, counted in `lopend`.
    void begin(QCoro::Task<> step);
    void zetStatus(std::optional<QString> status);
    // An action may start: none runs and no dialog of an action is open.
    bool vrij() const { return !_bezig && !_vraagt; }
    // What every confirmed action's work ends with: the success text, kept when the read after
    // it fails (with why the refresh failed).
    // The read after a sent action: none, or why it failed (never throws). The action keeps its
    // success text and adds the failure.
    QCoro::Task<std::optional<QString>> _verversNa();
    static QString metFout(const QString &gelukt, const std::optional<QString> &fout);
    // A confirmed action's work after its send: the send, the read after it (and the market's when
    // asked), then the text, made knowing whether that read succeeded.
    static QCoro::Task<std::optional<QString>> naZending(SpelKaartState *state, QCoro::Task<QString> zending, bool markt,
                                                        std::function<QString(bool gelezen)> tekst);
    // The weight confirmation's text for a state.
    static QString gewichtTekst(const SpelStand &stand);
    // An action the user's tap asks for by itself (no confirmation): the send, then as naZending.
    QCoro::Task<> _zonderVraag(QString label, std::function<QCoro::Task<QString>(SpelBook &, QString, SpelTekenaar)> zenden,
                               bool markt, QString gelukt);
    struct Vraagt;
    Wallet *wallet() const;
    SpelTekenaar signer() const;

    static inline int _lopend = 0;

    QPointer<OrvaneProvider> _root;
    QPointer<Wallet> _wallet;
    std::optional<RpcFunctie> _rpc;
    SpelDialogen *_dialogen;

    QString _stadId;
    QString _tab = QStringLiteral("overzicht");
    bool _volScherm = false;

    std::shared_ptr<SpelBook> _book;
    std::shared_ptr<const StedenBoom> _boom;
    std::optional<SpelStand> _stand;
    QString _validator;
    bool _bezig = false;
    // An action is asking (between its first dialog and its work): no other may start.
    bool _vraagt = false;
    std::optional<QString> _status;
    std::optional<SpelStad> _hier;
    std::optional<bool> _hierBedrijf;
    std::optional<std::vector<SpelStad>> _mijnSteden;
    bool _mijnVolledig = true;
    std::optional<QString> _mijnFout;
    int _mijnGen = 0;
    std::optional<std::vector<SpelAanbod>> _aanbod;
    BigInt _opbrengst = 0;
    std::optional<QString> _marktFout;
    int _marktGen = 0;
    QVariantList _lots;
};

} // namespace qm
