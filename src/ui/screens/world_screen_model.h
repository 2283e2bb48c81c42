#pragma once
// The world page host's state: the embedded world web page, its loading bar, the error panel and
// the pass door that cover it, the one navigation rule (app/wereld_regel.h), the short messages at
// the bottom, and the page's three app links: signing in with the wallet, a game action and the
// game screen. The view (WorldScreen.qml) reports the web view's events here and binds the rest.

#include "app/wereld_regel.h"
#include "spel_dialogen.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

#include <functional>
#include <memory>

namespace qm {

class SpelDoe;

class WorldScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The root notifier (OrvaneProvider), whose service the game runner and screen get.
    Q_PROPERTY(QObject *root READ root WRITE setRoot NOTIFY rootChanged)
    Q_PROPERTY(QUrl startUrl READ startUrl CONSTANT)
    Q_PROPERTY(QString wereldHost READ wereldHost CONSTANT)
    // The web view's disk-based profile (QQuickWebEngineProfile), one for the process.
    Q_PROPERTY(QObject *profiel READ profiel CONSTANT)
    Q_PROPERTY(int voortgang READ voortgang NOTIFY changed)
    Q_PROPERTY(bool geladen READ geladen NOTIFY changed)
    // Empty when there is no error.
    Q_PROPERTY(QString fout READ fout NOTIFY changed)
    Q_PROPERTY(bool deurOpen READ deurOpen NOTIFY changed)
    Q_PROPERTY(bool laadbalk READ laadbalk NOTIFY changed)
    Q_PROPERTY(bool bezigAanmelden READ bezigAanmelden NOTIFY changed)
    Q_PROPERTY(bool bezigBedrijf READ bezigBedrijf NOTIFY changed)
    Q_PROPERTY(bool bezigDoe READ bezigDoe NOTIFY changed)
    Q_PROPERTY(QString melding READ melding NOTIFY meldingChanged)
    Q_PROPERTY(bool meldingZichtbaar READ meldingZichtbaar NOTIFY meldingChanged)
    // The sign-in dialog.
    Q_PROPERTY(bool vraagAanmelden READ vraagAanmelden NOTIFY changed)
    Q_PROPERTY(QString aanmeldTekst READ aanmeldTekst NOTIFY changed)
    // The game screen over the whole window.
    Q_PROPERTY(bool spelKaartOpen READ spelKaartOpen NOTIFY changed)
    Q_PROPERTY(QString spelStad READ spelStad NOTIFY changed)
    Q_PROPERTY(QString spelTab READ spelTab NOTIFY changed)
    // The game runner's dialogs, shown over this screen.
    Q_PROPERTY(qm::SpelDialogen *dialogen READ dialogen CONSTANT)

public:
    static constexpr int meldingMs = 6000;
    static const QString paginaEvent;   // the script that tells the page a game action ended

    explicit WorldScreenModel(QObject *parent = nullptr);
    ~WorldScreenModel() override;

    QObject *root() const { return _root; }
    void setRoot(QObject *root);
    QUrl startUrl() const;
    QString wereldHost() const { return _host; }
    QObject *profiel() const;
    int voortgang() const { return _voortgang; }
    bool geladen() const { return _geladen; }
    const QString &fout() const { return _fout; }
    bool deurOpen() const { return _deur; }
    bool laadbalk() const { return !_geladen && _fout.isEmpty() && !_deur; }
    bool bezigAanmelden() const { return _bezigAanmelden; }
    bool bezigBedrijf() const { return _bezigBedrijf; }
    bool bezigDoe() const { return _bezigDoe; }
    const QString &melding() const { return _melding; }
    bool meldingZichtbaar() const { return _meldingZichtbaar; }
    bool vraagAanmelden() const { return _aanmeldVraagOpen; }
    const QString &aanmeldTekst() const { return _aanmeldTekst; }
    bool spelKaartOpen() const { return _spelKaartOpen; }
    QString spelStad() const { return _spelStad; }
    QString spelTab() const { return _spelTab; }
    SpelDialogen *dialogen() const { return _dialogen; }

    // "https://" + world host + "/in/" + the pass without its end spaces, percent-encoded as one
    // URI component.
    Q_INVOKABLE QString deur(const QString &pass) const;

    // ---- the web view's events ----
    Q_INVOKABLE void webViewKlaar();
    Q_INVOKABLE void voortgangGemeld(int progress);
    // A loadingChanged: its status, error domain, error code and error text.
    Q_INVOKABLE void ladenGemeld(int status, int domein, int code, const QString &tekst);
    // The navigation rule: true to allow. The work it starts runs without being waited for. Only
    // the page's main frame starts work (a sign-in, a game action, a screen, a message): a frame
    // inside the page, a third party's too, may load what the main frame may and starts nothing.
    Q_INVOKABLE bool navigatie(const QUrl &address, bool hoofdFrame = true);

    // ---- the panels ----
    Q_INVOKABLE void opnieuw();            // "OPNIEUW"
    Q_INVOKABLE void ikHebEenPas();        // "IK HEB EEN PAS"
    // "OPEN": true when it went to the door address (the view then empties the field).
    Q_INVOKABLE bool openDeur(const QString &pass);
    // Enter in the pass field: the same, the field keeps its text.
    Q_INVOKABLE void enterDeur(const QString &pass);
    Q_INVOKABLE void terugNaarDeWereld();  // "TERUG NAAR DE WERELD"

    // ---- the links' answers from the view ----
    Q_INVOKABLE void aanmeldAntwoord(bool ja);
    Q_INVOKABLE void spelKaartGesloten();

    // Go to an address (`_ga`) and show a message (`_meld`).
    void _ga(const QUrl &address);
    void _meld(const QString &text);

    // The three operations of the page's links, started without being awaited.
    void _vraagAanmelden();
    QCoro::Task<> _doeSpel(DoeVraag vraag);
    void _openBedrijf(std::optional<QString> stad, QString tab);

    // Makes the game runner; a test may give its own.
    using LoperMaker = std::function<std::unique_ptr<SpelDoe>(WorldScreenModel &)>;
    static LoperMaker _loperMaker;

Q_SIGNALS:
    void rootChanged();
    void changed();
    void meldingChanged();
    // The view loads this address in its web view.
    void laad(const QUrl &address);
    // The view runs this script in the page.
    void paginaScript(const QString &script);

private:
    QCoro::Task<> _meldAan();
    bool walletKlaar() const;
    void zet(bool &flag, bool value);
    std::unique_ptr<SpelDoe> maakLoper();

    QPointer<QObject> _root;
    QString _host;
    bool _controller = false;
    int _voortgang = 0;
    bool _geladen = false;
    QString _fout;
    bool _deur = false;
    bool _bezigAanmelden = false;
    bool _bezigBedrijf = false;
    bool _bezigDoe = false;
    QString _melding;
    bool _meldingZichtbaar = false;
    QTimer _meldingTimer;
    bool _aanmeldVraagOpen = false;
    QString _aanmeldTekst;
    bool _spelKaartOpen = false;
    QString _spelStad;
    QString _spelTab;
    SpelDialogen *_dialogen;
};

} // namespace qm
