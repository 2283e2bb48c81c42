// The company game's operations of SpelBook (spel_book.h): every one reads what it tests afresh,
// refuses in a sentence before anything is signed, and sends through zend.

#include "spel/spel_book.h"

#include "config/config.h"
#include "services/api_service.h"

#include <exception>

namespace qm {

namespace {

using Json = SpelKeten::Json;

// Decimal digits in full, whatever the size: amounts here can exceed 64 bits, so they go through
// the big integer's own text and not through a number type.
QString getal(const BigInt &value) { return QString::fromStdString(value.str()); }

// Does not check the index. Callers pass a loop counter from 0 to 5, or an argument they have
// already refused outside that range; a new caller has to do the same.
const SpelGrondstof &grondstof(int index) { return SpelKeten::grondstoffen()[static_cast<std::size_t>(index)]; }

// Turns an rpc call that yields Json into one that yields text, so that stand can put the balance
// read in the same list as the contract reads and await them through one routine.
QCoro::Task<QString> spelAlsTekst(QCoro::Task<Json> call)
{
    const Json answer = co_await std::move(call);
    co_return ApiService::jsonTekst(answer);
}

// No refusal table of the caller's own: the company game's table applies.
SpelFoutTabel geenTabel() { return {}; }

// Hex with the 0x prefix and no leading zeros, the form JSON-RPC takes for block numbers: 1999
// becomes 0x7cf. mijnSteden passes it block numbers of zero or more.
QString spelHexGetal(std::int64_t value) { return QStringLiteral("0x") + QString::number(value, 16); }

} // namespace

// ---- SpelStand ------------------------------------------------------------------------------------

bool SpelStand::kanBouwen() const
{
    // A balance equal to the price is enough here. The network fee is not counted, so
    // SpelBook::bouw, which adds an estimate of it, can still refuse a player for whom this
    // returns true.
    if (!speler.aangemeld || saldo < prijs)
        return false;
    // Stops at the end of the shorter list, so a stand that was not filled is not read out of
    // bounds. SpelBook::stand fills both lists for the six resources, in the same order.
    for (std::size_t i = 0; i < 6 && i < bezit.size() && i < bouwKosten.size(); ++i) {
        if (bezit[i] < bouwKosten[i])
            return false;
    }
    return true;
}

// The weight that the stakes just read would give, own stake and starter stake added together. It
// is worked out here from the same read as speler.gewicht, so that the two can be compared.
BigInt SpelStand::verwachtGewicht() const { return SpelKeten::gewichtVoor(stake + starterStake, speler.bedrijven); }

// True when the weight the game has recorded no longer follows from the stakes and the number of
// companies. A player who has not joined has no weight to be out of date.
bool SpelStand::gewichtVerouderd() const { return speler.aangemeld && speler.gewicht != verwachtGewicht(); }

int SpelStand::boostBps(int i) const
{
    const auto at = static_cast<std::size_t>(i);
    // An index outside either list gives no boost instead of an error. The cast above turns a
    // negative index into a huge one, but the sign is tested on the original value.
    if (i < 0 || at >= gestaked.size() || at >= volleBoost.size())
        return 0;
    return SpelKeten::boostBps(gestaked[at], volleBoost[at]);
}

// ---- reads ----------------------------------------------------------------------------------------

QCoro::Task<SpelStand> SpelBook::stand(QString player)
{
    // The coroutine's frame holds no more than a bare this. This local adds a share of the
    // ownership, so the book outlives each suspension even if its owner replaces it meanwhile.
    auto zelf = shared_from_this();
    co_await controleer();
    // Read before the rest and on its own, because the stake query below needs the validator that
    // is recorded in this answer.
    const QString spelerAnswer = co_await _lees(SpelKeten::spel, SpelKeten::players(player));
    SpelStand out;
    out.speler = SpelKeten::speler(spelerAnswer);
    // A player without a recorded validator is measured against the first in the list, the same
    // one SpelDoe passes when it lets a player join.
    const QString op = out.speler.validator.isEmpty() ? SpelKeten::validators()[0].valoper : out.speler.validator;

    // The order of these pushes is the order of the answers: a[0] to a[5] are the resource
    // balances, a[6] the QUEN balance, and a[7] to a[13] the contract reads as they follow. A read
    // added in the middle shifts the indexes used below. A QCoro task starts when it is called, so
    // the reads overlap while spelAlleLezen waits for them.
    std::vector<QCoro::Task<QString>> reads;
    for (const SpelGrondstof &g : SpelKeten::grondstoffen())
        reads.push_back(_lees(g.token, SpelKeten::balanceOf(player)));
    Json balanceParams = Json::array({player.toStdString(), "latest"});
    reads.push_back(spelAlsTekst(rpc(QStringLiteral("eth_getBalance"), std::move(balanceParams))));
    reads.push_back(_lees(SpelKeten::validatorStake, SpelKeten::stakeOf(player, op)));
    reads.push_back(_lees(SpelKeten::starterStake, SpelKeten::starterStakeOf(player)));
    reads.push_back(_lees(SpelKeten::spel, SpelKeten::pending(player)));
    reads.push_back(_lees(SpelKeten::spel, SpelKeten::priceOfNext(player)));
    reads.push_back(_lees(SpelKeten::spel, SpelKeten::buildCostOfNext(player)));
    reads.push_back(_lees(SpelKeten::spel, SpelKeten::stakedOf(player)));
    reads.push_back(_lees(SpelKeten::spel, SpelKeten::fullBoostOf(player)));
    const std::vector<QString> a = co_await spelAlleLezen(std::move(reads));

    for (std::size_t i = 0; i < 6; ++i)
        out.bezit.push_back(SpelKeten::uint(a[i]));
    // The balance came back as text to fit the list, so it is wrapped in Json again for the parser
    // that takes rpc answers.
    out.saldo = _getal(Json(a[6].toStdString()));
    out.stake = SpelKeten::uint(a[7]);
    out.starterStake = SpelKeten::uint(a[8]);
    out.pending = SpelKeten::uints(a[9], 6);
    out.prijs = SpelKeten::uint(a[10]);
    out.bouwKosten = SpelKeten::uints(a[11], 6);
    out.gestaked = SpelKeten::uints(a[12], 6);
    out.volleBoost = SpelKeten::uints(a[13], 6);
    co_return out;
}

// Does not call controleer itself. Both bouw and SpelDoe::_bedrijf ask this after stand, which has
// already done so.
QCoro::Task<bool> SpelBook::heeftBedrijfIn(QString player, QString stadId)
{
    auto zelf = shared_from_this();
    const QString answer = co_await _lees(SpelKeten::spel, SpelKeten::hasCompanyIn(player, stadId));
    co_return SpelKeten::boolean(answer);
}

QCoro::Task<BigInt> SpelBook::opbrengst(QString player)
{
    auto zelf = shared_from_this();
    co_await controleer();
    const QString answer = co_await _lees(SpelKeten::markt, SpelKeten::proceeds(player));
    co_return SpelKeten::uint(answer);
}

// The bare read of one listing: no controleer and no test that the id exists. aanbod does both
// before it comes here; annuleer and koop call controleer and then judge the listing by its
// fields.
QCoro::Task<SpelAanbod> SpelBook::_aanbod(std::int64_t id)
{
    auto zelf = shared_from_this();
    const QString answer = co_await _lees(SpelKeten::markt, SpelKeten::listings(id));
    co_return SpelKeten::aanbod(id, answer);
}

QCoro::Task<SpelAanbod> SpelBook::aanbod(std::int64_t id)
{
    auto zelf = shared_from_this();
    co_await controleer();
    const QString countAnswer = co_await _lees(SpelKeten::markt, SpelKeten::listingCount());
    const BigInt count = SpelKeten::uint(countAnswer);
    // Ids run from 0 to count - 1: with five listings, 4 is the last one and 5 is refused. The
    // comparison is made in BigInt, so the count needs no narrowing here.
    if (id < 0 || BigInt(id) >= count)
        throw SpelException(QStringLiteral("there is no such lot"));
    SpelAanbod listing = co_await _aanbod(id);
    co_return listing;
}

QCoro::Task<SpelMarktStand> SpelBook::markt(QString player)
{
    auto zelf = shared_from_this();
    co_await controleer();
    const QString countAnswer = co_await _lees(SpelKeten::markt, SpelKeten::listingCount());
    const BigInt count = SpelKeten::uint(countAnswer);
    // Tested before the cast below, since the chain's number can be far wider than 64 bits.
    // Exactly 2^31 still passes and fits easily.
    if (count > (BigInt(1) << 31))
        throw SpelException(QStringLiteral("the market answered an impossible count"));
    const auto total = static_cast<std::int64_t>(count);

    std::vector<std::int64_t> ids;
    // The newest forty at most, newest first: a total of 100 gives ids 99 down to 60, a total of 3
    // gives 2, 1 and 0, and a total of 0 gives an empty list.
    for (std::int64_t id = total - 1; id >= 0 && id >= total - 40; --id)
        ids.push_back(id);
    std::vector<QCoro::Task<QString>> reads;
    reads.push_back(_lees(SpelKeten::markt, SpelKeten::proceeds(player)));
    for (std::int64_t id : ids)
        reads.push_back(_lees(SpelKeten::markt, SpelKeten::listings(id)));
    const std::vector<QString> a = co_await spelAlleLezen(std::move(reads));

    SpelMarktStand out;
    out.opbrengst = SpelKeten::uint(a[0]);
    out.totaal = total;
    // a[0] is the proceeds answer, so listing ids[i] is found at a[i + 1].
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SpelAanbod listing = SpelKeten::aanbod(ids[i], a[i + 1]);
        // Sold or cancelled lots, foreign tokens and empty lots drop out here. totaal still counts
        // them, so it can be far larger than the number of lots returned.
        if (listing.open && listing.grondstof() >= 0 && listing.hoeveel > 0)
            out.open.push_back(std::move(listing));
    }
    co_return out;
}

