/*
 * Keeps the state around the embedded world page and turns the page's links into app work. Web
 * view events set the progress, loaded, error and door fields; navigatie asks wereldRegel for a
 * verdict and may start a sign-in, a game action, the game screen or a message. Each of those
 * three operations needs an open wallet with an address and has a busy flag that drops a second
 * request while the first runs. Addresses leave through _ga, which emits laad once webViewKlaar
 * has been called. The coroutines hold the model by QPointer, as it can be destroyed while they
 * wait.
 */
#include "world_screen_model.h"

#include "app/orvane_provider.h"
#include "app/stores.h"
#include "base/async.h"
#include "base/error.h"
#include "config/config.h"
#include "spel/spel_doe.h"
#include "spel_dialogen.h"
#include "wallet/wallet.h"
#include "wallet/wereld_login.h"

#include "own_libraries.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QWebEngineLoadingInfo>

namespace qm {
namespace {

// Null until the first successful make and again after the application's end; a failed attempt
// stores nothing, so the next call tries again.
QObject *g_wereldProfiel = nullptr;

// One disk-based profile for the process (world_profile_library.cpp), made when the first world
// page asks for it: Qt WebEngine's libraries load with it, not with the program.
QObject *wereldProfiel()
{
    if (!g_wereldProfiel) {
        QString failure;
        using Maker = QObject *(*)(const QString &);
        // The cast is unchecked: Maker has to match the signature of the library's exported
        // function, as neither compiler nor linker compares them.
        const auto make = reinterpret_cast<Maker>(ownLibraryEntry("libqm_web.so", "qm_world_profile", &failure));
        if (!make) {
            // The page still shows, in the web view's own profile, which forgets at every start.
            qWarning("the world page's profile is missing: %s", qPrintable(failure));
            return nullptr;
        }
        g_wereldProfiel = make(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                               + QStringLiteral("/wereld"));
        // Post routines run in the QCoreApplication destructor, so the profile goes then and not
        // with the process's statics. Clearing the pointer keeps a later call from returning a
        // deleted object.
        qAddPostRoutine([] {
            delete g_wereldProfiel;
            g_wereldProfiel = nullptr;
        });
    }
    return g_wereldProfiel;
}

} // namespace

const QString WorldScreenModel::paginaEvent = QStringLiteral("window.dispatchEvent(new Event('quenmark:spel'))");
WorldScreenModel::LoperMaker WorldScreenModel::_loperMaker;

// The host is read once, so the start page, the door address and the navigation rule agree for the
// model's whole life. The dialogs object is a child of the model and is deleted with it.
WorldScreenModel::WorldScreenModel(QObject *parent)
    : QObject(parent), _host(Config::current().worldHost), _dialogen(new SpelDialogen(this))
{
    _meldingTimer.setSingleShot(true);
    _meldingTimer.setInterval(meldingMs);
    connect(&_meldingTimer, &QTimer::timeout, this, [this] {
        _meldingZichtbaar = false;
        emit meldingChanged();
    });
}

WorldScreenModel::~WorldScreenModel() = default;

void WorldScreenModel::setRoot(QObject *root)
{
    if (_root == root)
        return;
    _root = root;
    emit rootChanged();
}

QUrl WorldScreenModel::startUrl() const
{
    return QUrl(QStringLiteral("https://") + _host + QStringLiteral("/v2.html?bron=quenmark"));
}

QObject *WorldScreenModel::profiel() const
{
    return wereldProfiel();
}

QString WorldScreenModel::deur(const QString &pass) const
{
    // Encoding the pass as one component keeps it a single path segment: "a/b" becomes "a%2Fb" and
    // cannot add a path level or a query.
    const QByteArray encoded = QUrl::toPercentEncoding(pass.trimmed());
    return QStringLiteral("https://") + _host + QStringLiteral("/in/") + QString::fromLatin1(encoded);
}

void WorldScreenModel::webViewKlaar()
{
    _controller = true;
}

void WorldScreenModel::voortgangGemeld(int progress)
{
    _voortgang = std::clamp(progress, 0, 100);
    // Reaching 100 marks the page loaded, and a lower value afterwards does not undo that: the
    // loading bar stays away until _ga resets the flag.
    if (_voortgang > 99)
        _geladen = true;
    emit changed();
}

void WorldScreenModel::ladenGemeld(int status, int domein, int code, const QString &tekst)
{
    // Qt WebEngine reports a main-frame HTTP status as the error of a load in the status-code
    // domain (a 200 too), so the load's status is read first; a sub-resource's status never
    // arrives here. A navigation the rule cancelled ends as a stopped load, not an error.
    const bool httpStatus = domein == QWebEngineLoadingInfo::HttpStatusCodeDomain;
    // An error page can itself load successfully: a 404 that arrives with LoadSucceededStatus is
    // caught by the second half, while a 200 with that status changes nothing.
    if (status == QWebEngineLoadingInfo::LoadFailedStatus || (httpStatus && code >= 400
                                                               && status == QWebEngineLoadingInfo::LoadSucceededStatus)) {
        if (httpStatus) {
            // A 403 opens the pass door in place of the error panel, so the old error text is
            // cleared; another code, such as 500, shows as "HTTP 500".
            if (code == 403) {
                _deur = true;
                _fout.clear();
            } else {
                _fout = QStringLiteral("HTTP ") + QString::number(code);
            }
        } else {
            _fout = tekst.isEmpty() ? QStringLiteral("error %1").arg(code) : tekst;
        }
        emit changed();
    }
}

bool WorldScreenModel::navigatie(const QUrl &address, bool hoofdFrame)
{
    const WereldBesluit besluit = wereldRegel(address, _host);
    if (!hoofdFrame)
        return besluit.toestaan;
    switch (besluit.werk) {
    case WereldBesluit::Werk::Geen:
        break;
    case WereldBesluit::Werk::Aanmelden:
        _vraagAanmelden();
        break;
    case WereldBesluit::Werk::Doe:
        // wereldRegel has to fill doe whenever it chooses this work. The coroutine takes the
        // request by value, because besluit is gone once this method returns.
        startDetached(_doeSpel(*besluit.doe));
        break;
    case WereldBesluit::Werk::Bedrijf:
        _openBedrijf(besluit.stad, besluit.tab);
        break;
    case WereldBesluit::Werk::Melding:
        _meld(besluit.melding);
        break;
    }
    return besluit.toestaan;
}

// Resets the panels and progress before the load, so the loading bar shows at once. Before the web
// view is ready the state still resets, but the address is dropped, not kept for later.
void WorldScreenModel::_ga(const QUrl &address)
{
    _fout.clear();
    _deur = false;
    _geladen = false;
    _voortgang = 0;
    emit changed();
    if (_controller)
        emit laad(address);
}

void WorldScreenModel::_meld(const QString &text)
{
    // Restarting the timer gives a new message its full time: one that comes 4 s after another
    // still shows for 6 s, not 2.
    _meldingTimer.stop();
    _melding = text;
    _meldingZichtbaar = true;
    emit meldingChanged();
    _meldingTimer.start();
}

void WorldScreenModel::opnieuw()
{
    _ga(startUrl());
}

void WorldScreenModel::ikHebEenPas()
{
    _fout.clear();
    _deur = true;
    emit changed();
}

bool WorldScreenModel::openDeur(const QString &pass)
{
    if (pass.trimmed().isEmpty())
        return false;
    // deur has already encoded the pass, so strict parsing takes the address as built, where
    // tolerant parsing would try to repair it.
    _ga(QUrl(deur(pass), QUrl::StrictMode));
    return true;
}

void WorldScreenModel::enterDeur(const QString &pass)
{
    openDeur(pass);
}

void WorldScreenModel::terugNaarDeWereld()
{
    _deur = false;
    emit changed();
}

bool WorldScreenModel::walletKlaar() const
{
    const Wallet &wallet = walletOf();
    return wallet.isOpen() && wallet.address().has_value();
}

void WorldScreenModel::zet(bool &flag, bool value)
{
    if (flag != value) {
        flag = value;
        emit changed();
    }
}

// ---- sign in -------------------------------------------------------------------------------------

void WorldScreenModel::_vraagAanmelden()
{
    if (_bezigAanmelden)
        return;
    // The flag stays set while the dialog is open and while _meldAan runs. A missing wallet, a
    // "no" or the end of _meldAan clears it, so a new early exit must clear it too.
    zet(_bezigAanmelden, true);
    if (!walletKlaar()) {
        _meld(QStringLiteral("Unlock your wallet in the WALLET tab, then tap Sign in again."));
        zet(_bezigAanmelden, false);
        return;
    }
    _aanmeldTekst = QStringLiteral("As ") + walletOf().shortAddress()
        + QStringLiteral(".\n\nYour wallet signs a sign-in for ") + _host
        + QStringLiteral(" only: no transaction, nothing is paid. On Android this phone also proves it is a real, "
                         "locked device.");
    _aanmeldVraagOpen = true;
    emit changed();
}

void WorldScreenModel::aanmeldAntwoord(bool ja)
{
    // A dialog closed without an answer counts as no; an answer without a dialog is ignored.
    if (!_aanmeldVraagOpen)
        return;
    // Cleared before the answer is handled, so a second call for the same dialog, such as its
    // closing after a button, stops at the check above.
    _aanmeldVraagOpen = false;
    emit changed();
    if (!ja) {
        zet(_bezigAanmelden, false);
        return;
    }
    startDetached(_meldAan());
}

QCoro::Task<> WorldScreenModel::_meldAan()
{
    QPointer<WorldScreenModel> self(this);
    std::optional<QString> bericht;
    try {
        auto taak = WereldLogin::meldAan(walletOf());
        const WereldAanmelding uit = co_await std::move(taak);
        // The model may have been destroyed during the wait, so no member may be touched before
        // this check.
        if (!self)
            co_return;
        _ga(QUrl(uit.link));
        if (uit.bewezen)
            bericht = QStringLiteral("Signed in. This phone is verified.");
        else
            bericht = QStringLiteral("Signed in, without a verified device: ") + uit.reden.value_or(QString())
                + QStringLiteral(". You can look around, but not vote or stand.");
    } catch (const WereldFout &e) {
        bericht = QStringLiteral("Sign-in failed: ") + e.reden();
    } catch (const std::exception &e) {
        bericht = displayText(e);
    }
    // Checked again because an exception can also come out of the wait after the model is gone;
    // that is why the handlers above fill just the local text.
    if (!self)
        co_return;
    if (bericht)
        _meld(*bericht);
    zet(_bezigAanmelden, false);
}

// ---- game action ---------------------------------------------------------------------------------

std::unique_ptr<SpelDoe> WorldScreenModel::maakLoper()
{
    // A maker that was set wins. Otherwise the runner gets the root's service, or a null one when
    // the root is unset or not an OrvaneProvider.
    if (_loperMaker)
        return _loperMaker(*this);
    std::shared_ptr<ApiService> api;
    if (auto *root = qobject_cast<OrvaneProvider *>(_root.data()))
        api = root->api();
    return std::make_unique<SpelDoe>(_dialogen, walletOf(), std::move(api));
}

QCoro::Task<> WorldScreenModel::_doeSpel(DoeVraag vraag)
{
    if (_bezigDoe)
        co_return;
    if (!walletKlaar()) {
        _meld(QStringLiteral("Unlock your wallet in the WALLET tab, then tap again."));
        co_return;
    }
    zet(_bezigDoe, true);
    QPointer<WorldScreenModel> self(this);
    std::optional<QString> bericht;
    // Stays false when the runner throws, so a failed action shows its message without the page
    // event; a refusal that voer returns as a result still sends it.
    bool klaar = false;
    try {
        std::unique_ptr<SpelDoe> loper = maakLoper();
        // The hook captures the QPointer and not this, since the runner may call it after the
        // model is gone.
        SpelDoe::StartHaak haak = [self](const QString &label) {
            if (self)
                self->_meld(label + QStringLiteral(" — signing and sending, a few seconds…"));
        };
        auto taak = loper->voer(std::move(vraag), std::move(haak));
        bericht = co_await std::move(taak);
        klaar = true;
    } catch (const std::exception &e) {
        bericht = displayText(e);
    }
    if (!self)
        co_return;
    if (bericht)
        _meld(*bericht);
    // The page refreshes itself after every completed action, a refusal too.
    if (klaar && _controller)
        emit paginaScript(paginaEvent);
    zet(_bezigDoe, false);
}

// ---- game screen ---------------------------------------------------------------------------------

void WorldScreenModel::_openBedrijf(std::optional<QString> stad, QString tab)
{
    if (_bezigBedrijf)
        return;
    if (!walletKlaar()) {
        _meld(QStringLiteral("Unlock your wallet in the WALLET tab, then tap the city again."));
        return;
    }
    // Cleared in spelKaartGesloten alone, so further city links are ignored until the view reports
    // the screen closed. A link without a city leaves spelStad empty.
    _bezigBedrijf = true;
    _spelStad = stad.value_or(QString());
    _spelTab = tab;
    _spelKaartOpen = true;
    emit changed();
}

void WorldScreenModel::spelKaartGesloten()
{
    if (!_spelKaartOpen)
        return;
    _spelKaartOpen = false;
    _bezigBedrijf = false;
    emit changed();
}

} // namespace qm
