/*
 * Reads the v5 economy contract and sends one player's actions to it: building, filling and
 * draining tanks, importing. Contract reads go through _lees as eth_call text that SpelKeten5
 * decodes; stad is the exception and fetches its city from the globe server over HTTPS. An action
 * first passes controleer, then tests what it can against fresh reads and throws a SpelException
 * sentence when a test fails. Only then does it approve tokens where needed and end in _zend,
 * which leaves signing and broadcasting to the shared SpelBook. Between calls the book itself
 * changes only wortelGecontroleerd.
 */
#include "spel/spel_book5.h"

#include "base/json_grens.h"
#include "config/config.h"
#include "net/http_klant.h"
#include "services/api_service.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <exception>

namespace qm {

namespace {

using Json = SpelKeten::Json;

QString vijfGetal(const BigInt &value) { return QString::fromStdString(value.str()); }

const QString &vijfNaam(int resource) { return SpelKeten5::namen()[static_cast<std::size_t>(resource)]; }

const QString &vijfSoortNaam(int kind) { return SpelKeten5::soorten()[static_cast<std::size_t>(kind)].naam; }

SpelFoutTabel vijfTabel()
{
    // Passed to SpelBook::zend as its fout table, so a refusal by the economy is looked up here
    // before the company game's own table is tried.
    return [](const QString &error) { return SpelKeten5::foutTekst(error); };
}

BigInt vijfWoord(const QString &answer) { return SpelKeten5::uints(answer, 1)[0]; }

SpelException vijfNiet(const QString &text) { return SpelException(text); }

} // namespace

// The coroutines below call shared_from_this, which throws std::bad_weak_ptr on an object no
// shared_ptr owns, so a book has to be created through here.
std::shared_ptr<SpelBook5> SpelBook5::maak(RpcFunctie rpc, std::shared_ptr<SpelBook> spel)
{
    return std::shared_ptr<SpelBook5>(new SpelBook5(std::move(rpc), std::move(spel)));
}

// ---- reads ----------------------------------------------------------------------------------------

QCoro::Task<QString> SpelBook5::_lees(QString contract, QString data)
{
    // A member coroutine's frame holds only the raw this pointer. This local keeps the book alive
    // while the coroutine is suspended, even if the caller drops its own pointer; the methods
    // below open the same way for that reason.
    auto zelf = shared_from_this();
    QString answer = co_await spelEthCall(rpc, std::move(contract), std::move(data));
    co_return answer;
}

QCoro::Task<BigInt> SpelBook5::_uint(QString contract, QString data)
{
    auto zelf = shared_from_this();
    const QString answer = co_await _lees(std::move(contract), std::move(data));
    co_return vijfWoord(answer);
}

// The chain id is tested on each call, the city-list root until it has matched once. The flag is
// set last, so a failed read or a mismatch leaves it false and the next call tries again.
QCoro::Task<void> SpelBook5::controleer()
{
    auto zelf = shared_from_this();
    co_await spel->controleer();
    if (wortelGecontroleerd)
        co_return;
    const QString answer = co_await _lees(SpelKeten5::economie, SpelKeten5::cityRoot());
    // Only the configured root is lowered here; the comparison relies on bytes32 giving lower-case
    // hex.
    const QString root = SpelKeten::bytes32(answer);
    if (root != Config::current().spelStad5Wortel.toLower())
        throw SpelException(QStringLiteral("economy v5 on chain uses another city list than this app — update the app"));
    wortelGecontroleerd = true;
}

// Runs controleer itself, so bouw, which starts with this call, needs no separate check.
QCoro::Task<SpelStand5> SpelBook5::stand(QString player)
{
    auto zelf = shared_from_this();
    co_await controleer();
    // The answers keep the order of the pushes: 0 is the player record, 1 the price of the next
    // facility, and 2..10 the nine balances, so resource 3 is found at a[5]. A read added in
    // between shifts these indexes.
    std::vector<QCoro::Task<QString>> reads;
    reads.push_back(_lees(SpelKeten5::economie, SpelKeten5::players(player)));
    reads.push_back(_lees(SpelKeten5::economie, SpelKeten5::priceOfNext(player)));
    for (int i = 0; i < 9; ++i)
        reads.push_back(_lees(SpelKeten5::token(i), SpelKeten::balanceOf(player)));
    const std::vector<QString> a = co_await spelAlleLezen(std::move(reads));

    // Asked after the joined reads and also at "latest", so the balance can come from a later
    // block than the rest of the state.
    Json balanceParams = Json::array({player.toStdString(), "latest"});
    const Json balance = co_await rpc(QStringLiteral("eth_getBalance"), std::move(balanceParams));

    SpelStand5 out;
    out.saldo = SpelBook::_getal(balance);
    out.speler = SpelKeten5::speler(a[0]);
    out.prijsVolgende = vijfWoord(a[1]);
    for (std::size_t i = 0; i < 9; ++i)
        out.grondstoffen.push_back(vijfWoord(a[2 + i]));
    co_return out;
}

// Talks to the globe server only, without controleer. Whether the city's proof leads to the root
// is tested later, by bouw, before anything is sent.
QCoro::Task<SpelStad5> SpelBook5::stad(QString id)
{
    auto zelf = shared_from_this();
    // The id ends up in a query and in refusal sentences, so it is held to 1 to 32 letters,
    // digits, underscores or hyphens before a request is made.
    static const QRegularExpression idPatroon(QStringLiteral("^[A-Za-z0-9_-]{1,32}$"));
    if (!idPatroon.match(id).hasMatch())
        throw SpelException(QStringLiteral("that is not a city id"));

    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setAuthority(Config::current().worldHost);
    url.setPath(QStringLiteral("/spel/keten5/stad"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("id"), id);
    url.setQuery(query);

    // The client lives for this request only; it is closed however the request ends. It stops
    // reading once the answer runs past the bound, so a long answer never fills memory.
    auto klant = HttpKlant::voorWereld();
    KlantOpties opties;
    opties.maxBody = stadGrens;
    const QString adres = url.toString(QUrl::FullyEncoded);
    KlantAntwoord answer;
    // The overrun is only noted in the catch, so that the client is released first and the caller
    // gets the same sentence as for an unexpected status. Other exceptions pass through unchanged.
    bool teGroot = false;
    try {
        auto lezen = klant->get(adres, {}, stadTijd, opties);
        answer = co_await std::move(lezen);
    } catch (const HttpTeGrootError &) {
        teGroot = true;
    }
    klant.reset();

    // After an overrun, answer still has its default contents, so teGroot is tested before the
    // status. A 404 is let through here because it gets its own sentence below: the server did
    // answer, but does not know the city.
    if (teGroot || (answer.status != 200 && answer.status != 404))
        throw SpelException(QStringLiteral("the globe server did not answer"));
    if (answer.status == 404)
        throw SpelException(id + QStringLiteral(" is not a city of the economy"));

    // decode() returns a lazy object, and the bytes are converted when it is assigned to the
    // QString. hasError() therefore means something only after that assignment; with auto for text
    // the check would run too early.
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(answer.body);
    Json parsed;
    bool leesbaar = !decoder.hasError();
    if (leesbaar) {
        // A failed parse is recognised by a discarded value, so bad UTF-8 and bad JSON end in the
        // same refusal.
        parsed = leesJsonBegrensd<Json>(text.toStdString());
        leesbaar = !parsed.is_discarded();
    }
    if (!leesbaar)
        throw SpelException(QStringLiteral("the globe server answered something that is not a city"));
    co_return SpelKeten5::stadUitAntwoord(parsed, id);
}

// Does not test whether the facility exists: vul asks bestaat() for that, while tap and importeer
// compare eigenaar with the player.
QCoro::Task<SpelFaciliteit5> SpelBook5::faciliteit(std::int64_t id)
{
    auto zelf = shared_from_this();
    const QString answer = co_await _lees(SpelKeten5::economie, SpelKeten5::facility(BigInt(id)));
    co_return SpelKeten5::faciliteit(id, answer);
}

// Nine amounts indexed by resource number; importRuimte takes index 2 as the Electricity.
QCoro::Task<std::vector<BigInt>> SpelBook5::tank(std::int64_t id)
{
    auto zelf = shared_from_this();
    const QString answer = co_await _lees(SpelKeten5::economie, SpelKeten5::tankOf(BigInt(id)));
    co_return SpelKeten5::uints(answer, 9);
}

QCoro::Task<SpelSoort5> SpelBook5::soort(int k)
{
    auto zelf = shared_from_this();
    const QString answer = co_await _lees(SpelKeten5::economie, SpelKeten5::kind(BigInt(k)));
    co_return SpelKeten5::soort(answer);
}

// Nine amounts, indexed by resource, for this player's next facility of the kind. bouw skips the
// approval where an amount is zero.
QCoro::Task<std::vector<BigInt>> SpelBook5::bouwKosten(QString player, int kind)
{
    auto zelf = shared_from_this();
    const QString answer = co_await _lees(SpelKeten5::economie, SpelKeten5::buildCostOfNext(player, BigInt(kind)));
    co_return SpelKeten5::uints(answer, 9);
}

QCoro::Task<std::int64_t> SpelBook5::gebouwd(QString stadId, int kind)
{
    auto zelf = shared_from_this();
    const BigInt n = co_await _uint(SpelKeten5::economie, SpelKeten5::built(stadId, BigInt(kind)));
    co_return SpelKeten::_klein(n);
}

QCoro::Task<bool> SpelBook5::heeftIn(QString player, QString stadId)
{
    auto zelf = shared_from_this();
    const BigInt n = co_await _uint(SpelKeten5::economie, SpelKeten5::hasFacilityIn(player, stadId));
    co_return n != 0;
}

// Reads the starterKluis contract, not the economy, but still runs controleer first.
QCoro::Task<BigInt> SpelBook5::starterStake(QString player)
{
    auto zelf = shared_from_this();
    co_await controleer();
    const BigInt stake = co_await _uint(SpelKeten5::starterKluis, SpelKeten5::starterStakeOf(player));
    co_return stake;
}

// How much this terminal can still import today: the smallest of its own daily room, the world's
// daily room and what the token has remaining. With uit 1000, kwaliteit 80 and 300 already
// imported today, the terminal has 800 - 300 = 500; with cap 10000 and 9700 done, the world has
// 300; with 5000 remaining, ruimte is 300.
QCoro::Task<SpelImportRuimte> SpelBook5::importRuimte(SpelFaciliteit5 facility)
{
    auto zelf = shared_from_this();
    Json blockParams = Json::array();
    blockParams.push_back("latest");
    // False asks for transaction hashes instead of full transactions; only the timestamp is used.
    blockParams.push_back(false);
    const Json block = co_await rpc(QStringLiteral("eth_getBlockByNumber"), std::move(blockParams));
    BigInt seconds = 0;
    if (block.is_object() && block.contains("timestamp"))
        seconds = SpelBook::_getal(block["timestamp"]);
    // A missing timestamp leaves zero and is refused, since day 0 would give the wrong day's
    // counters.
    if (seconds < 1)
        throw SpelException(QStringLiteral("the chain did not say what time it is"));
    // Whole days since the Unix epoch by the chain's clock, so a wrong clock on the device has no
    // effect: 172799 seconds is still day 1, 172800 is day 2.
    const BigInt dag = seconds / 86400;
    const BigInt r(facility.grondstof);

    std::vector<QCoro::Task<QString>> reads;
    reads.push_back(_lees(SpelKeten5::economie, SpelKeten5::importOut(r)));
    reads.push_back(_lees(SpelKeten5::economie, SpelKeten5::importDayCap(r)));
    reads.push_back(_lees(SpelKeten5::economie, SpelKeten5::importedOn(r, dag)));
    reads.push_back(_lees(SpelKeten5::economie, SpelKeten5::importPrice(r)));
    reads.push_back(_lees(SpelKeten5::economie, SpelKeten5::importElectricityMilli()));
    reads.push_back(_lees(SpelKeten5::token(facility.grondstof), SpelKeten5::remaining()));
    reads.push_back(_lees(SpelKeten5::economie, SpelKeten5::tankOf(BigInt(facility.id))));
    const std::vector<QString> a = co_await spelAlleLezen(std::move(reads));

    const BigInt uit = vijfWoord(a[0]);
    const BigInt cap = vijfWoord(a[1]);
    const BigInt wereldGedaan = vijfWoord(a[2]);
    const BigInt rest = vijfWoord(a[5]);
    const std::vector<BigInt> tankInhoud = SpelKeten5::uints(a[6], 9);

    // Integer division rounds down: 15 at kwaliteit 50 gives 7.
    const BigInt eigen = uit * facility.kwaliteit / 100;
    // geimporteerd counts for the day in importDag only. If that is another day, nothing has been
    // used today.
    const BigInt gebruikt = BigInt(facility.importDag) == dag ? facility.geimporteerd : BigInt(0);
    // Clamped at zero, as is the world's room below, because BigInt is signed and a negative room
    // would win the minimum.
    const BigInt terminal = eigen > gebruikt ? eigen - gebruikt : BigInt(0);
    const BigInt wereld = cap > wereldGedaan ? cap - wereldGedaan : BigInt(0);

    SpelImportRuimte out;
    out.ruimte = std::min({terminal, wereld, rest});
    out.stroom = tankInhoud[2];
    out.prijs = vijfWoord(a[3]);
    out.stroomMilli = SpelKeten::_klein(vijfWoord(a[4]));
    co_return out;
}

// ---- sends ----------------------------------------------------------------------------------------

QCoro::Task<QString> SpelBook5::_zend(QString player, QString data, SpelTekenaar signer, BigInt waarde)
{
    auto zelf = shared_from_this();
    const QString hash = co_await spel->zend(player, data, SpelKeten5::economie, std::move(signer), vijfTabel(),
                                             std::nullopt, waarde);
    co_return hash;
}

// Makes sure the economy contract may move the amount. An allowance that is high enough costs no
// transaction. Otherwise exactly the amount is approved, and since an ERC-20 approve replaces the
// old allowance, 30 allowed and 50 needed means approving 50, not 20.
QCoro::Task<void> SpelBook5::_keurGoed(QString player, int resource, BigInt amount, SpelTekenaar signer,
                                       SpelVoortgang status)
{
    auto zelf = shared_from_this();
    const QString token = SpelKeten5::token(resource);
    const BigInt allowance = co_await _uint(token, SpelKeten::allowance(player, SpelKeten5::economie));
    if (allowance >= amount)
        co_return;
    // The callback may be empty, and calling an empty std::function throws, hence the test here
    // and in the callers.
    if (status)
        status(QStringLiteral("approving ") + vijfGetal(amount) + QStringLiteral(" ") + vijfNaam(resource));
    // zend waits for the receipt, so the approval is on chain before the caller goes on to the
    // action that spends it.
    co_await spel->zend(player, SpelKeten::approve(SpelKeten5::economie, amount), token, std::move(signer));
}

// Kinds above 13 run on resource 2 alone and need no read; for the others the kind's record
// decides. resource indexes invoer unchecked, so it must already be known to be in 0..8.
QCoro::Task<bool> SpelBook5::_draaitOp(SpelFaciliteit5 facility, int resource)
{
    auto zelf = shared_from_this();
    if (facility.soort > 13)
        co_return resource == 2;
    const SpelSoort5 kind = co_await soort(facility.soort);
    co_return kind.invoer[static_cast<std::size_t>(resource)] > 0;
}

// Two roads share the first tests. A player who is not yet a member joins with a tier 1 kind and a
// validator, paying no price or resources here; a member pays both the price and the resources.
// The tests come before the first transaction, so a refusal by them costs no fee.
QCoro::Task<QString> SpelBook5::bouw(int cargo, QString player, int kind, SpelStad5 city, SpelTekenaar signer,
                                     SpelVoortgang status, std::optional<QString> validator)
{
    auto zelf = shared_from_this();
    const SpelStand5 stand5 = co_await stand(player);
    if (!SpelKeten5::klopt(city))
        throw vijfNiet(QStringLiteral("that city's proof does not open the root — nothing is sent"));
    if (!city.mag(kind)) {
        // A kind outside 0..15 has no entry to look up in the name table, so it is shown by its
        // number.
        const QString naam = kind >= 0 && kind < 16 ? vijfSoortNaam(kind) : QStringLiteral("kind ") + QString::number(kind);
        throw vijfNiet(QStringLiteral("a ") + naam + QStringLiteral(" may not stand in ") + city.id);
    }
    const bool al = co_await heeftIn(player, city.id);
    if (al)
        throw vijfNiet(QStringLiteral("you already have a facility in that city — one per city"));
    // The number of slots for a kind sits at index 2 * kind, so kind 3 reads entry 6. The value
    // 255 means no limit and skips the count on chain. The index relies on mag(kind) having
    // passed.
    const int plekken = city.profiel[static_cast<std::size_t>(2 * kind)];
    if (plekken != 255) {
        const std::int64_t n = co_await gebouwd(city.id, kind);
        if (n >= plekken)
            throw vijfNiet(QStringLiteral("all ") + QString::number(plekken) + QStringLiteral(" slots for a ")
                           + vijfSoortNaam(kind) + QStringLiteral(" in ") + city.id + QStringLiteral(" are taken"));
    }
    const SpelSoort5 record = co_await soort(kind);

    if (!stand5.speler.lid) {
        if (record.tier != 1 || kind >= 14)
            throw vijfNiet(QStringLiteral("your first facility must be a wind farm, solar park, water plant or farm"));
        // A validator that is absent and one that is only spaces are both treated as not chosen.
        const QString op = validator.value_or(QString()).trimmed();
        if (op.isEmpty())
            throw vijfNiet(QStringLiteral("choose a validator"));
        if (status)
            status(QStringLiteral("starting in ") + city.id);
        const QString hash = co_await _zend(player, SpelKeten5::join(city, BigInt(kind), op), std::move(signer));
        co_return hash;
    }

    // cargo matters for kind 14 only; for other kinds it is ignored and 0 is sent.
    if (kind == 14 && (cargo < 4 || cargo > 8))
        throw vijfNiet(QStringLiteral("an import terminal buys Oil, Iron, Coal, Uranium or Steel"));
    const std::vector<BigInt> kosten = co_await bouwKosten(player, kind);
    // All nine resources are compared before the first approval, so a shortage of the last one is
    // found before fees are spent on the others.
    for (std::size_t i = 0; i < 9; ++i) {
        if (stand5.grondstoffen[i] < kosten[i])
            throw vijfNiet(QStringLiteral("building needs ") + vijfGetal(kosten[i]) + QStringLiteral(" ")
                           + vijfNaam(static_cast<int>(i)) + QStringLiteral("; you have ")
                           + vijfGetal(stand5.grondstoffen[i]));
    }
    // Covers the price only, not the network fees; zend does its own balance test when sending.
    if (stand5.saldo < stand5.prijsVolgende)
        throw vijfNiet(QStringLiteral("this facility costs ") + SpelBook::_qmk(stand5.prijsVolgende)
                       + QStringLiteral(" QUEN; you have ") + SpelBook::_qmk(stand5.saldo));
    // Each approval is a separate transaction, awaited in turn. If a later one fails, the earlier
    // allowances stay on chain, and a new attempt reuses those that are high enough. signer is
    // copied here because the final send still needs it.
    for (std::size_t i = 0; i < 9; ++i) {
        if (kosten[i] != 0)
            co_await _keurGoed(player, static_cast<int>(i), kosten[i], signer, status);
    }
    if (status)
        status(QStringLiteral("building in ") + city.id);
    const BigInt lading = kind == 14 ? BigInt(cargo) : BigInt(0);
    const QString hash = co_await _zend(player, SpelKeten5::build(city, BigInt(kind), lading), std::move(signer),
                                        stand5.prijsVolgende);
    co_return hash;
}

// Unlike tap, this does not ask whether the player owns the facility, only that it exists and runs
// on the resource.
QCoro::Task<QString> SpelBook5::vul(std::int64_t id, QString player, BigInt amount, int resource,
                                    SpelTekenaar signer, SpelVoortgang status)
{
    auto zelf = shared_from_this();
    co_await controleer();
    if (amount <= 0)
        throw vijfNiet(QStringLiteral("give an amount above zero"));
    // Comes before the resource is used as an index: token() refuses a number outside 0..8, which
    // _draaitOp and vijfNaam would not.
    const QString token = SpelKeten5::token(resource);
    const SpelFaciliteit5 facility = co_await faciliteit(id);
    if (!facility.bestaat())
        throw vijfNiet(QStringLiteral("there is no such facility"));
    const bool neemt = co_await _draaitOp(facility, resource);
    if (!neemt)
        throw vijfNiet(QStringLiteral("a ") + vijfSoortNaam(facility.soort) + QStringLiteral(" does not run on ")
                       + vijfNaam(resource));
    const BigInt balance = co_await _uint(token, SpelKeten::balanceOf(player));
    if (balance < amount)
        throw vijfNiet(QStringLiteral("you have ") + vijfGetal(balance) + QStringLiteral(" ") + vijfNaam(resource)
                       + QStringLiteral(", not ") + vijfGetal(amount));
    // Must precede the fill, since an ERC-20 token lets the economy take units only within its
    // allowance.
    co_await _keurGoed(player, resource, amount, signer, status);
    if (status)
        status(QStringLiteral("filling the tank"));
    const QString hash = co_await _zend(player, SpelKeten5::fill(BigInt(id), BigInt(resource), amount), std::move(signer));
    co_return hash;
}

QCoro::Task<QString> SpelBook5::tap(std::int64_t id, QString player, BigInt amount, int resource, SpelTekenaar signer)
{
    auto zelf = shared_from_this();
    co_await controleer();
    if (amount <= 0)
        throw vijfNiet(QStringLiteral("give an amount above zero"));
    SpelKeten5::token(resource);  // refuses a resource outside 0..8
    const QString &naam = vijfNaam(resource);
    const SpelFaciliteit5 facility = co_await faciliteit(id);
    // eigenaar is compared in lower case, so a player address with checksum capitals still
    // matches.
    if (facility.eigenaar != player.toLower())
        throw vijfNiet(QStringLiteral("that facility is not yours"));
    const std::vector<BigInt> inhoud = co_await tank(id);
    const BigInt held = inhoud[static_cast<std::size_t>(resource)];
    if (held < amount)
        throw vijfNiet(QStringLiteral("the tank holds ") + vijfGetal(held) + QStringLiteral(" ") + naam
                       + QStringLiteral(", not ") + vijfGetal(amount));
    const QString hash = co_await _zend(player, SpelKeten5::drain(BigInt(id), BigInt(resource), amount), std::move(signer));
    co_return hash;
}

// Needs room for today and enough Electricity in the terminal's own tank. The price is paid in wei
// with the transaction, so no token approval is involved.
QCoro::Task<QString> SpelBook5::importeer(std::int64_t id, QString player, BigInt amount, SpelTekenaar signer)
{
    auto zelf = shared_from_this();
    co_await controleer();
    if (amount <= 0)
        throw vijfNiet(QStringLiteral("give an amount above zero"));
    const SpelFaciliteit5 facility = co_await faciliteit(id);
    if (facility.eigenaar != player.toLower())
        throw vijfNiet(QStringLiteral("that facility is not yours"));
    if (facility.soort < 14)
        throw vijfNiet(QStringLiteral("only a terminal buys from the world"));
    const SpelImportRuimte room = co_await importRuimte(facility);
    if (amount > room.ruimte)
        throw vijfNiet(QStringLiteral("room for ") + vijfGetal(room.ruimte) + QStringLiteral(" more today, not ")
                       + vijfGetal(amount));
    // Thousandths of Electricity per unit, rounded up to whole units: 5 units at 250 give (1250 +
    // 999) / 1000 = 2, while 4 units give exactly 1. Rounding down would let an import through
    // with too little in the tank.
    const BigInt need = (amount * room.stroomMilli + 999) / 1000;
    if (room.stroom < need)
        throw vijfNiet(QStringLiteral("the cranes need ") + vijfGetal(need)
                       + QStringLiteral(" Electricity in the tank; it holds ") + vijfGetal(room.stroom));
    // Uses the price read together with the room, so the wei sent belong to the same set of reads
    // as the tests above.
    const QString hash = co_await _zend(player, SpelKeten5::importBuy(BigInt(id), amount), std::move(signer),
                                        amount * room.prijs);
    co_return hash;
}

QCoro::Task<QString> SpelBook5::sync(QString player, SpelTekenaar signer)
{
    auto zelf = shared_from_this();
    co_await controleer();
    const QString hash = co_await _zend(player, SpelKeten5::sync(player), std::move(signer));
    co_return hash;
}

} // namespace qm
