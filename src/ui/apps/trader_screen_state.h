#pragma once
// The trading bot's dashboard (TraderScreen): five documents of the trader server fetched together
// once after the page's first frame and then on demand, shown under the tabs LIVE, SEALED, TUNING,
// WHAT IF and GET STARTED (SEALED and TUNING for developers only). The state builds the rows of the
// current tab as finished texts and colours (`rijen`); the QML view lays them out. Nothing is kept
// once the page closes, and an answer that arrives after it closed is dropped.
//
// The tabs' rows live in their own files: trader_live.cpp (LIVE with its closed trades),
// trader_sealed.cpp (SEALED and the proof line), trader_watals.cpp (WHAT IF), trader_start.cpp
// (GET STARTED), trader_tuning.cpp (TUNING).

#include "rijen_model.h"

#include "services/api_service.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace qm {

class OpenVraag;

class TraderScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The root notifier, whose network service every request takes at the moment it is made.
    Q_PROPERTY(QObject *root READ root WRITE setRoot NOTIFY changed)
    // The current tab's rows.
    Q_PROPERTY(RijenModel *rijen READ rijen CONSTANT)
    // The tab bar: the offered tabs and the one marked.
    Q_PROPERTY(QStringList bladLabels READ bladLabels NOTIFY changed)
    Q_PROPERTY(QStringList bladIconen READ bladIconen NOTIFY changed)
    Q_PROPERTY(int bladIndex READ bladIndex NOTIFY changed)
    // The status line (hidden when empty) and its colour.
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QColor statusKleur READ statusKleur NOTIFY changed)
    Q_PROPERTY(bool bezig READ bezig NOTIFY changed)
    // The open dialog: {open, titel, uitleg, tekst, voor, hulp, knop}; open is false for none.
    Q_PROPERTY(QVariantMap dialoog READ dialoog NOTIFY changed)