QCoro::Task<SpelMijnSteden> SpelBook::mijnSteden(QString player, int gewenst)
{
    auto zelf = shared_from_this();
    SpelMijnSteden out;
    // Asking for no cities is complete at once and costs no request.
    if (gewenst < 1) {
        out.volledig = true;
        co_return out;
    }
    const Json headAnswer = co_await rpc(QStringLiteral("eth_blockNumber"), Json::array());
    std::int64_t head = SpelKeten::_klein(_getal(headAnswer));
    const QString topic = SpelKeten::adresTopic(player);
    Json topics0 = Json::array();
    // A list inside the topics filter means "one of these" for that position. Together with the
    // player's topic in the second position, the node returns logs of the listed events that
    // concern this player.
    for (const QString &t : SpelKeten::stadTopics())
        topics0.push_back(t.toStdString());

    // Walks back from the newest block in windows of 2000, both ends included: from head 2500 it
    // asks 501 to 2500, then 0 to 500, and stops. After 300 windows, or 600000 blocks, it gives
    // up, so a player with few cities does not cause an endless search.
    for (int windows = 0; windows < 300 && out.steden.size() < gewenst && head >= 0; ++windows) {
        const std::int64_t from = std::max<std::int64_t>(0, head - 1999);
        Json filter = Json::object();
        filter["fromBlock"] = spelHexGetal(from).toStdString();
        filter["toBlock"] = spelHexGetal(head).toStdString();
        filter["address"] = SpelKeten::spel.toStdString();
        filter["topics"] = Json::array({topics0, topic.toStdString()});
        Json params = Json::array();
        params.push_back(std::move(filter));
        const Json logs = co_await rpc(QStringLiteral("eth_getLogs"), std::move(params));
        if (logs.is_array()) {
            for (const Json &log : logs) {
                const std::optional<QString> stad = SpelKeten::stadUitLog(log, player);
                // A city can turn up in more than one log, so duplicates are dropped and the size
                // counts distinct cities. A window is handled to its end, which means the result
                // can hold more cities than were asked for.
                if (stad && !out.steden.contains(*stad))
                    out.steden << *stad;
            }
        }
        if (from == 0)
            break;
        head = from - 1;
    }
    // False says that fewer cities were found than asked for, whether the search reached block 0
    // or ran out of windows.
    out.volledig = out.steden.size() >= gewenst;
    co_return out;
}

