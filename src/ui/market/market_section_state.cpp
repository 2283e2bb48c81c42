/*
 * Holds what the market screen shows and does between the chain's market book, the feed and the
 * wallet. setRoot() or use() attaches those three; their change signals then come in through
 * _opFeed, _opBoek and _opWallet, which rebuild the listing cards where needed and emit changed().
 * Work that waits on the chain or on the user runs as detached coroutines started by _start(),
 * with _sync() as the main one: it loads the lane, finds the contract, refreshes the book and then
 * reads the notes. Such a step can outlive the screen, so it looks at a QPointer to it after a
 * wait.
 */
#include "market_section_state.h"

#include "app/chain_feed.h"
#include "app/orvane_provider.h"
#include "app/stores.h"
#include "base/async.h"
#include "base/toon_naam.h"
#include "chain/chains.h"
#include "crypto/qm_address.h"
#include "crypto/units.h"
#include "crypto/wallet_key.h"
#include "market/market_book.h"
#include "market/market_tekst.h"
#include "services/api_service.h"
#include "crypto/chat_identity.h"
#include "crypto/keccak.h"
#include "wallet/pool_book.h"
#include "wallet/wallet.h"

#include "market_listings.h"
#include "open_vraag.h"
#include "wallet_stap.h"

#include <map>