public:
    // One row of the tab table.
    struct Blad {
        QString id;
        QString label;
        QString icoon;
        bool voorIedereen;
    };
    static const std::vector<Blad> &bladen();

    explicit TraderScreenState(QObject *parent = nullptr);
    ~TraderScreenState() override;

    QObject *root() const { return _root; }
    void setRoot(QObject *root);
    RijenModel *rijen() { return &_rijen; }
    QStringList bladLabels() const;
    QStringList bladIconen() const;
    int bladIndex() const;
    QString status() const { return _status; }
    QColor statusKleur() const;
    bool bezig() const { return _bezig; }
    QVariantMap dialoog() const;

    // ---- the state ----
    QString _blad = QStringLiteral("live");
    std::optional<Json> _stats;
    std::optional<Json> _zegel;
    std::optional<Json> _knoppen;
    std::optional<Json> _hartslag;
    std::optional<Json> _boek;
    std::optional<Json> _verwachting;
    double _inzet = 50.0;
    QString _venster = QStringLiteral("alles");
    bool _verwachtingBezig = false;
    std::set<int> _uitgeklapt;
    QString _fout;
    QString _status;
    bool _bezig = false;

    // ---- the frame ----
    // The five documents together, each with its own fallback.
    QCoro::Task<> _haal();
    std::vector<Blad> _bladenNu() const;
    // The rows of the current tab: chosen by `_blad`, LIVE's for a tab that is not offered now.
    QVariantList bladRijen() const;
    static QVariantMap _wacht(const QString &tekst);
    static QVariantMap _kaart(const QColor &kleur, const QString &titel, const QString &tekst);
    static QString _usd(std::optional<double> x);
    static QColor _kleurVoor(std::optional<double> x);

    // ---- LIVE (trader_live.cpp) ----
    QVariantList _live() const;
    QVariantList _hartslagbalk(const Json *hartslag) const;
    QVariantMap _positie(const QString &symbool, const Json &p) const;
    QVariantList _week(const Json *boek) const;
    static QVariantMap _dagregel(const Json &dag);
    QVariantList _geschiedenis(const Json *stats) const;
    QVariantMap _verrichting(int i, const Json &t) const;
    static QVariantMap _laatste(const Json &t);
    // The leverage a trade's numbers imply: position value, percent result, dollar result.
    static std::optional<std::int64_t> _echteHefboom(std::optional<double> waarde, std::optional<double> pct,
                                                     double resultaat);

    // ---- SEALED and the proof line (trader_sealed.cpp) ----
    QVariantList _verzegeld() const;
    static QVariantMap _zegelregel(const Json &entry);
    QVariantMap _bewijsregel() const;

    // ---- WHAT IF (trader_watals.cpp) ----
    QVariantList _watAls() const;
    // A row of choice chips; `wie` names the row for the chips' taps ("inzet", "venster").
    QVariantMap _keuzeRij(const QString &wie, const std::vector<std::pair<QString, QString>> &keuzes,
                          const QString &huidig) const;
    QCoro::Task<> _haalVerwachting();
    // "sinds" of the window: "2026-07-15", 30 days before now in UTC, or none.
    std::optional<QString> _sindsVoorVenster() const;
    QCoro::Task<> _vraagInzet();
    // A typed stake, read by the shared amount reader (readTypedAmount) to a millionth of a dollar:
    // above 0, else none; inzetWeigering says why in the words every amount field uses.
    static std::optional<double> inzetUit(const QString &tekst);
    static QString inzetWeigering(const QString &tekst);

    // ---- GET STARTED (trader_start.cpp) ----
    QVariantList _start() const;
    static QVariantMap _stap(const QString &nummer, const QString &titel, const QString &tekst);
    static QVariantMap _kopieerregel(const QString &label, const QString &waarde);

    // ---- TUNING (trader_tuning.cpp) ----
    QVariantList _knoppenblad() const;
    QVariantMap _knop(int i, const Json &k) const;
    // Sets knob `key` to `waarde` (none: release to the self-tuner), then reloads the knobs.
    QCoro::Task<> _zet(QString key, std::optional<Json> waarde);
    QCoro::Task<> _vraagWaarde(Json k);
    // A typed knob value, a plain decimal with an optional sign read by the shared amount reader
    // (readTypedAmount): a whole number when typed without decimals and within 64 bits, else a
    // finite decimal; none for anything else ("1e3", "nan", "1,000"), and waardeWeigering says why
    // in the words every amount field uses.
    static std::optional<Json> waardeUit(const QString &tekst);
    static QString waardeWeigering(const QString &tekst);

    // ---- what the view calls ----
    // The first fetch, once, after the page's first frame.
    Q_INVOKABLE void start();
    // The refresh button.
    Q_INVOKABLE void haal();
    Q_INVOKABLE void kiesBlad(int i);
    Q_INVOKABLE void klapOm(int i);
    Q_INVOKABLE void kiesChip(const QString &wie, const QString &id);
    Q_INVOKABLE void kopieer(const QString &label, const QString &waarde);
    // The knob at `i` of the settings document.
    Q_INVOKABLE void schakel(int i, bool aan);
    Q_INVOKABLE void kiesKeuze(int i, int keuze);
    Q_INVOKABLE void laatVrij(int i);
    Q_INVOKABLE void bewerk(int i);
    // The open dialog's answer: its text, or none (CANCEL, dismissed).
    Q_INVOKABLE void beantwoord(bool ok, const QString &tekst);
    // The PROOF page asks the view to push it with these rows (built now, not refreshed).
    Q_INVOKABLE void openBewijs();
    Q_INVOKABLE QVariantList bewijsRijen() const { return _verzegeld(); }

Q_SIGNALS:
    void changed();
    // The view pushes the PROOF page with `rijen`.
    void bewijs(const QVariantList &rijen);

private:
    struct Dialoog {
        QString titel;
        QString uitleg;
        QString tekst;
        QString voor;
        QString hulp;
        QString knop;
    };
    // The rows rebuilt and the view told: after every change of the state.
    void verander();
    std::shared_ptr<ApiService> api() const;
    // Asks a dialog; the trimmed text, or none.
    QCoro::Task<std::optional<QString>> vraag(Dialoog dialoog);
    // A knob of the settings document at `i`, or none.
    const Json *knopOp(int i) const;

    QPointer<QObject> _root;
    RijenModel _rijen;
    bool _gestart = false;
    std::optional<Dialoog> _dialoog;
    std::shared_ptr<OpenVraag> _vraag;
    QString _antwoord;
};

} // namespace qm