// ---- transactions ---------------------------------------------------------------------------------

QCoro::Task<QString> SpelBook::aanmelden(QStringList bewijs, QString player, SpelStad stad, SpelTekenaar signer,
                                         QString validator)
{
    auto zelf = shared_from_this();
    co_await controleer();
    const QString answer = co_await _lees(SpelKeten::spel, SpelKeten::players(player));
    if (SpelKeten::speler(answer).aangemeld)
        throw SpelException(QStringLiteral("you have already joined"));
    // Done before zend, so a proof that does not fit the city costs neither a signature nor a fee.
    _bewijsKlopt(stad, bewijs);
    const QString hash = co_await zend(player, SpelKeten::join(stad.id, stad.land, bewijs, validator), SpelKeten::spel,
                                       signer);
    co_return hash;
}

QCoro::Task<QString> SpelBook::bouw(QStringList bewijs, QString player, SpelStad stad, SpelTekenaar signer,
                                    SpelVoortgang progress)
{
    auto zelf = shared_from_this();
    // One fresh reading serves the tests, the approvals and the payment below. It also covers
    // controleer, which is why that is not called here.
    const SpelStand s = co_await stand(player);
    if (!s.speler.aangemeld)
        throw SpelException(QStringLiteral("join first: your first company is free"));
    const bool already = co_await heeftBedrijfIn(player, stad.id);
    if (already)
        throw SpelException(QStringLiteral("you already have a company in that city — one per city"));
    // The six resources are checked before the first approval goes out. Otherwise a shortage in
    // the last one would show up after the player had paid fees for the others.
    for (int i = 0; i < 6; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (s.bezit[at] < s.bouwKosten[at])
            throw SpelException(QStringLiteral("building needs ") + getal(s.bouwKosten[at]) + QStringLiteral(" ")
                                + grondstof(i).naam + QStringLiteral("; you have ") + getal(s.bezit[at])
                                + QStringLiteral(" — claim or trade first"));
    }
    _bewijsKlopt(stad, bewijs);
    // Seven is the largest number of transactions this can take: six approvals and the purchase.
    // Approvals that turn out to be unnecessary make the real cost lower, not higher.
    const BigInt fee = co_await _schatKosten(7);
    if (s.saldo < s.prijs + fee)
        throw SpelException(QStringLiteral("this company costs ") + _qmk(s.prijs) + QStringLiteral(" QUEN plus fees; you have ")
                            + _qmk(s.saldo));
    for (int i = 0; i < 6; ++i) {
        const BigInt &cost = s.bouwKosten[static_cast<std::size_t>(i)];
        if (cost == 0)
            continue;
        // An allowance that already covers the cost is left alone, which saves a signature and a
        // fee when an earlier attempt stopped halfway.
        const QString answer = co_await _lees(grondstof(i).token, SpelKeten::allowance(player, SpelKeten::spel));
        if (SpelKeten::uint(answer) >= cost)
            continue;
        // The number shown is the resource's place among the six, not a count of approvals: if the
        // third is the one still missing, the player sees (3/6).
        if (progress)
            progress(QStringLiteral("approving ") + getal(cost) + QStringLiteral(" ") + grondstof(i).naam
                     + QStringLiteral(" (") + QString::number(i + 1) + QStringLiteral("/6)"));
        // Approves exactly the cost and no more, and is awaited before the loop goes on, so
        // approvals leave one at a time and before the purchase that spends them.
        co_await zend(player, SpelKeten::approve(SpelKeten::spel, cost), grondstof(i).token, signer);
    }
    if (progress)
        progress(QStringLiteral("building in ") + stad.naam);
    // The price read at the start travels along as the transaction's value. The empty option
    // before it is the gas limit, which delegeer does fill in.
    const QString hash = co_await zend(player, SpelKeten::buyCompany(stad.id, stad.land, bewijs), SpelKeten::spel,
                                       signer, geenTabel(), std::nullopt, s.prijs);
    co_return hash;
}

