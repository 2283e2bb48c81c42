// The runner (spel_doe.h): construction, `voer` with its dispatch and error mapping, the shared
// dialogs and routines, and the company game's actions of the world page.
//
// Every step here follows the same rules: an awaited task is made in a named local first (GCC 12
// destroys a temporary inside a co_await expression twice), and a refusal is an answer, not an
// error: nothing is signed after one.

#include "spel/spel_doe.h"

#include "config/config.h"
#include "crypto/evm_address.h"
#include "crypto/units.h"
#include "services/api_service.h"
#include "spel/spel_start.h"
#include "wallet/wallet.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>

#include <cmath>

namespace qm {

namespace {

const QString doeOntgrendel = QStringLiteral("Unlock your wallet in the WALLET tab first.");
const QString doeNietAangemeld = QStringLiteral("Join first: your first company is free.");

// Does not check r. _stake and _unstake refuse a bad index with doeGeenGrondstof first, and _koop
// and _annuleer test the index that grondstofVan returns.
const SpelGrondstof &doeGrondstof(int r) { return SpelKeten::grondstoffen()[static_cast<std::size_t>(r)]; }


// An empty list counts as nothing but zeros, so a caller then answers that there is nothing to do.
bool doeAllesNul(const std::vector<BigInt> &list)
{
    for (const BigInt &v : list) {
        if (v != 0)
            return false;
    }
    return true;
}

// A task that is finished at once. _kies returns tasks and is no coroutine itself, so a plain
// sentence has to be wrapped to go the same way.
QCoro::Task<std::optional<QString>> doeTekst(QString tekst)
{
    co_return tekst;
}

// A resource index the company game does not have: refused before anything is read.
bool doeGeenGrondstof(int r) { return r < 0 || r > 5; }

// What the worker thread hands back: a tree, or the reason there is none. The failure travels as
// text, and _stedenBoom turns it into an exception again on its own thread.
struct DoeBoomUitslag {
    std::shared_ptr<const StedenBoom> boom;
    QString fout;
};

} // namespace

// The delegated constructor runs first, so the rpc function is made from the raw pointer while api
// still holds the service. Only then is the ownership moved into _api, which keeps the service
// alive for the books that call it.
SpelDoe::SpelDoe(SpelVragen *context, Wallet &wallet, std::shared_ptr<ApiService> api)
    : SpelDoe(context, wallet, SpelBook::ruzaVan(api.get(), Route::ordinary))
{
    _api = std::move(api);
}

SpelDoe::SpelDoe(SpelVragen *context, Wallet &wallet, RpcFunctie rpc)
    : wereldHost(Config::current().worldHost), start(std::make_shared<SpelStart>()), _context(context), _wallet(&wallet)
{
    maakBoeken(std::move(rpc));
}

SpelDoe::~SpelDoe() = default;

// Makes the three books anew from one rpc function. The other two get the same SpelBook, so they
// send through it and share its settings. Replace them together: a single new book would leave the
// others on the old one.
void SpelDoe::maakBoeken(RpcFunctie rpc)
{
    book = SpelBook::maak(rpc);
    book->wacht = wacht;
    book->pogingen = 20;
    // A new book may speak to another node, so what was verified before does not count for it.
    book->gecontroleerd = false;
    _politiek = PolitiekBook::maak(rpc, book);
    _book5 = SpelBook5::maak(rpc, book);
}

// The address of the current account in lower case, or nothing when the wallet is gone or has no
// account. voer takes nothing as a locked wallet.
std::optional<QString> SpelDoe::_ik() const
{
    if (!_wallet)
        return std::nullopt;
    const std::optional<Account> account = _wallet->current();
    if (!account)
        return std::nullopt;
    return account->key()._adresMet({}).toLower();
}

SpelTekenaar SpelDoe::signer() const
{
    return SpelTekenaar::van(_wallet.data());
}

// ---- voer ----------------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> SpelDoe::voer(DoeVraag vraag, StartHaak onStart)
{
    // The address is taken once and handed down, so the reads, the tests and the transaction of
    // one action name the same player.
    const std::optional<QString> ik = _ik();
    if (!_wallet || !_wallet->isOpen() || !ik)
        co_return doeOntgrendel;
    // Handlers call the hook without testing it, so a missing one is replaced by a function that
    // does nothing.
    if (!onStart)
        onStart = [](const QString &) {};
    // Text is a result or a refusal to show. Left empty, it means the player closed or declined a
    // dialog and there is nothing to say.
    std::optional<QString> antwoord;
    // Exceptions end here and become the answer. The game's own refusals are caught first and
    // shown as they are written; other exceptions go through displayText, and the last branch
    // catches what is not a std::exception.
    try {
        QCoro::Task<std::optional<QString>> handler = _kies(vraag, *ik, onStart);
        std::optional<QString> uit = co_await std::move(handler);
        antwoord = std::move(uit);
    } catch (const SpelException &e) {
        antwoord = e.bericht();
    } catch (const std::exception &e) {
        antwoord = displayText(e);
    } catch (...) {
        antwoord = QStringLiteral("the action failed");
    }
    co_return antwoord;
}

// Picks the handler and returns its task without awaiting it. The handlers shown here take the
// address and the hook by value, so they do not depend on these references after the return. A
// missing resource becomes -1, which _stake and _unstake refuse.
QCoro::Task<std::optional<QString>> SpelDoe::_kies(const DoeVraag &vraag, const QString &ik, const StartHaak &onStart)
{
    const QString &doe = vraag.doe;
    if (doe == QLatin1String("claim"))
        return _claim(ik, onStart);
    if (doe == QLatin1String("stake"))
        return _stake(ik, vraag.r.value_or(-1), onStart);
    if (doe == QLatin1String("unstake"))
        return _unstake(ik, vraag.r.value_or(-1), onStart);
    if (doe == QLatin1String("koop"))
        return _koop(ik, vraag.id.value_or(0), onStart);
    if (doe == QLatin1String("annuleer"))
        return _annuleer(ik, vraag.id.value_or(0), onStart);
    if (doe == QLatin1String("opnemen"))
        return _opnemen(ik, onStart);
    if (doe == QLatin1String("verkoop"))
        return _verkoop(ik, onStart);
    if (doe == QLatin1String("bedrijf"))
        return _bedrijf(ik, vraag.stad.value_or(QString()), onStart);
    if (doe == QLatin1String("starter"))
        return _starter(ik, onStart);
    if (doe == QLatin1String("leger"))
        return _leger(ik, vraag, onStart);
    if (doe == QLatin1String("schatkist"))
        return _schatkist(ik, vraag.land.value_or(QString()), vraag.bewijs.value_or(QStringList()), onStart);
    if (doe == QLatin1String("bouw5"))
        return _bouw5(ik, vraag.stad.value_or(QString()), vraag.soort.value_or(-1), vraag.cargo.value_or(0), onStart);
    if (doe == QLatin1String("vul5"))
        return _vul5(ik, vraag.id.value_or(0), vraag.r.value_or(-1), onStart);
    if (doe == QLatin1String("tap5"))
        return _tap5(ik, vraag.id.value_or(0), vraag.r.value_or(-1), onStart);
    if (doe == QLatin1String("importeer5"))
        return _importeer5(ik, vraag.id.value_or(0), onStart);
    // An action name that matches none of the above is answered like a refusal, so voer needs no
    // separate case for it.
    return doeTekst(QStringLiteral("unknown action"));
}

// ---- dialogs -------------------------------------------------------------------------------------

QCoro::Task<bool> SpelDoe::_bevestig(QString titel, QString tekst, QString werkwoord)
{
    // The dialogs belong to the interface and can disappear while an action waits. Without them
    // the answer is no, so nothing gets signed without a question having been put.
    const QPointer<SpelVragen> context = _context;
    if (!context)
        co_return false;
    QCoro::Task<bool> vraag = context->bevestig(std::move(titel), std::move(tekst), std::move(werkwoord));
    const bool ja = co_await std::move(vraag);
    co_return ja;
}

// Nothing means cancelled or no dialogs left. max is what the dialog gets as its upper limit; the
// books compare the amount with a fresh balance again before sending.
QCoro::Task<std::optional<BigInt>> SpelDoe::_vraagEenheden(QString titel, QString noot, BigInt max)
{
    const QPointer<SpelVragen> context = _context;
    if (!context)
        co_return std::nullopt;
    QCoro::Task<std::optional<BigInt>> vraag = context->eenheden(std::move(titel), std::move(noot), max);
    std::optional<BigInt> n = co_await std::move(vraag);
    co_return n;
}

// ---- shared routines -----------------------------------------------------------------------------

QString SpelDoe::_pct(std::int64_t bps)
{
    // Basis points to percent: 2500 gives "25 %", and 1234 falls through to the line below and
    // gives "12.3 %".
    if (bps % 100 == 0)
        return QString::number(bps / 100) + QStringLiteral(" %");
    // One decimal, the nearest; written without a grouping separator.
    return QString::number(static_cast<double>(bps) / 100.0, 'f', 1) + QStringLiteral(" %");
}

// Names the resources with an amount above zero, so {5, 0, 3, 0, 0, 0} gives the first and third
// joined by a comma. Nothing above zero gives an empty text, which is why _claim tests for that
// beforehand.
QString SpelDoe::_lijst(const std::vector<BigInt> &hoeveel)
{
    QStringList items;
    for (std::size_t i = 0; i < 6 && i < hoeveel.size(); ++i) {
        if (hoeveel[i] > 0)
            items << _getal(hoeveel[i]) + QStringLiteral(" ") + SpelKeten::grondstoffen()[i].naam;
    }
    return items.join(QStringLiteral(", "));
}

QString SpelDoe::_kortAdres(const QString &text)
{
    // The games are on evmd: an address in the checksummed form its wallets show and check.
    const QString shown = toEvmDisplayAddress(text);
    // Short texts are shown whole, as cutting would save nothing. A 42-character address keeps its
    // 0x, the next four digits and the last four.
    if (shown.size() <= 12)
        return shown;
    return shown.left(6) + QStringLiteral("…") + shown.right(4);
}

// Keeps zero and unreadable apart: an amount that is not above zero gives 0, while other refusals
// give nothing. With 18 decimals, 1.5 becomes 1500000000000000000.
std::optional<BigInt> SpelDoe::_wei(const QString &text)
{
    const TypedAmount read = readTypedAmount(text, 18);
    if (read.refusal == AmountRefusal::notAboveZero)
        return BigInt(0);
    if (read.refusal != AmountRefusal::none)
        return std::nullopt;
    return read.units;
}

// Reads the text in the same way as _wei, so the sentence shown matches the reason that _wei
// refused it.
QString SpelDoe::_weiFout(const QString &text, const QString &otherwise)
{
    return amountRefusalText(readTypedAmount(text, 18).refusal, QStringLiteral("QUEN"), 18, otherwise);
}

// Reads a whole number with optional surrounding space, sign and 0x prefix. " -0x1F " is trimmed,
// loses its sign and prefix, and adds up as 1 × 16 + 15, so it returns -31. Negative values are
// returned as such; whether they make sense is for the caller to judge.
std::optional<BigInt> SpelDoe::_geheel(const QString &text)
{
    QStringView t = QStringView(text).trimmed();
    bool negatief = false;
    if (!t.isEmpty() && (t.front() == u'+' || t.front() == u'-')) {
        negatief = t.front() == u'-';
        t = t.mid(1);
    }
    int grondtal = 10;
    // Needs at least one character after the prefix. A bare "0x" stays decimal and is then refused
    // on its x.
    if (t.size() > 2 && t[0] == u'0' && (t[1] == u'x' || t[1] == u'X')) {
        grondtal = 16;
        t = t.mid(2);
    }
    // A count typed by hand: more digits than any balance could have is no count.
    if (t.isEmpty() || t.size() > 80)
        return std::nullopt;
    BigInt waarde = 0;
    for (const QChar c : t) {
        // Compared with the plain ASCII ranges, so digits of other scripts, spaces inside the
        // number and separators stay at -1 and the whole text is refused: "1,000" is not read as 1
        // or as 1000.
        int cijfer = -1;
        if (c >= u'0' && c <= u'9')
            cijfer = c.unicode() - u'0';
        else if (grondtal == 16 && c >= u'a' && c <= u'f')
            cijfer = c.unicode() - u'a' + 10;
        else if (grondtal == 16 && c >= u'A' && c <= u'F')
            cijfer = c.unicode() - u'A' + 10;
        if (cijfer < 0)
            return std::nullopt;
        waarde = waarde * grondtal + cijfer;
    }
    return negatief ? BigInt(-waarde) : waarde;
}

QString SpelDoe::_starterTekst(const QString &wereldHost)
{
    return QStringLiteral("Once per phone: 100 QUEN of stake, locked in the starter vault and counted for your companies, plus "
                          "1 QUEN for fees.\n\nYour wallet signs a request for ")
        + wereldHost
        + QStringLiteral(" only, naming your address on the EVM base chain; this phone proves it is a real phone. No "
                         "transaction is signed, nothing leaves your wallet.\n\nThis phone must have signed in to WORLD "
                         "with this wallet.");
}

QCoro::Task<std::shared_ptr<const StedenBoom>> SpelDoe::_stedenBoom()
{
    // A text source set on the runner goes before the list that ships with the app.
    const QByteArray tekst = _stedenTekst ? _stedenTekst() : StedenBoom::assetTekst();
    // The worker shares nothing: it gets the text and gives back the tree (held by pointer, so
    // that nothing of it is copied on the loop's thread) or the failure's text.
    auto werk = [tekst]() -> DoeBoomUitslag {
        DoeBoomUitslag uit;
        try {
            uit.boom = std::make_shared<const StedenBoom>(StedenBoom::uitJson(tekst));
        } catch (const std::exception &e) {
            uit.fout = displayText(e);
            // The text is all that tells the player why it failed, so it may not be empty when
            // there is no tree.
            if (uit.fout.isEmpty())
                uit.fout = QStringLiteral("city list unreadable");
        }
        return uit;
    };
    // Reading the list and building its tree happens on a pool thread, so the interface stays
    // responsive while this coroutine waits.
    QFuture<DoeBoomUitslag> bouwen = QtConcurrent::run(std::move(werk));
    const DoeBoomUitslag uit = co_await bouwen;
    // Two outcomes are kept apart. A list that cannot be read is thrown and ends up as the answer
    // in voer; a list that reads well but has another root than the configured one gives a null
    // pointer, for which _bedrijf has its own sentence.
    if (!uit.boom)
        throw SpelException(uit.fout);
    std::shared_ptr<const StedenBoom> boom;
    if (uit.boom->wortel() == Config::current().spelStadWortel.toLower())
        boom = uit.boom;
    co_return boom;
}

// ---- company game --------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> SpelDoe::_claim(QString ik, StartHaak onStart)
{
    QCoro::Task<SpelStand> lezen = book->stand(ik);
    const SpelStand stand = co_await std::move(lezen);
    if (!stand.speler.aangemeld)
        co_return doeNietAangemeld;
    if (doeAllesNul(stand.pending))
        co_return QStringLiteral("Nothing to claim yet.");
    // Made once from the reading above, so the question and the closing sentence name the same
    // amounts.
    const QString lijst = _lijst(stand.pending);
    QCoro::Task<bool> vraag = _bevestig(QStringLiteral("CLAIM RESOURCES?"),
                                        QStringLiteral("Into your wallet: ") + lijst
                                            + QStringLiteral(".\n\nOne transaction, only the fee."),
                                        QStringLiteral("CLAIM"));
    // Declining gives an empty answer, and nothing has been signed at this point. The hook is
    // called after this consent, so the page does not show an action as running while the question
    // is still open.
    if (!co_await std::move(vraag))
        co_return std::nullopt;
    onStart(QStringLiteral("claiming"));
    QCoro::Task<QString> zenden = book->claim(ik, signer());
    co_await std::move(zenden);
    co_return QStringLiteral("Claimed: ") + lijst + QStringLiteral(".");
}

QCoro::Task<std::optional<QString>> SpelDoe::_stake(QString ik, int r, StartHaak onStart)
{
    if (doeGeenGrondstof(r))
        co_return QStringLiteral("there is no such resource");
    QCoro::Task<SpelStand> lezen = book->stand(ik);
    const SpelStand stand = co_await std::move(lezen);
    if (!stand.speler.aangemeld)
        co_return doeNietAangemeld;
    const SpelGrondstof &g = doeGrondstof(r);
    const BigInt have = SpelDoe::_at(stand.bezit, r);
    if (have == 0)
        co_return QStringLiteral("You have no ") + g.naam + QStringLiteral(" in your wallet — claim first.");
    const BigInt full = SpelDoe::_at(stand.volleBoost, r);
    const BigInt staked = SpelDoe::_at(stand.gestaked, r);
    // What is still missing for the full boost, not below zero: with 500 needed and 200 staked it
    // is 300, with 700 staked it is 0.
    const BigInt more = full > staked ? BigInt(full - staked) : BigInt(0);
    // A full boost of zero gives no target to name, so the hint is left out.
    const QString extra = full > 0 ? QStringLiteral(" · ") + _getal(more) + QStringLiteral(" more gives the full ×2") : QString();
    QCoro::Task<std::optional<BigInt>> eenheden = _vraagEenheden(QStringLiteral("STAKE ") + g.naam.toUpper(),
                                                                QStringLiteral("you have ") + _getal(have) + extra, have);
    const std::optional<BigInt> n = co_await std::move(eenheden);
    if (!n)
        co_return std::nullopt;
    // Worked out with the same function that stand.boostBps uses for the present value, so the two
    // percentages in the question can be compared.
    const int after = SpelKeten::boostBps(staked + *n, full);
    const int now = stand.boostBps(r);
    QString tekst = QStringLiteral("Your share of the daily ") + g.naam + QStringLiteral(" goes to +") + _pct(after)
        + QStringLiteral(" (now +") + _pct(now)
        + QStringLiteral("). The total the game makes stays the same: the extra comes from the other producers.\n\n");
    // Strictly above: staking exactly up to the full boost wastes nothing and gets no warning.
    if (full > 0 && staked + *n > full)
        tekst += QStringLiteral("Above ") + _getal(full) + QStringLiteral(" staked there is no more boost.\n\n");
    tekst += QStringLiteral("You get every unit back with Unstake, any time.\n\nTwo signatures at most: approve exactly ")
        + _getal(*n) + QStringLiteral(", then stake.");
    QCoro::Task<bool> vraag = _bevestig(QStringLiteral("STAKE ") + _getal(*n) + QStringLiteral(" ") + g.naam.toUpper()
                                            + QStringLiteral("?"),
                                        tekst, QStringLiteral("STAKE"));
    if (!co_await std::move(vraag))
        co_return std::nullopt;
    onStart(QStringLiteral("staking ") + _getal(*n) + QStringLiteral(" ") + g.naam);
    // The hook doubles as the progress callback, so the page can follow the approval and the stake
    // as separate steps.
    QCoro::Task<QString> zenden = book->stakeGrondstof(*n, ik, r, signer(), onStart);
    co_await std::move(zenden);
    co_return _getal(*n) + QStringLiteral(" ") + g.naam + QStringLiteral(" staked — boost +") + _pct(after)
        + QStringLiteral(".");
}

QCoro::Task<std::optional<QString>> SpelDoe::_unstake(QString ik, int r, StartHaak onStart)
{
    if (doeGeenGrondstof(r))
        co_return QStringLiteral("there is no such resource");
    QCoro::Task<SpelStand> lezen = book->stand(ik);
    const SpelStand stand = co_await std::move(lezen);
    const SpelGrondstof &g = doeGrondstof(r);
    const BigInt staked = SpelDoe::_at(stand.gestaked, r);
    // Also covers a player who has not joined: without a stake there is nothing to return, so no
    // separate test is made.
    if (staked == 0)
        co_return QStringLiteral("You have no ") + g.naam + QStringLiteral(" staked.");
    QCoro::Task<std::optional<BigInt>> eenheden =
        _vraagEenheden(QStringLiteral("UNSTAKE ") + g.naam.toUpper(), _getal(staked) + QStringLiteral(" staked"), staked);
    const std::optional<BigInt> n = co_await std::move(eenheden);
    if (!n)
        co_return std::nullopt;
    // The dialog was given staked as its maximum, so the difference is meant to stay at zero or
    // above. The book reads the stake again and refuses more than is there.
    const int after = SpelKeten::boostBps(staked - *n, SpelDoe::_at(stand.volleBoost, r));
    QCoro::Task<bool> vraag =
        _bevestig(QStringLiteral("UNSTAKE ") + _getal(*n) + QStringLiteral(" ") + g.naam.toUpper() + QStringLiteral("?"),
                  _getal(*n) + QStringLiteral(" ") + g.naam + QStringLiteral(" back to your wallet. Your boost drops to +")
                      + _pct(after) + QStringLiteral(" from now on; what you earned stays yours."),
                  QStringLiteral("UNSTAKE"));
    if (!co_await std::move(vraag))
        co_return std::nullopt;
    onStart(QStringLiteral("unstaking"));
    // Returning units needs no approval, so there is one transaction and no progress callback to
    // pass.
    QCoro::Task<QString> zenden = book->unstakeGrondstof(*n, ik, r, signer());
    co_await std::move(zenden);
    co_return _getal(*n) + QStringLiteral(" ") + g.naam + QStringLiteral(" back in your wallet.");
}

QCoro::Task<std::optional<QString>> SpelDoe::_koop(QString ik, std::int64_t id, StartHaak onStart)
{
    // aanbod refuses an id outside the market's count by throwing, and voer shows that sentence.
    QCoro::Task<SpelAanbod> lezen = book->aanbod(id);
    const SpelAanbod lot = co_await std::move(lezen);
    // The book tests the same things again just before it sends. Here they spare the player a
    // question about a lot that cannot be bought.
    if (!lot.open)
        co_return QStringLiteral("That lot is no longer for sale.");
    const int r = SpelKeten::grondstofVan(lot.token);
    if (r < 0)
        co_return QStringLiteral("That lot is not a game resource.");
    if (lot.verkoper.toLower() == ik.toLower())
        co_return QStringLiteral("That is your own lot — cancel it instead.");
    const SpelGrondstof &g = doeGrondstof(r);
    QCoro::Task<bool> vraag = _bevestig(
        QStringLiteral("BUY ") + _getal(lot.hoeveel) + QStringLiteral(" ") + g.naam.toUpper() + QStringLiteral("?"),
        QStringLiteral("Pays exactly ") + _qmk(lot.prijs)
            + QStringLiteral(" QUEN for the whole lot, plus the fee — the price the chain holds now.\n\nSeller ")
            + _kortAdres(lot.verkoper) + QStringLiteral(". The units come straight to your wallet."),
        QStringLiteral("BUY"));
    if (!co_await std::move(vraag))
        co_return std::nullopt;
    onStart(QStringLiteral("buying"));
    // Passes on the price that stood in the question. If the lot, read afresh, has another price
    // by then, the book refuses, so the player does not pay a price that was not shown.
    QCoro::Task<QString> zenden = book->koop(id, ik, signer(), lot.prijs);
    co_await std::move(zenden);
    co_return _getal(lot.hoeveel) + QStringLiteral(" ") + g.naam + QStringLiteral(" bought for ") + _qmk(lot.prijs)
        + QStringLiteral(" QUEN.");
}

QCoro::Task<std::optional<QString>> SpelDoe::_annuleer(QString ik, std::int64_t id, StartHaak onStart)
{
    QCoro::Task<SpelAanbod> lezen = book->aanbod(id);
    const SpelAanbod lot = co_await std::move(lezen);
    if (!lot.open)
        co_return QStringLiteral("That lot is no longer open.");
    if (lot.verkoper.toLower() != ik.toLower())
        co_return QStringLiteral("Only the seller can cancel a lot.");
    const int r = SpelKeten::grondstofVan(lot.token);
    // A lot with a token the game does not know can still be cancelled, so its seller gets the
    // units back. It is called "units", whereas _koop refuses such a lot.
    const QString label = r >= 0 ? doeGrondstof(r).naam : QStringLiteral("units");
    QCoro::Task<bool> vraag = _bevestig(QStringLiteral("CANCEL THIS LOT?"),
                                        _getal(lot.hoeveel) + QStringLiteral(" ") + label + QStringLiteral(" for ")
                                            + _qmk(lot.prijs) + QStringLiteral(" QUEN. The units come back to your wallet."),
                                        QStringLiteral("CANCEL LOT"));
    if (!co_await std::move(vraag))
        co_return std::nullopt;
    onStart(QStringLiteral("cancelling"));
    QCoro::Task<QString> zenden = book->annuleer(id, ik, signer());
    co_await std::move(zenden);
    co_return _getal(lot.hoeveel) + QStringLiteral(" ") + label + QStringLiteral(" back in your wallet.");
}

QCoro::Task<std::optional<QString>> SpelDoe::_opnemen(QString ik, StartHaak onStart)
{
    QCoro::Task<BigInt> lezen = book->opbrengst(ik);
    // This amount is used in the question and in the closing sentence. The book reads the proceeds
    // again before sending and refuses if they have become zero.
    const BigInt p = co_await std::move(lezen);
    if (p == 0)
        co_return QStringLiteral("Nothing to withdraw yet.");
    QCoro::Task<bool> vraag = _bevestig(QStringLiteral("WITHDRAW ") + _qmk(p) + QStringLiteral(" QUEN?"),
                                        QStringLiteral("The QUEN from your sold lots, to your wallet."),
                                        QStringLiteral("WITHDRAW"));
    if (!co_await std::move(vraag))
        co_return std::nullopt;
    onStart(QStringLiteral("withdrawing"));
    QCoro::Task<QString> zenden = book->opnemen(ik, signer());
    co_await std::move(zenden);
    co_return _qmk(p) + QStringLiteral(" QUEN in your wallet.");
}

QCoro::Task<std::optional<QString>> SpelDoe::_verkoop(QString ik, StartHaak onStart)
{
    QCoro::Task<SpelStand> lezen = book->stand(ik);
    const SpelStand stand = co_await std::move(lezen);
    if (doeAllesNul(stand.bezit))
        co_return QStringLiteral("Nothing in your wallet to sell — claim first.");
    const QPointer<SpelVragen> context = _context;
    if (!context)
        co_return std::nullopt;
    // The dialog gets the stand that was just read, so what it offers rests on the current
    // balances. The book reads the balance once more when selling.
    QCoro::Task<std::optional<SpelVerkoop>> dialoog = context->verkoop(stand, SpelVerkoopSoort::wereld);
    const std::optional<SpelVerkoop> keuze = co_await std::move(dialoog);
    if (!keuze)
        co_return std::nullopt;
    const SpelGrondstof &g = doeGrondstof(keuze->r);
    QCoro::Task<bool> vraag = _bevestig(
        QStringLiteral("SELL ") + _getal(keuze->hoeveel) + QStringLiteral(" ") + g.naam.toUpper() + QStringLiteral("?"),
        QStringLiteral("For ") + _qmk(keuze->prijs)
            + QStringLiteral(" QUEN, the whole lot. The market holds the units until someone buys it or you cancel."
                             "\n\nWhen sold you receive ")
            + _qmk(SpelKeten::verkoperKrijgt(keuze->prijs))
            + QStringLiteral(" QUEN (10 % tax), to withdraw.\n\nTwo signatures at most: approve exactly ")
            + _getal(keuze->hoeveel) + QStringLiteral(", then list."),
        QStringLiteral("SELL"));
    if (!co_await std::move(vraag))
        co_return std::nullopt;
    onStart(QStringLiteral("listing"));
    QCoro::Task<QString> zenden = book->verkoop(keuze->hoeveel, ik, keuze->prijs, keuze->r, signer(), onStart);
    co_await std::move(zenden);
    co_return _getal(keuze->hoeveel) + QStringLiteral(" ") + g.naam + QStringLiteral(" for sale at ")
        + _qmk(keuze->prijs) + QStringLiteral(" QUEN.");
}

QCoro::Task<std::optional<QString>> SpelDoe::_bedrijf(QString ik, QString stadId, StartHaak onStart)
{
    // The tree comes first: it says whether the city exists, gives its name and country, and later
    // supplies the proof the contract wants. The shared pointer keeps it in memory across the
    // questions in between.
    QCoro::Task<std::shared_ptr<const StedenBoom>> bouwen = _stedenBoom();
    const std::shared_ptr<const StedenBoom> boom = co_await std::move(bouwen);
    if (!boom)
        co_return QStringLiteral("The city list in this app does not match the game — nothing sent.");
    const std::optional<SpelStad> stad = boom->stad(stadId);
    if (!stad)
        co_return QStringLiteral("That city is not in the game.");
    const QString land = SpelKeten::landNaam(stad->land);
    QCoro::Task<SpelStand> lezen = book->stand(ik);
    const SpelStand stand = co_await std::move(lezen);

    // From here there are two routes. Someone who has joined pays for a further company; someone
    // who has not joins with a free first one, further down.
    if (stand.speler.aangemeld) {
        QCoro::Task<bool> heeft = book->heeftBedrijfIn(ik, stad->id);
        if (co_await std::move(heeft))
            co_return QStringLiteral("You already run a company in ") + stad->naam + QStringLiteral(".");
        // The number the new company will get: with two running, the question is about company 3.
        const QString k = QString::number(stand.speler.bedrijven + 1);
        if (!stand.kanBouwen()) {
            // Collects the shortages together, where the book would stop at the first. It tests
            // the same conditions as kanBouwen, so there is at least one entry. With a cost of 40
            // and 25 held, the player reads "15 more".
            QStringList mist;
            if (stand.saldo < stand.prijs)
                mist << _qmk(stand.prijs) + QStringLiteral(" QUEN (you have ") + _qmk(stand.saldo) + QStringLiteral(")");
            for (int i = 0; i < 6; ++i) {
                const BigInt kost = SpelDoe::_at(stand.bouwKosten, i);
                const BigInt heb = SpelDoe::_at(stand.bezit, i);
                if (heb < kost)
                    mist << _getal(kost - heb) + QStringLiteral(" more ") + doeGrondstof(i).naam;
            }
            co_return QStringLiteral("Company ") + k + QStringLiteral(" needs ") + mist.join(QStringLiteral(", "))
                + QStringLiteral(".");
        }
        QCoro::Task<bool> vraag = _bevestig(
            QStringLiteral("BUILD IN ") + stad->naam.toUpper() + QStringLiteral("?"),
            QStringLiteral("Company ") + k + QStringLiteral(", in ") + stad->naam + QStringLiteral(" (") + land
                + QStringLiteral(").\n\nCosts ") + _qmk(stand.prijs) + QStringLiteral(" QUEN to the treasury of ") + land
                + QStringLiteral(".\n\nBurns: ") + _lijst(stand.bouwKosten)
                + QStringLiteral(" — gone for good.\n\nUp to seven signatures: one approval per resource not approved yet, "
                                 "then the purchase."),
            QStringLiteral("BUILD"));
        if (!co_await std::move(vraag))
            co_return std::nullopt;
        onStart(QStringLiteral("building"));
        // kanBouwen left the fee out, so the book can still refuse here on the balance, before the
        // first signature.
        QCoro::Task<QString> zenden = book->bouw(boom->bewijs(stad->id), ik, *stad, signer(), onStart);
        co_await std::move(zenden);
        co_return QStringLiteral("Company ") + k + QStringLiteral(" runs in ") + stad->naam + QStringLiteral(".");
    }

    // The first company costs no QUEN and no resources, so no balance is tested. The text stresses
    // the country, because that choice is permanent.
    QCoro::Task<bool> vraag = _bevestig(
        QStringLiteral("START IN ") + stad->naam.toUpper() + QStringLiteral("?"),
        QStringLiteral("Your first company, free, in ") + stad->naam + QStringLiteral(" (") + land + QStringLiteral(").\n\n")
            + land
            + QStringLiteral(" becomes your country in the game — for good.\n\nIt produces all six resources as long as you "
                             "have QUEN delegated (10 QUEN minimum, your own or a starter grant). Only the fee is paid."),
        QStringLiteral("START"));
    if (!co_await std::move(vraag))
        co_return std::nullopt;
    onStart(QStringLiteral("joining"));
    // Joins with the first validator of the list, the one whose stake SpelBook::stand reads for a
    // player who has none recorded.
    QCoro::Task<QString> zenden =
        book->aanmelden(boom->bewijs(stad->id), ik, *stad, signer(), SpelKeten::validators()[0].valoper);
    co_await std::move(zenden);
    co_return QStringLiteral("You run a company in ") + stad->naam + QStringLiteral(" — ") + land
        + QStringLiteral(" is your country.");
}

QCoro::Task<std::optional<QString>> SpelDoe::_starter(QString ik, StartHaak onStart)
{
    // Decides the route: a player who already holds starter stake is not sent to ask for it again,
    // but may still need the weight updated.
    QCoro::Task<BigInt> lezen = _book5->starterStake(ik);
    const BigInt s = co_await std::move(lezen);
    // Updating the economy's weight is a transaction: it is asked for like every other one.
    const auto vraagGewicht = [this](const BigInt &stake) {
        return _bevestig(QStringLiteral("UPDATE YOUR WEIGHT?"),
                         QStringLiteral("The economy still counts weight 0; with your ") + _qmk(stake)
                             + QStringLiteral(" QUEN of starter stake your facilities run.\n\nOne transaction, only the fee."),
                         QStringLiteral("UPDATE"));
    };
    if (s > 0) {
        QCoro::Task<SpelStand5> lezen5 = _book5->stand(ik);
        const SpelStand5 stand5 = co_await std::move(lezen5);
        // A member with weight 0 despite a stake: the stake has arrived but the economy has not
        // counted it yet. A sync is all that is missing.
        if (stand5.speler.lid && stand5.speler.gewicht == 0) {
            QCoro::Task<bool> vraag = vraagGewicht(s);
            if (!co_await std::move(vraag))
                co_return std::nullopt;
            onStart(QStringLiteral("updating your weight"));
            QCoro::Task<QString> zenden = _book5->sync(ik, signer());
            co_await std::move(zenden);
            co_return QStringLiteral("You have ") + _qmk(s)
                + QStringLiteral(" QUEN of starter stake; your weight is updated, your facilities run now.");
        }
        co_return QStringLiteral("You already have your starter stake: ") + _qmk(s) + QStringLiteral(" QUEN.");
    }

    QCoro::Task<bool> vraag = _bevestig(
        QStringLiteral("ASK FOR STARTER STAKE?"),
        _starterTekst(wereldHost),
        QStringLiteral("ASK"));
    if (!co_await std::move(vraag))
        co_return std::nullopt;
    onStart(QStringLiteral("asking for the starter stake (this can take a minute)"));
    // Catches the grant's own failure and gives its reason. Other exceptions, such as a read that
    // fails after the grant, go on to voer.
    try {
        // A copy of the pointer, so the helper stays alive during the long wait even if the member
        // is replaced.
        const std::shared_ptr<SpelStart> grant = start;
        QCoro::Task<SpelStartUitslag> vragen = grant->vraag(_wallet.data());
        const SpelStartUitslag uitslag = co_await std::move(vragen);
        // Enough to recognise the transaction: for a hash written with 0x, the prefix and eight
        // digits.
        const QString tx = uitslag.tx.left(10);
        QCoro::Task<SpelStand5> lezen5 = _book5->stand(ik);
        const SpelStand5 stand5 = co_await std::move(lezen5);
        if (stand5.speler.lid) {
            // Read again after the grant, so the question names the stake that the chain holds and
            // not the amount that was promised.
            QCoro::Task<BigInt> nieuw = _book5->starterStake(ik);
            const BigInt stake = co_await std::move(nieuw);
            QCoro::Task<bool> gewicht = vraagGewicht(stake);
            // Declining here still gives an answer, unlike the earlier questions: the stake has
            // already been received, and the player should know that just the weight is left.
            if (!co_await std::move(gewicht))
                co_return QStringLiteral("Starter stake received (tx ") + tx
                    + QStringLiteral("…); your weight is not updated yet.");
            onStart(QStringLiteral("updating your weight"));
            QCoro::Task<QString> zenden = _book5->sync(ik, signer());
            co_await std::move(zenden);
            co_return QStringLiteral("Starter stake received (tx ") + tx
                + QStringLiteral("…) and your weight is updated: your facilities run now.");
        }
        // A player who is not yet in the economy has no facilities whose weight could be updated,
        // so the next step is named instead.
        co_return QStringLiteral("Starter stake received (tx ") + tx + QStringLiteral("…). Next: build your first facility.");
    } catch (const SpelStartFout &fout) {
        co_return QStringLiteral("No starter stake: ") + fout.reden();
    }
}

} // namespace qm