namespace qm {

namespace {

// Slot 0 is the address the user trades under in the hidden market, and slots 1 to 7 are the ones
// bought from, so this leaves seven buy addresses.
constexpr int kMarktAdressen = 8;

// Shared by all instances and not a member: a detached step may still be running, and has to be
// counted down, after the screen that started it is gone.
int marktStappenLopend = 0;

// Names the open wallet (a hash of its seed); "" while none is open.
QString walletSleutel(const Wallet *wallet)
{
    const SecretBytes *seed = wallet && wallet->isOpen() ? wallet->seed() : nullptr;
    return seed ? bytesToHex(keccak256(*seed)) : QString();
}

// What is typed in the sell form and the note for a seller, per wallet while it is open: a screen
// that goes (the shell builds a new one for each section) leaves it for the next. In memory only;
// it goes when its wallet locks or another one opens.
struct MarktConcept {
    // Kept as typed, unparsed and unchecked, so a half-finished price comes back exactly as it was
    // left.
    QString naam, omschrijving, categorie, prijs, voorraad, koopBericht, terugDagen;
};

// The drafts of one Wallet object, keyed by walletSleutel(). The reference stays good while other
// wallets are added, since a std::map does not move its nodes; it ends when the wallet is
// destroyed.
std::map<QString, MarktConcept> &marktConcepten(Wallet &wallet)
{
    static std::map<const Wallet *, std::map<QString, MarktConcept>> all;
    const auto [it, fresh] = all.try_emplace(&wallet);
    // Connected only when the entry is made, so repeated calls for the same wallet do not pile up
    // handlers.
    if (fresh) {
        QObject::connect(&wallet, &Wallet::changed, &wallet, [of = &wallet] {
            // A locked wallet gives "" here. No draft is stored under "", so locking drops them
            // all, while a change that leaves the same wallet open keeps its draft.
            const QString open = walletSleutel(of);
            std::map<QString, MarktConcept> &kept = all[of];
            for (auto i = kept.begin(); i != kept.end();)
                i = i->first == open ? std::next(i) : kept.erase(i);
        });
        // Without this a later Wallet at the same address would find the old entry, inherit its
        // drafts and never get its own handlers, as fresh would be false.
        QObject::connect(&wallet, &QObject::destroyed, [of = &wallet] { all.erase(of); });
    }
    return it->second;
}

} // namespace

MarketSectionState::MarketSectionState(QObject *parent) : QObject(parent), _aanbod(new MarketListings(this))
{
    // Kept as it changes: the shell builds the next screen before the one that goes is gone.
    connect(this, &MarketSectionState::changed, this, &MarketSectionState::_bewaarConcept);
}

QString MarketSectionState::_welkeWallet() const
{
    return walletSleutel(_wallet);
}

void MarketSectionState::_bewaarConcept()
{
    // Saves only while the fields still belong to the wallet that is open. Between a wallet's
    // change and _opWallet() the fields hold the previous wallet's text, and saving then would
    // file it under the wrong key or bring back a draft that was just dropped.
    if (_wallet && !_walletVan.isEmpty() && _walletVan == walletSleutel(_wallet))
        marktConcepten(*_wallet)[_walletVan] =
            MarktConcept{_naam, _omschrijving, _categorie, _prijs, _voorraad, _koopBericht, _terugDagen};
}

// Looks up by _walletVan, so that has to be set first. When nothing was kept the fields stay as
// they are; _opWallet() therefore empties them before calling. No signal goes out from here: the
// callers emit changed() once the fields are complete, and that saves them again.
void MarketSectionState::_neemConcept()
{
    if (!_wallet || _walletVan.isEmpty())
        return;
    std::map<QString, MarktConcept> &kept = marktConcepten(*_wallet);
    const auto found = kept.find(_walletVan);
    if (found == kept.end())
        return;
    const MarktConcept &c = found->second;
    _naam = c.naam;
    _omschrijving = c.omschrijving;
    _categorie = c.categorie;
    _prijs = c.prijs;
    _voorraad = c.voorraad;
    _koopBericht = c.koopBericht;
    _terugDagen = c.terugDagen;
}

MarketSectionState::~MarketSectionState()
{
    // A step waiting on a question resumes and finds the screen gone.
    if (std::shared_ptr<OpenVraag> open = std::exchange(_open, {}))
        open->geef(false);
}

int MarketSectionState::lopend() { return marktStappenLopend; }

// The step is not tied to this object's lifetime. It must hold a QPointer to the screen and test
// it after each co_await before touching a member.
void MarketSectionState::_start(QCoro::Task<void> &&step)
{
    startDetached(geteldeStap(std::move(step), &marktStappenLopend));
}

QString MarketSectionState::status() const
{
    // A status bound to a market is hidden, not erased, while another market is current, and shows
    // again when the user returns to it. The binding is a QPointer, so a market that was deleted
    // no longer matches a current book.
    if (_statusVan && *_statusVan != book())
        return {};
    return _status;
}

void MarketSectionState::_zetStatus(const QString &status)
{
    // The same words still count as new when they were bound to a market: dropping the binding can
    // make a hidden status visible.
    const bool nieuw = status != _status || _statusVan;
    _status = status;
    _statusVan.reset();
    if (nieuw)
        Q_EMIT changed();
    // Every status answers what the user did: said where they are looking, even when the same
    // words stand there already (the same refusal to a second press).
    if (!status.isEmpty())
        Q_EMIT statusSaid();
}

void MarketSectionState::_zetStatusVan(const MarketBook *markt, const QString &status)
{
    _status = status;
    _statusVan = QPointer<const MarketBook>(markt);
    Q_EMIT changed();
    // Asks status() rather than the parameter, which hides it by name: if the user has moved on to
    // another market the words are stored, but nothing is announced.
    if (!this->status().isEmpty())
        Q_EMIT statusSaid();
}

MarketSectionState::Bezig::Bezig(MarketSectionState *state) : _state(state)
{
    // Counts overlapping steps and signals only at the edges. With two at once the count goes 0,
    // 1, 2, 1, 0, and changed() is emitted at the first and the last move only.
    if (_state && _state->_bezig++ == 0)
        Q_EMIT _state->changed();
}

MarketSectionState::Bezig::~Bezig()
{
    if (_state && --_state->_bezig == 0)
        Q_EMIT _state->changed();
}

// Shows a dialog and suspends the calling step until answerDialog() or the destructor answers.
// weigerJa, when given, is asked at each yes and returns the reason it cannot be accepted, or an
// empty string.
QCoro::Task<bool> MarketSectionState::_vraag(QVariantMap dialog, std::function<QString()> weigerJa)
{
    // One question at a time: a second one is answered no at once, so its step stops as if the
    // user had cancelled and the open dialog is left alone.
    if (_open)
        co_return false;
    const std::shared_ptr<OpenVraag> open = std::make_shared<OpenVraag>();
    _open = open;
    _weigerJa = std::move(weigerJa);
    // Has to be copied out before dialog is moved from on the next line.
    _dialoogVelden = dialog.value(QStringLiteral("fields")).toMap();
    _dialoog = std::move(dialog);
    Q_EMIT changed();
    const QPointer<MarketSectionState> self(this);
    OpenVraag::Wacht wacht = open->wacht();
    const bool yes = co_await wacht;
    co_return self && yes;
}

void MarketSectionState::setDialogField(const QString &name, const QVariant &value)
{
    if (_dialoog.isEmpty())
        return;
    // The map inside _dialoog is a copy held in a QVariant, so the edit is made in _dialoogVelden
    // and the whole map written back. An edit that comes in after the answer finds _dialoog empty
    // and is ignored.
    _dialoogVelden[name] = value;
    _dialoog[QStringLiteral("fields")] = _dialoogVelden;
    Q_EMIT changed();
}

// A no is never held back; only a yes can be refused, and the step then keeps waiting on the same
// question.
void MarketSectionState::answerDialog(bool yes)
{
    // A yes the question can no longer take keeps it open, saying why.
    if (yes && _open && _weigerJa) {
        const QString refusal = _weigerJa();
        if (!refusal.isEmpty()) {
            _dialoog[QStringLiteral("refusal")] = refusal;
            Q_EMIT changed();
            return;
        }
    }
    _weigerJa = {};
    // Everything about this question is cleared before the step is resumed. If _open were still
    // set, a step that goes straight on to a second question would get false from _vraag(). A
    // second press finds it empty and answers nothing.
    std::shared_ptr<OpenVraag> open = std::exchange(_open, {});
    _dialoog.clear();
    Q_EMIT changed();
    if (open)
        open->geef(yes);
}

QObject *MarketSectionState::root() const { return _root; }

// An object of another type casts to null, which detaches the screen: no feed, no book and an
// empty list. _root is set before setWallet() because rebuilding the cards there already asks
// book(), which reads it.
void MarketSectionState::setRoot(QObject *root)
{
    auto *provider = qobject_cast<OrvaneProvider *>(root);
    if (provider == _root)
        return;
    _root = provider;
    // The app's one wallet unless a host gave one.
    if (provider && !_wallet)
        setWallet(&walletOf());
    _feed = provider ? &chainFeed(*provider) : nullptr;
    if (_feed)
        connect(_feed, &ChainFeed::changed, this, &MarketSectionState::_opFeed, Qt::UniqueConnection);
    // setWallet() may have returned early or not been called, so following the book cannot be left
    // to it.
    _follow(book());
    Q_EMIT changed();
}

QObject *MarketSectionState::wallet() const { return _wallet; }

void MarketSectionState::setWallet(QObject *wallet)
{
    auto *w = qobject_cast<Wallet *>(wallet);
    if (w == _wallet)
        return;
    _wallet = w;
    if (_wallet) {
        connect(_wallet, &Wallet::changed, this, &MarketSectionState::_opWallet, Qt::UniqueConnection);
    }
    // The key comes first: _neemConcept() looks the draft up by it, and the changed() below saves
    // the fields under it.
    _walletVan = _welkeWallet();
    _neemConcept();
    _verversAanbod();
    Q_EMIT changed();
}

// Takes the feed from the caller where setRoot() looks it up from the provider. setWallet() does
// nothing for a wallet already in use, so the book is followed and changed() emitted here as well.
void MarketSectionState::use(OrvaneProvider *root, ChainFeed *feed, Wallet *wallet)
{
    _root = root;
    _feed = feed;
    if (_feed)
        connect(_feed, &ChainFeed::changed, this, &MarketSectionState::_opFeed, Qt::UniqueConnection);
    setWallet(wallet);
    _follow(book());
    Q_EMIT changed();
}

void MarketSectionState::setTab(int tab)
{
    if (tab == _tab || tab < 0 || tab > 2)
        return;
    _tab = tab;
    Q_EMIT changed();
}

// Asked afresh at each call and null without a root. The answer can differ from one moment to the
// next, so code that waits keeps the book it started with in a QPointer.
MarketBook *MarketSectionState::book() const
{
    if (!_root)
        return nullptr;
    return &marketOf(*_root);
}

void MarketSectionState::_follow(MarketBook *book)
{
    if (book == _followed)
        return;
    // Drops all connections from the old book to this object, so a market no longer shown cannot
    // trigger rebuilds. With no new book the rebuild below empties the list.
    if (_followed)
        disconnect(_followed, nullptr, this, nullptr);
    _followed = book;
    if (book)
        connect(book, &MarketBook::changed, this, &MarketSectionState::_opBoek);
    _verversAanbod();
}

void MarketSectionState::_opFeed()
{
    // A different book already rebuilds the cards inside _follow(); the context test below then
    // catches a changed address, coin or decimals under the same book.
    _follow(book());
    // The route can change the trading address, and with it every card; otherwise the rows stay.
    if (_aanbodContext() != _aanbod->context())
        _verversAanbod();
    Q_EMIT changed();
}

void MarketSectionState::_opBoek()
{
    _verversAanbod();
    Q_EMIT changed();
}

QString MarketSectionState::_aanbodContext() const
{
    // What a card depends on besides its listing and the seller's record. The count of known
    // decimals is in it so that prices showing "…" are redone: when a third token's decimals come
    // in, 2 becomes 3 and the context differs.
    const MarketBook *b = book();
    return QString::number(quintptr(b), 16) + u'|' + _handelsadres() + u'|' + munt() + u'|'
        + QString::number(b ? b->bekendeDecimalenAantal() : 0);
}

QString MarketSectionState::_prijsKaart(const BigInt &units, const QString &token) const
{
    if (token.isEmpty())
        return MarktTekst::_prijsKort(units, MarktTekst::kMuntDecimalen);
    const MarketBook *b = book();
    const std::optional<int> decimals = b ? b->bekendeDecimalen(token) : std::nullopt;
    // An unknown scale is shown as "…" and never guessed: 1500000 units are 1.5 with 6 decimals
    // but a tiny fraction with 18.
    return decimals ? MarktTekst::_prijsKort(units, *decimals) : QStringLiteral("…");
}

void MarketSectionState::_vraagDecimalen()
{
    MarketBook *b = book();
    if (!b)
        return;
    // The emplace stands last, so a pair is recorded only when a question is really needed, and
    // its result keeps a second rebuild from asking again while the first is under way. Lower case
    // makes two spellings of one token a single question.
    for (const Listing &l : b->listings())
        if (l.inToken() && !b->bekendeDecimalen(l.tk) && _decimalenGevraagd.emplace(b, l.tk.toLower()).second)
            _start(_leesDecimalen(b, l.tk.toLower()));
}

QCoro::Task<void> MarketSectionState::_leesDecimalen(MarketBook *book, QString token)
{
    QPointer<MarketSectionState> self(this);
    const QPointer<MarketBook> guard(book);
    QCoro::Task<std::optional<int>> asking = book->tokenDecimalen(token);
    const std::optional<int> decimals = co_await std::move(asking);
    if (!self)
        co_return;
    // Without an answer it is asked again at the book's next change.
    if (!decimals || !guard) {
        // The book may be gone by now; its pointer serves only as a key here and is not followed.
        _decimalenGevraagd.erase({book, token});
        co_return;
    }
    _verversAanbod();
    Q_EMIT changed();
}

void MarketSectionState::_verversAanbod()
{
    _vraagDecimalen();
    const MarketBook *b = book();
    const std::vector<Listing> listings = b ? b->onSale() : std::vector<Listing>{};
    // Each seller's record once, however many listings they have.
    std::map<QString, Standing> standings;
    for (const Listing &l : listings) {
        const QString seller = l.seller.toLower();
        // Three listings by one seller cost one standingOf() call. b is not null inside this loop,
        // as without a book the list is empty.
        if (!standings.count(seller))
            standings[seller] = b->standingOf(seller);
    }
    _aanbod->update(listings, standings, _aanbodContext(),
                    [this](const Listing &l, const Standing &s) { return _listingCard(l, true, s); });
    Q_EMIT listingsChanged();
}

bool MarketSectionState::verborgen() const
{
    // Both are needed: on a lane that has no hidden market the user trades in the open even while
    // Tor is on.
    return ApiService::viaOnion && marktBaan().verborgenKan;
}

bool MarketSectionState::ready() const
{
    const MarketBook *b = book();
    return b && b->ready();
}

bool MarketSectionState::torInUse() const { return ApiService::viaOnion; }

QString MarketSectionState::routeLine() const
{
    // Chooses by lane alone and speaks as if Tor is on, so it fits only where torInUse() is true.
    return marktBaan() == KetenBaan::ruza()
        ? QStringLiteral("Tor is on. evmd has no hidden market yet (there is no pot), so here you trade under your own "
                         "address, visible to anyone.")
        : QStringLiteral("The node sees an exit of the Tor network, not you — and you buy here under an address that "
                         "is nobody.");
}

QString MarketSectionState::munt() const { return marktBaan().symbool; }

// Contracts on the chain as one comma-separated string, in the feed's order. searchAgainIfNeeded()
// compares it whole, so a new contract or another order counts as a different set.
QString MarketSectionState::kandidaten() const
{
    if (!_feed)
        return {};
    QStringList out;
    const Json accounts = _feed->accounts();
    for (const Json &account : accounts.is_array() ? accounts : Json::array()) {
        if (!account.is_object())
            continue;
        // An account without code is no contract and cannot be a market, so it is not worth a
        // probe.
        if (ChainFeed::_int(account.value("codeSize", Json())) <= 0)
            continue;
        const QString address = ChainFeed::_str(account.value("address", Json()));
        if (!address.isEmpty())
            out << address;
    }
    return out.join(QLatin1Char(','));
}

void MarketSectionState::sync()
{
    _start(_sync());
}

QCoro::Task<void> MarketSectionState::_sync()
{
    QPointer<MarketSectionState> self(this);
    // The lane comes first: the book, the addresses and the way of searching below all depend on
    // it.
    co_await laadMarktBaan();
    if (!self || !_root)
        co_return;
    // Started apart and not awaited, so a slow balance does not hold up the market.
    _start(_leesHandelsSaldo());
    _start(_leesRestjes());
    MarketBook *b = book();
    _follow(b);
    QPointer<MarketBook> guard(b);
    // Everything this sync reads goes the book's way: the hidden market's through Tor alone.
    const Route route = b->route();
    co_await b->controleerKeten();
    if (!self || !guard)
        co_return;
    // A market that is already found skips the search and goes straight to the refresh.
    if (!b->ready()) {
        if (b->lane().vindtInFeed) {
            if (b->discovering()) {
                // A search already runs (a pull while looking): what it probes is what has been
                // searched, so a set of contracts that came since is searched once it has ended.
                _laatsteKandidaten = b->searching().join(QLatin1Char(','));
            } else {
                _laatsteKandidaten = kandidaten();
                const QStringList candidates = _laatsteKandidaten.split(QLatin1Char(','), Qt::SkipEmptyParts);
                co_await b->discover(candidates);
            }
        } else {
            // This lane has one fixed place to look instead of a list from the feed. With an empty
            // address nothing is probed, and the refresh below still runs.
            const QString address = ruzaMarktAdres();
            if (!address.isEmpty()) {
                const QStringList one{address};
                co_await b->discover(one);
            }
        }
        if (!self || !guard)
            co_return;
    }
    co_await b->refresh();
    if (!self)
        co_return;
    // The notes of the orders come in through the chat store, also while CHAT was never opened;
    // the cards follow the store as they arrive.
    _start(_leesBerichten(route));
}

void MarketSectionState::searchAgainIfNeeded()
{
    MarketBook *b = book();
    // Does nothing once the market is found, while a search runs, or on a lane whose market does
    // not come from the feed.
    if (!b || b->ready() || b->discovering() || !b->lane().vindtInFeed)
        return;
    const QString now = kandidaten();
    // Only a changed set is worth a search: after "a,b" found nothing, "a,b" again is skipped and
    // "a,b,c" starts a sync.
    if (now.isEmpty() || now == _laatsteKandidaten)
        return;
    // Recorded now, so that a layout before the sync ran schedules no second one.
    _laatsteKandidaten = now;
    sync();
}

// The position in this list is the key's slot, and _koperSleutel() relies on that to find the key
// that paid. The list is therefore whole or empty: one missing key returns nothing and caches
// nothing, so the next call tries again. _opWallet() clears the cache.
QStringList MarketSectionState::_marktAdressen() const
{
    if (!_adressen.isEmpty() || !_wallet)
        return _adressen;
    QStringList out;
    for (int i = 0; i < kMarktAdressen; ++i) {
        const std::optional<WalletKey> key = _wallet->marketKeyAt(std::uint32_t(i));
        if (!key)
            return {};
        out << key->_adresMet(WalletKey::addressDomain()).toLower();
    }
    _adressen = out;
    return _adressen;
}

QString MarketSectionState::_handelsadres() const
{
    return _handelsadres(_weg());
}

QStringList MarketSectionState::_mijnKoopAdressen() const
{
    if (verborgen())
        return _marktAdressen().mid(1);
    const QString own = _handelsadres();
    return own.isEmpty() ? QStringList() : QStringList{own};
}

std::optional<QString> MarketSectionState::_mijnAdres() const
{
    const MarketBook *b = book();
    return _mijnAdres(b ? b->lane() : marktBaan());
}

std::optional<QString> MarketSectionState::_mijnAdres(const KetenBaan &lane) const
{
    if (!_wallet)
        return std::nullopt;
    const std::optional<Account> account = _wallet->current();
    if (!account)
        return std::nullopt;
    return lane.adresVan(account->key()).toLower();
}

// A snapshot of market, lane and hidden or open, for work that must stay with the choice it began
// under. The lane is never null here; the book can be.
MarketSectionState::MarktWeg MarketSectionState::_weg() const
{
    MarketBook *b = book();
    return MarktWeg{b, &(b ? b->lane() : marktBaan()), verborgen()};
}

QString MarketSectionState::_handelsadres(const MarktWeg &weg) const
{
    // Slot 0 in the hidden market, the current account's address otherwise. Empty means no address
    // can be had now, for instance without a wallet, and callers have to test for that.
    if (weg.verborgen) {
        const QStringList addresses = _marktAdressen();
        return addresses.isEmpty() ? QString() : addresses.front();
    }
    return _mijnAdres(*weg.lane).value_or(QString());
}

bool MarketSectionState::_formulierLeeg() const
{
    // Stock and refund days are left out: they start at "1" and "14", so counting them would mean
    // a form that is never empty.
    return _naam.trimmed().isEmpty() && _omschrijving.trimmed().isEmpty() && _categorie.trimmed().isEmpty()
        && _prijs.trimmed().isEmpty();
}

void MarketSectionState::_zetVeld(QString &veld, const QString &text)
{
    if (veld == text)
        return;
    // Read before the assignment, since veld is one of the fields it looks at. The first text
    // typed fixes the market and address the listing is for, later typing keeps them, and emptying
    // the form lets go of them. Text begun with Tor on thus stays with the hidden shop after Tor
    // is switched off.
    const bool wasLeeg = _formulierLeeg();
    veld = text;
    if (_formulierLeeg()) {
        _formulier.reset();
    } else if (wasLeeg) {
        const MarktWeg weg = _weg();
        _formulier = Formulier{weg, _handelsadres(weg)};
    }
    Q_EMIT changed();
}

QString MarketSectionState::listingIdentity() const
{
    const MarktWeg weg = _formulier ? _formulier->weg : _weg();
    QString adres = _formulier ? _formulier->adres : QString();
    // The form may have been started while no address could be had; then the present one for that
    // same market is used.
    if (adres.isEmpty())
        adres = _handelsadres(weg);
    const QString kort = adres.isEmpty() ? QString() : _adresKort(adres);
    if (weg.verborgen)
        return QStringLiteral("your hidden shop") + (kort.isEmpty() ? QString() : QStringLiteral(" · ") + kort)
            + QStringLiteral(", through Tor");
    // The account as YOU TRADE HERE AS names it.
    QString naam;
    const std::optional<Account> account = _wallet ? _wallet->current() : std::nullopt;
    // The name is used only if the current account still gives the address the form was started
    // under. After a switch to another account the bare address is shown, not the wrong name.
    if (account && weg.lane && weg.lane->adresVan(account->key()).toLower() == adres)
        naam = account->name();
    if (kort.isEmpty())
        naam = QStringLiteral("your account");
    else
        naam = naam.isEmpty() ? kort : naam + QStringLiteral(" · ") + kort;
    return naam + QStringLiteral(", in the open market");
}

// Empty means the way is open; any text is the refusal to show, and the caller must then send
// nothing. Routes that are not Tor-only pass without a look at Tor.
QString MarketSectionState::_wegDicht(Route route)
{
    if (!route.isTorOnly() || ApiService::torReady())
        return {};
    return QStringLiteral("This was to go through Tor, and this device has no way into Tor now — nothing was sent. "
                          "It does not go in the open instead.");
}

std::optional<WalletKey> MarketSectionState::_handelssleutel(bool verborgen) const
{
    // Empty for the open market too, so an empty result does not by itself mean the wallet is
    // missing.
    if (!verborgen || !_wallet)
        return std::nullopt;
    return _wallet->marketKey();
}

std::optional<PoolActions> MarketSectionState::_potActies() const
{
    std::shared_ptr<ApiService> api = _root ? _root->api() : nullptr;
    // All of these are needed together: the identity comes from the seed, and the chain id and gas
    // price from the feed.
    if (!api || !_feed || !_wallet || !_wallet->isOpen() || !_wallet->seed())
        return std::nullopt;
    const ChatIdentity identity = ChatIdentity::fromSeed(*_wallet->seed());
    return PoolActions(*api, poolOf(*_root), _feed->chainId(), _feed->minGasPrice(), identity.id());
}

QVariantMap MarketSectionState::hero() const
{
    QVariantMap out;
    const MarketBook *b = book();
    if (!b)
        return out;
    const bool hidden = b->flavour() == MarketBook::kLabelHidden;
    // Absence can be claimed only if something was probed and nothing failed. With 12 probed and 1
    // failed the badge says NO ANSWER; with 12 and 0 it says ABSENT.
    const bool unanswered = b->probed() == 0 || b->failed() > 0;
    out[QStringLiteral("hidden")] = hidden;
    out[QStringLiteral("title")] = hidden ? QStringLiteral("HIDDEN MARKET") : QStringLiteral("OPEN MARKET");
    if (b->ready()) {
        out[QStringLiteral("subtitle")] = hidden
            ? QStringLiteral("reachable over Tor, traded under addresses that are nobody")
            : QStringLiteral("in the open: you pay the seller directly, nothing is held in between");
    } else if (unanswered) {
        out[QStringLiteral("subtitle")] = QStringLiteral("still looking for the ") + b->flavour() + QStringLiteral(" market");
    } else {
        out[QStringLiteral("subtitle")] = QStringLiteral("looked at ") + QString::number(b->probed())
            + QStringLiteral(" contracts on this chain; none is the ") + b->flavour() + QStringLiteral(" market");
    }
    QString badge;
    // The order decides: activity goes before the result, so a market that was found shows READING
    // during a refresh instead of LIVE. badgeRed looks at ready() alone and does not flicker with
    // it.
    if (b->discovering())
        badge = QStringLiteral("LOOKING");
    else if (b->busy())
        badge = QStringLiteral("READING");
    else if (b->ready())
        badge = QStringLiteral("LIVE");
    else if (unanswered)
        badge = QStringLiteral("NO ANSWER");
    else
        badge = QStringLiteral("ABSENT");
    out[QStringLiteral("badge")] = badge;
    out[QStringLiteral("badgeRed")] = !b->ready();

    const QString trader = _handelsadres();
    int yourOrders = 0;
    int toAnswer = 0;
    if (!trader.isEmpty()) {
        // Both counts take only orders in state betaald. Purchases are looked up under all buy
        // addresses and sales under the single trading address, which in the hidden market are
        // different slots.
        for (const Order &o : b->ordersOfAny(_mijnKoopAdressen()))
            yourOrders += o.st == Deal::betaald ? 1 : 0;
        for (const Order &o : b->salesOf(trader))
            toAnswer += o.st == Deal::betaald ? 1 : 0;
    }
    out[QStringLiteral("forSale")] = _aanbod->rowCount();
    out[QStringLiteral("yourOrders")] = yourOrders;
    out[QStringLiteral("toAnswer")] = toAnswer;
    out[QStringLiteral("cleared")] = b->cleared()
        ? QStringLiteral("This chain started over. What was in this market belonged to the one before it, and it has "
                         "been cleared — those listings pointed at a contract that no longer exists. Nothing was lost "
                         "that was still there.")
        : QString();
    out[QStringLiteral("error")] =
        b->error() ? QStringLiteral("the chain did not answer: ") + MarktTekst::_kort(*b->error()) : QString();
    const int skipped = b->overgeslagen();
    out[QStringLiteral("skipped")] = skipped == 0 ? QString()
        : skipped == 1 ? QStringLiteral("1 market record from the chain did not read and was skipped")
                       : QStringLiteral("%1 market records from the chain did not read and were skipped").arg(skipped);
    // Past the places read again at every refresh: said with their blocks, as they are read no more.
    if (const auto &opgegeven = b->opgegeven()) {
        out[QStringLiteral("skipped")] = out[QStringLiteral("skipped")].toString()
            + QStringLiteral("; those in blocks %1 to %2 are not read again").arg(opgegeven->van).arg(opgegeven->tot);
    }
    return out;
}

QString MarketSectionState::_munt(const Listing &listing) const
{
    return listing.inToken() ? QStringLiteral("TOKEN") : munt();
}

QString MarketSectionState::_adresKort(const QString &address) const
{
    const MarketBook *b = book();
    const KetenBaan &lane = b ? b->lane() : marktBaan();
    return lane.eigenAdres ? shortAddress(address)
                           : MarktTekst::_short(displayAddressOn(AddressScheme::ethereum, address));
}

// Looks up the seller's record itself, for a single card. _verversAanbod() uses the other overload
// with records it has already gathered, to spare a lookup per listing.
QVariantMap MarketSectionState::_listingCard(const Listing &l, bool buying) const
{
    const MarketBook *b = book();
    return _listingCard(l, buying, b ? b->standingOf(l.seller) : Standing{});
}

QString MarketSectionState::_titel(const ListingCard &card, const QString &none)
{
    const QString shown = toonNaam(card.t);
    // Tested after toonNaam(), as a name that is not empty in the listing can still come out empty
    // for display.
    return shown.isEmpty() ? none : shown;
}

QVariantMap MarketSectionState::_listingCard(const Listing &l, bool buying, const Standing &standing) const
{
    const QString trader = _handelsadres();
    // Without a trading address no listing counts as the user's own; the test on empty keeps a
    // blank seller from matching a blank trader.
    const bool yours = !trader.isEmpty() && l.seller == trader;
    const bool forSale = l.open && l.stock > 0;
    QVariantMap card;
    card[QStringLiteral("id")] = qint64(l.id);
    card[QStringLiteral("title")] = _titel(l.card, QStringLiteral("(no name)"));
    card[QStringLiteral("price")] = _prijsKaart(l.price, l.inToken() ? l.tk : QString());
    card[QStringLiteral("coin")] = _munt(l);
    card[QStringLiteral("inToken")] = l.inToken();
    card[QStringLiteral("category")] = toonNaam(l.card.c).toUpper();
    card[QStringLiteral("description")] = toonTekst(l.card.d);
    card[QStringLiteral("window")] = MarktTekst::_span(l.rw) + QStringLiteral(" to refund");
    card[QStringLiteral("seller")] = yours ? QStringLiteral("yours") : _adresKort(l.seller);
    card[QStringLiteral("yours")] = yours;
    card[QStringLiteral("standingGood")] = standing.refunded != 0;
    card[QStringLiteral("standing")] = standing.refunded != 0
        ? QString::number(standing.completed) + QStringLiteral(" completed · ") + QString::number(standing.refunded)
            + QStringLiteral(" refunded")
        : QStringLiteral("no history yet");
    // Closed wins over the count: a closed listing with 3 in stock reads "closed", and an open one
    // with none reads "0 left". Both are dimmed and neither can be bought.
    card[QStringLiteral("stock")] = l.open ? QString::number(l.stock) + QStringLiteral(" left") : QStringLiteral("closed");
    card[QStringLiteral("dim")] = !forSale;
    card[QStringLiteral("lit")] = forSale;
    // Left empty on the user's own listing, so the card offers no chat with oneself.
    card[QStringLiteral("chatId")] = yours ? QString() : l.card.id;
    card[QStringLiteral("canBuy")] = buying && !yours && forSale;
    return card;
}

QVariantList MarketSectionState::forSale() const { return _aanbod->cards(); }

QObject *MarketSectionState::forSaleModel() const { return _aanbod; }

int MarketSectionState::forSaleCount() const { return _aanbod->rowCount(); }

QVariantMap MarketSectionState::absent() const
{
    QVariantMap out;
    const MarketBook *b = book();
    if (!b)
        return out;
    // The same test as in hero(), so the badge there and the explanation here agree.
    const bool unanswered = b->probed() == 0 || b->failed() > 0;
    out[QStringLiteral("unanswered")] = unanswered;
    out[QStringLiteral("looking")] = b->discovering();
    out[QStringLiteral("label")] = unanswered ? QStringLiteral("WHY IT IS EMPTY") : QStringLiteral("WHAT IS MISSING");
    out[QStringLiteral("lookAgain")] = unanswered;
    if (!unanswered) {
        out[QStringLiteral("text")] = QStringLiteral(
            "The shop is a contract, and this chain does not have one yet. Nothing here is broken — there is simply "
            "nothing to read. Once the contract is deployed this screen fills itself from the chain, with no address "
            "to type in.");
        out[QStringLiteral("note")] = QString();
        out[QStringLiteral("error")] = QString();
        return out;
    }
    out[QStringLiteral("text")] = QStringLiteral(
        "The market is found by asking the chain which contract answers to a listing. That has not come back yet, so "
        "this screen is not saying there is no shop — only that it has not been able to look.");
    QString note;
    QString error;
    if (b->failed() > 0) {
        // probed() does not include the failures, so the total is their sum: 9 probed and 3 failed
        // reads "3 of 12 contracts". When nothing was probed and nothing failed, note and error
        // stay empty.
        note = QString::number(b->failed()) + QStringLiteral(" of ") + QString::number(b->probed() + b->failed())
            + QStringLiteral(" contracts did not answer. It retries by itself, and pulling down forces it.");
        if (!b->discoverError().isEmpty())
            error = QStringLiteral("what came back: ") + MarktTekst::_kort(b->discoverError());
    }
    out[QStringLiteral("note")] = note;
    out[QStringLiteral("error")] = error;
    return out;
}

} // namespace qm