QCoro::Task<QString> SpelBook::verkoop(BigInt units, QString player, BigInt price, int index, SpelTekenaar signer,
                                       SpelVoortgang progress)
{
    auto zelf = shared_from_this();
    // The arguments are judged first, because that needs no request. The index must be tested
    // before grondstof uses it.
    if (index < 0 || index > 5)
        throw SpelException(QStringLiteral("there is no such resource"));
    if (units <= 0)
        throw SpelException(QStringLiteral("give an amount above zero"));
    if (price <= 0)
        throw SpelException(QStringLiteral("give a price above zero"));
    co_await controleer();
    const SpelGrondstof resource = grondstof(index);
    const QString answer = co_await _lees(resource.token, SpelKeten::balanceOf(player));
    const BigInt held = SpelKeten::uint(answer);
    if (held < units)
        throw SpelException(QStringLiteral("you have ") + getal(held) + QStringLiteral(" ") + resource.naam
                            + QStringLiteral(" in your wallet"));
    // Built now, so that an amount beyond uint128 is refused before any approval.
    const QString calldata = SpelKeten::list(resource.token, units, price);
    co_await _keurGoed(player, resource, SpelKeten::markt, units, signer, progress);
    if (progress)
        progress(QStringLiteral("listing ") + getal(units) + QStringLiteral(" ") + resource.naam);
    const QString hash = co_await zend(player, calldata, SpelKeten::markt, signer);
    co_return hash;
}

QCoro::Task<QString> SpelBook::opnemen(QString player, SpelTekenaar signer)
{
    auto zelf = shared_from_this();
    // opbrengst calls controleer itself, so this operation does not repeat it.
    const BigInt owed = co_await opbrengst(player);
    if (owed == 0)
        throw SpelException(QStringLiteral("nothing to withdraw yet"));
    const QString hash = co_await zend(player, SpelKeten::withdraw(), SpelKeten::markt, signer);
    co_return hash;
}

QCoro::Task<QString> SpelBook::annuleer(std::int64_t id, QString player, SpelTekenaar signer)
{
    auto zelf = shared_from_this();
    co_await controleer();
    const SpelAanbod listing = co_await _aanbod(id);
    if (!listing.open)
        throw SpelException(QStringLiteral("that listing is no longer open — refresh"));
    // Hex addresses may arrive in checksummed mixed case, so both sides are lowered before they
    // are compared.
    if (listing.verkoper.toLower() != player.toLower())
        throw SpelException(QStringLiteral("only the seller can cancel a listing"));
    const QString hash = co_await zend(player, SpelKeten::cancel(id), SpelKeten::markt, signer);
    co_return hash;
}

QCoro::Task<QString> SpelBook::koop(std::int64_t id, QString player, SpelTekenaar signer, BigInt verwachtePrijs)
{
    auto zelf = shared_from_this();
    co_await controleer();
    const SpelAanbod listing = co_await _aanbod(id);
    if (!listing.open)
        throw SpelException(QStringLiteral("that listing is no longer open — refresh"));
    if (listing.verkoper.toLower() == player.toLower())
        throw SpelException(QStringLiteral("that is your own listing — cancel it instead"));
    if (listing.grondstof() < 0)
        throw SpelException(QStringLiteral("that listing is not a game resource"));
    // verwachtePrijs is what the player agreed to, listing.prijs what the market holds now. If
    // they differ nothing is sent; if they match, that amount goes along as the value.
    if (listing.prijs != verwachtePrijs)
        throw SpelException(QStringLiteral("the price changed — refresh and try again"));
    const QString hash = co_await zend(player, SpelKeten::buy(id), SpelKeten::markt, signer, geenTabel(), std::nullopt,
                                       listing.prijs);
    co_return hash;
}

QCoro::Task<QString> SpelBook::stakeGrondstof(BigInt units, QString player, int index, SpelTekenaar signer,
                                              SpelVoortgang progress)
{
    auto zelf = shared_from_this();
    if (index < 0 || index > 5)
        throw SpelException(QStringLiteral("there is no such resource"));
    if (units <= 0)
        throw SpelException(QStringLiteral("give an amount above zero"));
    const SpelStand s = co_await stand(player);
    if (!s.speler.aangemeld)
        throw SpelException(QStringLiteral("join first: your first company is free"));
    const SpelGrondstof resource = grondstof(index);
    const BigInt &held = s.bezit[static_cast<std::size_t>(index)];
    if (held < units)
        throw SpelException(QStringLiteral("you have ") + getal(held) + QStringLiteral(" ") + resource.naam
                            + QStringLiteral(" in your wallet — claim first"));
    co_await _keurGoed(player, resource, SpelKeten::spel, units, signer, progress);
    if (progress)
        progress(QStringLiteral("staking ") + getal(units) + QStringLiteral(" ") + resource.naam);
    const QString hash = co_await zend(player, SpelKeten::stakeResource(index, units), SpelKeten::spel, signer);
    co_return hash;
}

QCoro::Task<QString> SpelBook::unstakeGrondstof(BigInt units, QString player, int index, SpelTekenaar signer)
{
    auto zelf = shared_from_this();
    if (index < 0 || index > 5)
        throw SpelException(QStringLiteral("there is no such resource"));
    if (units <= 0)
        throw SpelException(QStringLiteral("give an amount above zero"));
    co_await controleer();
    const QString answer = co_await _lees(SpelKeten::spel, SpelKeten::stakedOf(player));
    // Copied into a value, not bound by reference: the vector it comes from is a temporary that is
    // gone after this statement.
    const BigInt staked = SpelKeten::uints(answer, 6)[static_cast<std::size_t>(index)];
    if (staked < units)
        throw SpelException(QStringLiteral("you have ") + getal(staked) + QStringLiteral(" ") + grondstof(index).naam
                            + QStringLiteral(" staked"));
    const QString hash = co_await zend(player, SpelKeten::unstakeResource(index, units), SpelKeten::spel, signer);
    co_return hash;
}

QCoro::Task<QString> SpelBook::claim(QString player, SpelTekenaar signer)
{
    auto zelf = shared_from_this();
    co_await controleer();
    const QString answer = co_await _lees(SpelKeten::spel, SpelKeten::pending(player));
    bool any = false;
    // One resource with something pending is enough, since a single claim transaction covers the
    // six.
    for (const BigInt &units : SpelKeten::uints(answer, 6))
        any = any || units != 0;
    if (!any)
        throw SpelException(QStringLiteral("nothing to claim yet"));
    const QString hash = co_await zend(player, SpelKeten::claim(), SpelKeten::spel, signer);
    co_return hash;
}

QCoro::Task<QString> SpelBook::kiesValidator(QString player, SpelTekenaar signer, QString operatorAdres)
{
    auto zelf = shared_from_this();
    const QString hash = co_await zend(player, SpelKeten::setValidator(operatorAdres), SpelKeten::spel, signer);
    co_return hash;
}

QCoro::Task<QString> SpelBook::delegeer(QString player, SpelTekenaar signer, QString operatorAdres, BigInt wei)
{
    auto zelf = shared_from_this();
    if (wei <= 0)
        throw SpelException(QStringLiteral("give an amount above zero"));
    // The same limit is used for the balance test and handed to zend, so the fee that was tested
    // belongs to the gas that is sent along. Change one and the other must follow.
    constexpr std::int64_t gas = 600000;
    // The amount is staked from the balance while the transaction only pays the fee: an amount
    // above balance minus fee would fail on chain and still cost the fee.
    const Json priceAnswer = co_await rpc(QStringLiteral("eth_gasPrice"), Json::array());
    const BigInt price = _getalStrikt(priceAnswer);
    Json balanceParams = Json::array({player.toStdString(), "latest"});
    const Json balanceAnswer = co_await rpc(QStringLiteral("eth_getBalance"), std::move(balanceParams));
    const BigInt balance = _getalStrikt(balanceAnswer);
    // The worst-case fee plus the amount. At a gas price of 1 gwei the fee part is 600000 × 10^9
    // wei, or 0.0006 QUEN, so delegating 5 QUEN needs 5.0006.
    const BigInt need = BigInt(gas) * price + wei;
    if (balance < need)
        throw SpelException(QStringLiteral("you have ") + _qmk(balance) + QStringLiteral(" QUEN; this needs ") + _qmk(need)
                            + QStringLiteral(" including the fee — nothing was sent"));
    const QString hash = co_await zend(player, SpelKeten::delegate(player, operatorAdres, wei),
                                       SpelKeten::stakingPrecompile, signer, geenTabel(), gas);
    co_return hash;
}

QCoro::Task<QString> SpelBook::sync(QString player, SpelTekenaar signer)
{
    auto zelf = shared_from_this();
    const QString hash = co_await zend(player, SpelKeten::sync(player), SpelKeten::spel, signer);
    co_return hash;
}

// Awaits the tasks in order and returns their answers in that order. A failure does not end the
// loop: with three reads of which the second fails, the third is still awaited and then the
// second's exception is thrown. That way no read is left running behind a caller that has already
// moved on.
QCoro::Task<std::vector<QString>> spelAlleLezen(std::vector<QCoro::Task<QString>> reads)
{
    std::vector<QString> out;
    out.reserve(reads.size());
    std::exception_ptr first;
    for (auto &read : reads) {
        try {
            QString answer = co_await std::move(read);
            out.push_back(std::move(answer));
        } catch (...) {
            // Later failures are dropped; the caller hears about the earliest in the list, which
            // need not be the earliest in time.
            if (!first)
                first = std::current_exception();
            out.emplace_back();
        }
    }
    if (first)
        std::rethrow_exception(first);
    co_return out;
}

} // namespace qm
